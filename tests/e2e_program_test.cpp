// The built program run on fixture discs: standard output byte for byte,
// exit status, and the pictures decoded by an independent BMP reader.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fixture/archive_writer.h"
#include "tests/support/console_texts.h"
#include "tests/support/run_program.h"
#include "tests/support/sjis.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using fixture::Bytes;
using fixture::Entry;
using fixture::Format;
using fixture::Rgb;

namespace {

// Builds the lines expected when all four fixed archives are absent, in the order the program
// tries them. The root must end in a backslash and carry the drive letter in the case it was
// typed, because the output is compared byte for byte.
std::string missing_fixed(const std::string& root) {
  std::string s;
  for (const char* name : {"OPT.BIN", "PB.BIN", "T00.BIN", "STF.BIN"}) s += kNotFound + root + name + "\n";
  return s;
}

// Gives each test its own temporary folder: prefix/ serves as WINEPREFIX, disc/ as the contents of
// drive e:, and out/ as the program's working directory, where the pictures land.
class ProgramTest : public ::testing::Test {
 protected:
  // Leaves dosdevices empty on purpose. Drive e: exists only once a test calls disc() or put(),
  // and DriveWithoutDisc relies on that.
  ProgramTest() {
    fs::create_directories(tmp_.path() / "prefix" / "dosdevices");
    fs::create_directories(tmp_.path() / "out");
  }
  // Maps drive e: onto the folder disc/ of the test.
  fs::path disc() {
    const fs::path d = tmp_.path() / "disc";
    // Later calls must skip this block, since creating the symlink a second time would throw.
    if (!fs::exists(d)) {
      fs::create_directories(d);
      fs::create_directory_symlink(d, tmp_.path() / "prefix" / "dosdevices" / "e:");
    }
    return d;
  }
  // Writes one file at a path relative to the disc root. The case of the path is kept, so a test
  // can place lower-case folders and names on the disc.
  void put(const std::string& rel, const Bytes& bytes) {
    const fs::path p = disc() / rel;
    fs::create_directories(p.parent_path());
    fixture::write_file(p.string(), bytes);
  }
  // Runs the program under a UTF-8 and under a plain locale and checks that
  // both print expected_utf8 (Shift_JIS texts as stored in the second case)
  // with the same status. Returns the output of the UTF-8 run.
  void expect_run(const std::string& input, const std::string& expected_utf8, int status) {
    for (bool utf8 : {true, false}) {
      // The second run must start from an empty folder, or pictures of the first could pass for
      // its own. Afterwards out/ holds what the run under the C locale wrote.
      fs::remove_all(tmp_.path() / "out");
      fs::create_directories(tmp_.path() / "out");
      const RunResult r = run(input, utf8 ? "C.UTF-8" : "C");
      EXPECT_EQ(r.out, utf8 ? expected_utf8 : sjis(expected_utf8)) << (utf8 ? "UTF-8" : "C") << " locale";
      EXPECT_EQ(r.status, status);
    }
  }
  // Passes no arguments: the drive letter arrives on standard input, and the output folder is
  // simply the working directory. Unlike expect_run it does not clear out/ first.
  RunResult run(const std::string& input, const std::string& locale = "C.UTF-8") {
    return run_program(EXTRACTOR_PATH, {}, input,
                       {{"WINEPREFIX", (tmp_.path() / "prefix").string()}, {"LC_ALL", locale}},
                       (tmp_.path() / "out").string());
  }
  std::vector<std::string> written() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(tmp_.path() / "out")) names.push_back(e.path().filename().string());
    // Directory iteration has no defined order, so the names are sorted to make the result
    // repeatable.
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDir tmp_;
};

TEST_F(ProgramTest, DriveWithoutDisc) {
  // One message for each of the four folder passes: ILLUST itself, then I19, I20 and I21.
  const std::string passes = kNoFile + kNoFile + kNoFile + kNoFile;
  expect_run("e\n", kBanner + passes + missing_fixed("e:\\IMAGE\\"), 255);
  // Only the first character of the line picks the drive, and its case is kept in the printed
  // paths: "EF" gives "E:\IMAGE\".
  expect_run("EF\n", kBanner + passes + missing_fixed("E:\\IMAGE\\"), 255);
}

TEST_F(ProgramTest, InvalidDriveStopsAtOnce) {
  const std::string invalid = kBanner + "Error!  ドライブが無効です。\n";
  // A digit, an empty line, an empty line before a good one, end of input, a byte outside ASCII, a
  // leading space and a lone colon. The third shows that the program does not ask again after a
  // bad first line.
  for (const char* input : {"1\n", "\n", "\ne\n", "", "\xC1\n", " e\n", ":\n"}) {
    SCOPED_TRACE(::testing::PrintToString(std::string(input)));
    expect_run(input, invalid, 255);
  }
}

// An empty file, a file of zero bytes and an archive without entries all count as successes that
// yield no picture. The status of 255 goes with the I20 pass finding no file: where every pass
// finds one, as in the two tests that follow, 0 is expected although the fixed archives are
// missing too.
TEST_F(ProgramTest, DiscWithoutPicturesAndWithoutI20) {
  put("IMAGE/ILLUST/I05.BIN", {});
  put("IMAGE/ILLUST/I19/I1901.BIN", Bytes(100, 0));
  put("IMAGE/ILLUST/I21/i2101.bin", fixture::build_archive({}, 0));
  expect_run("e\n",
             kBanner + "Success > I05.BIN\n\n" + "Success > I1901.BIN\n\n" + kNoFile + "Success > i2101.bin\n\n" +
                 missing_fixed("e:\\IMAGE\\"),
             255);
}

TEST_F(ProgramTest, EveryArchiveFailingStillExitsZero) {
  // Folders matching the patterns are handed over like files and cannot be read.
  for (const char* dir : {"IMAGE/ILLUST/I99.BIN", "IMAGE/ILLUST/I19/I1999.BIN", "IMAGE/ILLUST/I20/I2099.BIN",
                          "IMAGE/ILLUST/I21/I2199.BIN", "IMAGE/OPT.BIN"})
    fs::create_directories(disc() / dir);
  // OPT.BIN is a folder here, yet it prints the same line as an absent archive, so missing_fixed
  // still covers all four. Each folder pass has a match, which is why the status is 0 despite the
  // failures.
  const std::string root = "e:\\IMAGE\\";
  expect_run("e\n",
             kBanner + kNotFound + root + "ILLUST\\I99.BIN\nFailure > I99.BIN\n\n" + kNotFound + root +
                 "ILLUST\\I19\\I1999.BIN\nFailure > I1999.BIN\n\n" + kNotFound + root +
                 "ILLUST\\I20\\I2099.BIN\nFailure > I2099.BIN\n\n" + kNotFound + root +
                 "ILLUST\\I21\\I2199.BIN\nFailure > I2199.BIN\n\n" + missing_fixed(root),
             0);
}

TEST_F(ProgramTest, LowerCaseDiscNamesAndControlBytesInNames) {
  put("image/illust/i05.bin", {});
  // The literal is split because a hex escape takes in every hex digit after it: written in one
  // piece, the "1" would become part of the escape.
  put("image/illust/I\x1b"
      "1.BIN",
      {});
  put("image/illust/i19/i1901.bin", {});
  put("image/illust/i20/i2001.bin", {});
  put("image/illust/i21/i2101.bin", Bytes(3, 0));
  expect_run("e\n",
             // The escape byte sorts before the digits.
             kBanner + "Success > I\\x1B1.BIN\n\n" + "Success > i05.bin\n\n" + "Success > i1901.bin\n\n" +
                 "Success > i2001.bin\n\n" + "Success > i2101.bin\n\n" + missing_fixed("e:\\IMAGE\\"),
             0);
}

// Pictures: drawn whole, cut into tiles row by row, stored in the disc's
// formats, and compared after extraction with what was drawn.
struct Picture {
  // Size in pixels. The indices run row by row without padding, one byte each even for 4-bit
  // pictures; tile_of does the packing.
  uint32_t width, height;
  Bytes indices;  // one index per pixel
};

// Makes each index depend on both coordinates, so that swapped, shifted or mirrored tiles show up
// in the comparison. With 256 colours and seed 1, the pixel at x = 7, y = 2 is 2 + 10 + 5 + 1 =
// 18; with 16 colours it would be 2. The number of colours must lie between 1 and 256 for an index
// to fit its byte.
Picture draw(uint32_t width, uint32_t height, uint32_t colours, uint32_t seed) {
  Picture p{width, height, Bytes(size_t{width} * height)};
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      p.indices[size_t{y} * width + x] = static_cast<uint8_t>((x / 3 + y * 5 + (x ^ y) + seed) % colours);
  return p;
}

// The first two components wrap at 256: entry 10 with seed 1 is 371 - 256 = 115, then 113, then
// 245. The third falls by one per entry, so up to 256 entries no two colours are equal.
std::vector<Rgb> colours_of(uint32_t n, uint32_t seed) {
  std::vector<Rgb> c(n);
  for (uint32_t i = 0; i < n; ++i)
    c[i] = {static_cast<uint8_t>(i * 37 + seed), static_cast<uint8_t>(i * 11 + seed * 3),
            static_cast<uint8_t>(255 - i)};
  return c;
}

// Cuts one square tile out of the picture; col and row count tiles, not pixels, and the tile must
// lie wholly inside.
Bytes tile_of(const Picture& p, uint32_t side, uint32_t col, uint32_t row, Format format) {
  Bytes t;
  for (uint32_t y = 0; y < side; ++y)
    for (uint32_t x = 0; x < side; ++x) {
      // Skips the rows above the tile, then the tiles to its left. In a picture 1024 wide with
      // side 256, pixel (3, 4) of the tile at col 1, row 2 is at (512 + 4) * 1024 + 256 + 3 =
      // 528643. For Nibble the even x opens a byte with its high half and the odd x fills the low
      // half, so indices 0xA and 0x3 become 0xA3. This needs indices below 16 and an even side.
      const uint8_t v = p.indices[size_t{row * side + y} * p.width + col * side + x];
      if (format != Format::Nibble)
        t.push_back(v);
      else if (x % 2 == 0)
        t.push_back(static_cast<uint8_t>(v << 4));
      else
        t.back() = static_cast<uint8_t>(t.back() | v);
    }
  return t;
}

// Produces one entry per name, row by row, all with the same palette. The names decide how many
// tiles are cut, so there must not be more of them than the picture has tiles.
std::vector<Entry> tiles_of(const Picture& p, uint32_t side, Format format, const std::vector<Rgb>& colours,
                            const std::vector<std::string>& names) {
  std::vector<Entry> out;
  // The width has to be a multiple of the side, and at least one side, as the column count is a
  // divisor below. With 768 / 256 = 3 columns, tile 7 is at col 1, row 2.
  const uint32_t cols = p.width / side;
  for (size_t i = 0; i < names.size(); ++i)
    out.push_back(fixture::make_entry(
        names[i], format, static_cast<uint16_t>(side),
        tile_of(p, side, static_cast<uint32_t>(i % cols), static_cast<uint32_t>(i / cols), format), colours));
  return out;
}

// Keeps the top left corner, w by h pixels, which must fit in the picture. It stands for the cut
// to 640 x 480 expected of the PAIR and NINE pictures.
Picture crop(const Picture& p, uint32_t w, uint32_t h) {
  Picture c{w, h, {}};
  for (uint32_t y = 0; y < h; ++y)
    c.indices.insert(c.indices.end(), p.indices.begin() + y * p.width, p.indices.begin() + y * p.width + w);
  return c;
}

// Numbers have at least two digits: 9 gives "_09" and 10 gives "_10". A start of 8 with n = 2
// yields the names ending in _08 and _09.
std::vector<std::string> numbered(const std::string& stem, int n, int first = 0) {
  std::vector<std::string> names;
  for (int i = first; i < first + n; ++i) names.push_back(stem + (i < 10 ? "_0" : "_") + std::to_string(i) + ".TM2");
  return names;
}

// What check() needs to judge one output file: its name in out/ with extension, the pixels drawn,
// and the format and colours its palette is derived from.
struct Expected {
  std::string file;
  Picture picture;
  Format format;
  std::vector<Rgb> colours;
};

class PictureTest : public ProgramTest {
 protected:
  // Each expected picture must be in out/ and decode to what was drawn.
  void check(const Expected& e) {
    SCOPED_TRACE(e.file);
    const fs::path bmp = tmp_.path() / "out" / e.file;
    // A failed assertion leaves only this function, so the caller's loop still checks the
    // remaining pictures.
    ASSERT_TRUE(fs::exists(bmp));
    // The reference files go beside out/, not into it, so they never mix with the program's own
    // output.
    const std::string indices = (tmp_.path() / (e.file + ".idx")).string();
    const std::string palette = (tmp_.path() / (e.file + ".pal")).string();
    fixture::write_file(indices, e.picture.indices);
    Bytes rgb;
    const Bytes bgr0 = fixture::bmp_palette(e.format, e.colours);
    // Palette entries are four bytes in the order blue, green, red, zero, while the checker is
    // given three in the order red, green, blue: 10, 20, 30, 0 becomes 30, 20, 10.
    for (size_t i = 0; i < bgr0.size(); i += 4) rgb.insert(rgb.end(), {bgr0[i + 2], bgr0[i + 1], bgr0[i]});
    fixture::write_file(palette, rgb);
    const RunResult r =
        run_program(PYTHON3_PATH,
                    {BMP_CHECK_PATH, bmp.string(), e.format == Format::Nibble ? "4" : "8",
                     std::to_string(e.picture.width), std::to_string(e.picture.height), indices, palette},
                    "", {}, tmp_.path().string());
    // The checker reports its verdict as the exit status; what it printed is shown only on
    // failure.
    EXPECT_EQ(r.status, 0) << r.out;
  }
};

TEST_F(PictureTest, EveryKindOfPictureDecodesToWhatWasDrawn) {
  const auto pal32 = colours_of(256, 1), pal16 = colours_of(256, 2), nib = colours_of(16, 3);
  // The first two both make twelve tiles of 256 but in different layouts, 4 across by 3 down and 3
  // across by 4 down, so the program has to choose the right one for each archive.
  const Picture i05 = draw(1024, 768, 256, 1), i07 = draw(768, 1024, 256, 2), i10 = draw(768, 256, 16, 3);
  const Picture single = draw(512, 512, 256, 4), pair = draw(1024, 512, 256, 5), pair9 = draw(1024, 512, 256, 6);
  const Picture broken = draw(1024, 512, 256, 7), wide = draw(1024, 1024, 256, 8);

  put("IMAGE/ILLUST/I05.BIN", fixture::build_archive(tiles_of(i05, 256, Format::Pal32, pal32, numbered("TWELVE", 12))));
  put("IMAGE/ILLUST/I07.BIN",
      fixture::build_archive(tiles_of(i07, 256, Format::Pal16, pal16, numbered("THREEBY", 12))));
  put("IMAGE/ILLUST/I10.BIN", fixture::build_archive(tiles_of(i10, 256, Format::Nibble, nib, numbered("NIB", 3))));
  put("IMAGE/ILLUST/I19/I1901.BIN", fixture::build_archive(tiles_of(single, 512, Format::Pal32, pal32, {"ONE.TM2"})));
  put("IMAGE/ILLUST/I20/I2001.BIN", fixture::build_archive(tiles_of(wide, 1024, Format::Pal16, pal16, {"WIDE.X"})));
  // A name that cannot become a file name fails the archive after the first picture.
  std::vector<Entry> bad = tiles_of(single, 512, Format::Pal32, pal32, {"OK21.TM2"});
  // Comes second so that OK21 is already written when the archive fails; that picture must
  // survive, and the archives after it must still be processed.
  bad.push_back(tiles_of(single, 512, Format::Pal32, pal32, {"NO/GOOD.TM2"}).front());
  put("IMAGE/ILLUST/I21/I2101.BIN", fixture::build_archive(bad));
  put("IMAGE/OPT.BIN", fixture::build_archive(tiles_of(pair, 512, Format::Pal32, pal32, numbered("PAIR", 2))));
  put("IMAGE/PB.BIN", fixture::build_archive(tiles_of(pair9, 512, Format::Pal16, pal16, numbered("NINE", 2, 8))));
  put("IMAGE/T00.BIN", fixture::build_archive(tiles_of(broken, 512, Format::Pal32, pal32, {"BRK_03.A", "BRK_04.A"})));
  put("IMAGE/STF.BIN", fixture::build_archive(tiles_of(single, 512, Format::Pal16, pal16, {"STAFF.TM2"})));

  const RunResult r = run("e\n");
  EXPECT_EQ(r.status, 0);
  // Compared whole, so order counts too. Fixed archives print only their "done" lines, without the
  // Success line and blank line that close an archive of a folder pass.
  EXPECT_EQ(r.out, kBanner + "done > TWELVE.bmp\nSuccess > I05.BIN\n\n" + "done > THREEBY.bmp\nSuccess > I07.BIN\n\n" +
                       "done > NIB.bmp\nSuccess > I10.BIN\n\n" + "done > ONE.bmp\nSuccess > I1901.BIN\n\n" +
                       "done > WIDE.bmp\nSuccess > I2001.BIN\n\n" + "done > OK21.bmp\n" +
                       "Error!  不正な引数が入力されました。in get_o_name\nFailure > I2101.BIN\n\n" +
                       "done > PAIR.bmp\ndone > NINE_a.bmp\ndone > BRK_03.bmp\ndone > BRK_04.bmp\ndone > STAFF.bmp\n");

  // BRK_03 and BRK_04 come out as two files, not one joined picture, so the drawing is split down
  // the middle. Row 3, for example, gives indices 3072 to 3583 to the left half and 3584 to 4095
  // to the right.
  Picture left{512, 512, {}}, right{512, 512, {}};
  for (uint32_t y = 0; y < 512; ++y) {
    left.indices.insert(left.indices.end(), broken.indices.begin() + y * 1024, broken.indices.begin() + y * 1024 + 512);
    right.indices.insert(right.indices.end(), broken.indices.begin() + y * 1024 + 512,
                         broken.indices.begin() + y * 1024 + 1024);
  }
  for (const Expected& e :
       {Expected{"TWELVE.bmp", i05, Format::Pal32, pal32}, Expected{"THREEBY.bmp", i07, Format::Pal16, pal16},
        Expected{"NIB.bmp", i10, Format::Nibble, nib}, Expected{"ONE.bmp", single, Format::Pal32, pal32},
        Expected{"WIDE.bmp", wide, Format::Pal16, pal16}, Expected{"OK21.bmp", single, Format::Pal32, pal32},
        Expected{"PAIR.bmp", crop(pair, 640, 480), Format::Pal32, pal32},
        Expected{"NINE_a.bmp", crop(pair9, 640, 480), Format::Pal16, pal16},
        Expected{"BRK_03.bmp", left, Format::Pal32, pal32}, Expected{"BRK_04.bmp", right, Format::Pal32, pal32},
        Expected{"STAFF.bmp", single, Format::Pal16, pal16}})
    check(e);
}

TEST_F(PictureTest, TwelveTilesOutsideI05AndI14AreThreeAcross) {
  const auto colours = colours_of(256, 9);
  // Twelve tiles each, differing in shape: a wrong number of tiles across would change the width
  // between 768 and 1024 and fail the check.
  const Picture tall = draw(768, 1024, 256, 9), wide = draw(1024, 768, 256, 10);
  put("IMAGE/ILLUST/I14.BIN", fixture::build_archive(tiles_of(wide, 256, Format::Pal32, colours, numbered("W", 12))));
  put("IMAGE/ILLUST/I15.BIN", fixture::build_archive(tiles_of(tall, 256, Format::Pal32, colours, numbered("T", 12))));
  const RunResult r = run("e\n");
  // Searches for a part of the output because the passes and fixed archives without files add
  // messages of their own.
  EXPECT_NE(r.out.find("done > W.bmp\nSuccess > I14.BIN\n\ndone > T.bmp\nSuccess > I15.BIN\n\n"), std::string::npos)
      << r.out;
  check({"W.bmp", wide, Format::Pal32, colours});
  check({"T.bmp", tall, Format::Pal32, colours});
}

TEST_F(ProgramTest, DemoDiscGivesEveryPicture) {
  // Calling disc() also creates the folder and maps drive e: to it before the separate demo
  // program fills it.
  const RunResult made = run_program(DEMO_DISC_PATH, {disc().string()}, "", {}, tmp_.path().string());
  ASSERT_EQ(made.status, 0) << made.out;
  const RunResult r = run("e\n");
  EXPECT_EQ(r.status, 0);
  // A selection of lines, looked up one by one without regard to order. I2102.BIN is expected to
  // fail, which leaves the status at 0.
  const std::vector<std::string> lines = {"Success > I05.BIN",   "Success > I07.BIN",   "Success > I10.BIN",
                                          "Success > I1901.BIN", "Success > I2001.BIN", "Success > I2101.BIN",
                                          "Failure > I2102.BIN", "done > OPT01.bmp",    "done > OPT02_a.bmp",
                                          "done > T00X_03.bmp",  "done > STF02.bmp"};
  for (const auto& line : lines) EXPECT_NE(r.out.find(line + "\n"), std::string::npos) << line;
  // The exact count catches lost or surplus pictures that the selected lines do not mention.
  EXPECT_EQ(written().size(), 15u);
}

}  // namespace
