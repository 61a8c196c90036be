/*
 * Builds small picture archives in memory, runs them through the loader and the archive walk, and
 * checks the result code, the console text and the names and sizes of the BMP files written. Most
 * tests share a fixture that owns a temporary disc and an output folder; its helpers run one walk,
 * keep what was printed and leave the files to be listed or read back. The remaining tests call
 * the naming, pairing, joining and loading functions directly. Expected offsets rest on one
 * layout: 128 bytes of archive header, then for each entry 160 bytes of headers, the palette and
 * the pixels.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive/load.h"
#include "fixture/archive_writer.h"
#include "output/output.h"
#include "pixel/pixel.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_disc.h"

namespace fs = std::filesystem;
using fixture::Bytes;
using fixture::Entry;
using fixture::Format;

namespace {

// n is 16 or 256 here, so 256 / n spreads the first channel over the byte range: 16 colours step
// by 16 (0, 16 ... 240), 256 colours step by 1. n must be neither zero nor above 256, where the
// step would be undefined or zero.
std::vector<fixture::Rgb> grey_ramp(size_t n) {
  std::vector<fixture::Rgb> c(n);
  for (size_t i = 0; i < n; ++i) {
    const auto v = static_cast<uint8_t>(i * (256 / n));
    c[i] = {v, static_cast<uint8_t>(255 - v), static_cast<uint8_t>(i)};
  }
  return c;
}

// A tile whose pixels tell its position: byte y*side + x holds (x + y + seed).
Bytes pattern(uint16_t side, uint8_t seed, Format format) {
  // Two pixels share a byte in the 4-bit format, so a 256 tile takes 32,768 bytes there and 65,536
  // otherwise.
  const size_t bytes = format == Format::Nibble ? size_t{side} * side / 2 : size_t{side} * side;
  Bytes b(bytes);
  // The i / side term keeps rows apart: with side 512, i * 7 alone comes back to 0 at byte 512
  // (3584 is 14 * 256), so rows would repeat. With it byte 512 holds 1 where byte 0 holds 0, for
  // seed 0.
  for (size_t i = 0; i < bytes; ++i) b[i] = static_cast<uint8_t>(i * 7 + seed + i / side);
  return b;
}

// The palette length has to match the format, 16 colours for 4-bit tiles and 256 for the others.
// Tests that need a malformed entry change the fields of the returned Entry afterwards.
Entry tile(const std::string& name, uint16_t side, Format format = Format::Pal32, uint8_t seed = 0) {
  return fixture::make_entry(name, format, side, pattern(side, seed, format),
                             grey_ramp(format == Format::Nibble ? 16 : 256));
}

// A file that cannot be opened reads as empty bytes and raises no error.
Bytes read_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

// A disc of the test (its IMAGE folder at image()) and an output folder as
// the current directory.
class WalkTest : public ::testing::Test {
 protected:
  // disc_ is a member and so already built when this body runs. The output folder lies beside the
  // disc in the same temporary folder and is removed with it.
  WalkTest() {
    fs::create_directories(disc_.folder() / "IMAGE");
    fs::create_directories(out());
  }

  // Walks the archive bytes in memory, as the loader would hand them over,
  // into the output folder; console output lands in printed. Group 0: the
  // archive's `count` sets it.
  int walk(const std::string& file, Bytes archive, uint8_t group, std::vector<ByteRange> unreadable = {}) {
    // archive is a parameter by value, so each walk works on its own copy and a test can pass the
    // same bytes again. printed is replaced by every walk, while files stay in the output folder
    // until the test ends or clears it.
    PictureFileSink sink({out().string()});
    ConsoleCapture console;
    const int r = walk_archive(archive, file, image() + file, group_of(group), sink, unreadable);
    printed = console.text();
    return r;
  }
  // Writes IMAGE\<file> on the disc and has dec_svr load and walk it.
  int load_and_walk(const std::string& file, const Bytes& archive, uint8_t group, uint32_t read_limit) {
    // The archive really goes through the drive path here, so read_limit takes effect, unlike in
    // walk(), where the bytes are handed over directly.
    fixture::write_file((disc_.folder() / "IMAGE" / file).string(), archive);
    PictureFileSink sink({out().string()});
    ConsoleCapture console;
    const auto drive = open_letter(image()[0]);
    const int r = dec_svr(archive_at(drive.get(), image() + file, file, read_limit, group_of(group)), sink);
    printed = console.text();
    return r;
  }
  // An empty optional means that the caller fixes no group size, which leaves it to the archive's
  // count.
  static std::optional<uint8_t> group_of(uint8_t group) {
    return group == 0 ? std::nullopt : std::optional<uint8_t>(group);
  }
  std::vector<std::string> written() const {
    // Directory iteration has no defined order, so the names are sorted before a test compares
    // them with a list.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(out())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  Bytes output(const std::string& name) const { return read_file(out() / name); }
  fs::path out() const { return disc_.room() / "out"; }
  // Drive path of the disc's IMAGE folder.
  std::string image() const { return disc_.root() + "IMAGE\\"; }
  // The top byte is widened to unsigned before the shift, since a byte of 128 or more shifted by
  // 24 would not fit a signed int. b must hold at least at + 4 bytes.
  static uint32_t u32_at(const Bytes& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24);
  }
  // A BMP file stores its width at offset 18 and its height at offset 22, both little-endian.
  static std::pair<uint32_t, uint32_t> bmp_size(const Bytes& b) { return {u32_at(b, 18), u32_at(b, 22)}; }

  std::string printed;
  TestDisc disc_;
};

TEST_F(WalkTest, MinimalArchiveGivesOnePictureAsFixedOrFolderArchive) {
  // With group 0 the size comes from the count of this one-entry archive, so both rounds must
  // behave alike. The second round writes ABC.bmp again, hence still one file.
  const Bytes archive = fixture::build_archive({tile("ABC.XYZ", 512)});
  for (uint8_t group : {1, 0}) {
    EXPECT_EQ(walk("ONE.BIN", archive, group), 0);
    EXPECT_EQ(printed, "done > ABC.bmp\n");
    EXPECT_EQ(written(), std::vector<std::string>{"ABC.bmp"});
    EXPECT_EQ(bmp_size(output("ABC.bmp")), std::make_pair(512u, 512u));
  }
}

TEST_F(WalkTest, ShortArchivesAndCountZeroWriteNothing) {
  // 128 bytes is the archive header with no entry behind it, the longest input here that holds
  // nothing to walk.
  for (size_t bytes : {0, 1, 128}) {
    EXPECT_EQ(walk("SHORT.BIN", Bytes(bytes, 0), 1), 0);
    EXPECT_EQ(printed, "");
  }
  EXPECT_EQ(walk("ZERO.BIN", fixture::build_archive({tile("A.B", 512)}, 0), 0), 0);
  EXPECT_TRUE(written().empty());
}

TEST_F(WalkTest, GroupSizeComesFromCountModulo256) {
  std::vector<Entry> tiles;
  // The names run from P0_0 to P11_11, so the printed name shows which entry gave it. 268 modulo
  // 256 is 12, and twelve 256 tiles at three across make 768 × 1024.
  for (int i = 0; i < 12; ++i) tiles.push_back(tile("P" + std::to_string(i) + "_" + std::to_string(i), 256));
  EXPECT_EQ(walk("I07.BIN", fixture::build_archive(tiles, 268), 0), 0);
  EXPECT_EQ(printed, "done > P11.bmp\n");  // the closing entry names the picture
  EXPECT_EQ(bmp_size(output("P11.bmp")), std::make_pair(768u, 1024u));
}

TEST_F(WalkTest, CountOf256NeverCompletesAGroupEvenAfter256Tiles) {
  // 256 modulo 256 is 0, a group size that no number of tiles reaches. One tile more than 256 is
  // supplied, so treating 0 as 256 would show as a written picture.
  std::vector<Entry> tiles(257, tile("T_00", 256));
  EXPECT_EQ(walk("I01.BIN", fixture::build_archive(tiles, 256), 0), 0);
  EXPECT_EQ(printed, "");
  EXPECT_TRUE(written().empty());
}

TEST_F(WalkTest, FirstTileRulesSkipEntriesWithoutAdvancingTheGroup) {
  // Each refused entry starts as a well-formed tile and breaks one rule. The three Pal16 tiles
  // then form the one group of 3, closed by G_02 and named G.
  Entry non_square = tile("NS_00", 256);
  non_square.height = 255;
  Entry small = tile("SM_00", 128);
  Entry unknown = tile("UK_00", 256);
  unknown.pix_code = 0x13;
  Entry nibble_wide = tile("NW_00", 512, Format::Nibble);  // 4-bit tiles must be 256 wide
  const Bytes archive =
      fixture::build_archive({non_square, small, unknown, nibble_wide, tile("G_00", 256, Format::Pal16),
                              tile("G_01", 256, Format::Pal16), tile("G_02", 256, Format::Pal16)});
  EXPECT_EQ(walk("I10.BIN", archive, 3), 0);
  EXPECT_EQ(printed, "done > G.bmp\n");
}

TEST_F(WalkTest, PairsNeedTilesOf512AndGroupsOf1Too) {
  // 256-pixel tiles are skipped for groups of 1 and 2, a 4-bit tile included.
  EXPECT_EQ(walk("PB.BIN", fixture::build_archive({tile("S_00", 256), tile("S_01", 256)}), 2), 0);
  // printed holds the output of this second walk only, but written() covers both, as they share
  // the output folder.
  EXPECT_EQ(walk("STF.BIN", fixture::build_archive({tile("N.X", 256, Format::Nibble), tile("M.X", 256)}), 1), 0);
  EXPECT_TRUE(written().empty());
  EXPECT_EQ(printed, "");
}

TEST_F(WalkTest, TilesAfterTheFirstAreDecodedWithTheFirstTilesFormat) {
  // The second entry claims to be a small unknown tile; its header is not examined.
  Entry second = tile("PAIR_01", 512, Format::Pal32, 9);
  second.width = second.height = 16;
  second.pix_code = 0;
  EXPECT_EQ(walk("OPT.BIN", fixture::build_archive({tile("PAIR_00", 512), second}), 2), 0);
  EXPECT_EQ(printed, "done > PAIR.bmp\n");
  // A completed pair gives a 640 × 480 picture, whereas a 512 tile written alone keeps its 512 ×
  // 512.
  EXPECT_EQ(bmp_size(output("PAIR.bmp")), std::make_pair(640u, 480u));
}

TEST_F(WalkTest, LayoutFollowsTheArchiveNameAndDropsSpareTiles) {
  std::vector<Entry> tiles;
  for (int i = 0; i < 5; ++i) tiles.push_back(tile("Q_0" + std::to_string(i), 256));
  struct Case {
    const char* file;
    std::pair<uint32_t, uint32_t> size;
  };
  // I05 and I14 lay four tiles across and I07 three, so a group of 4 gives 4 * 256 = 1024 in the
  // first two and 3 * 256 = 768 in the last, where the fourth tile has no full row to go into. The
  // lower-case name must get the same layout as an upper-case one would.
  for (const Case& c : {Case{"I05.BIN", {1024, 256}}, Case{"i14.bin", {1024, 256}}, Case{"I07.BIN", {768, 256}}}) {
    EXPECT_EQ(walk(c.file, fixture::build_archive(tiles), 4), 0) << c.file;
    EXPECT_EQ(printed, "done > Q.bmp\n") << c.file;  // the fifth tile is decoded and dropped
    EXPECT_EQ(bmp_size(output("Q.bmp")), c.size) << c.file;
  }
}

TEST_F(WalkTest, BrokenPairLeavesEveryLaterTileAlone) {
  // X_03 cannot open a pair, which drops the group size to 1 for the rest of the archive. Y_00 and
  // Y_01 would have made a pair on their own, yet come out as two pictures named by the text
  // before the dot.
  const Bytes archive = fixture::build_archive({tile("X_03.A", 512), tile("Y_00.A", 512), tile("Y_01.A", 512)});
  EXPECT_EQ(walk("T00.BIN", archive, 2), 0);
  EXPECT_EQ(printed, "done > X_03.bmp\ndone > Y_00.bmp\ndone > Y_01.bmp\n");
}

TEST_F(WalkTest, PairIsNamedByItsClosingEntry) {
  const Bytes archive =
      fixture::build_archive({tile("P_08.X", 512), tile("Q_09.Y", 512), tile("R_00.Z", 512), tile("S%n%s_01", 512)});
  EXPECT_EQ(walk("OPT.BIN", archive, 2), 0);
  EXPECT_EQ(printed, "done > Q_a.bmp\ndone > S%n%s.bmp\n");
  EXPECT_EQ(written(), (std::vector<std::string>{"Q_a.bmp", "S%n%s.bmp"}));
}

TEST_F(WalkTest, NamingFailureEndsTheArchive) {
  // ABC_03 opens no pair, so it is named as a group of 1, and that needs a dot which it lacks. Z.A
  // could be written alone; its absence shows that the walk stopped.
  const Bytes archive = fixture::build_archive({tile("ABC_03", 512), tile("Z.A", 512)});
  EXPECT_EQ(walk("T00.BIN", archive, 2), -1);
  EXPECT_NE(printed.find("in get_o_name\n"), std::string::npos);
  EXPECT_TRUE(written().empty());
}

TEST_F(WalkTest, MissingArchiveIsReportedWithItsPath) {
  PictureFileSink sink({out().string()});
  ConsoleCapture console;
  const auto drive = open_letter(image()[0]);
  EXPECT_EQ(dec_svr(archive_at(drive.get(), image() + "NONE.BIN", "NONE.BIN", kDefaultReadLimit, 2), sink), -1);
  EXPECT_NE(console.text().find("> " + image() + "NONE.BIN\n"), std::string::npos);
}

TEST_F(WalkTest, ArchiveOf2GiBOrMoreIsAnUnreportedBadArgument) {
  // The file itself is small; it is the read limit of 0x80000000, one more than a signed 32-bit
  // integer holds, that is refused before anything is printed.
  EXPECT_EQ(load_and_walk("BIG.BIN", fixture::build_archive({tile("A.B", 512)}), 1, 0x80000000u), -501);
  EXPECT_EQ(printed, "");
}

// Data that ends inside what the walk must read is refused with -202 and the
// archive's path, after the pictures already written.
TEST_F(WalkTest, DataCutShortIsNotSupported) {
  const Bytes good = fixture::build_archive({tile("GOOD.A", 512), tile("NEXT.A", 512)});
  // Start of the second entry: 128 + 160 + 256 colours of 4 bytes + 262,144 pixels = 263,456.
  const size_t second = 128 + 160 + 1024 + 512 * 512;
  struct Case {
    size_t keep;
    const char* what;
  };
  // Each cut falls inside a different part of the second entry: both header cuts within its first
  // 160 bytes, the next 24 bytes short of the palette's end, the last one pixel short.
  for (const Case& c : {Case{second + 100, "entry header"}, Case{second + 159, "image header"},
                        Case{second + 160 + 1000, "palette"}, Case{good.size() - 1, "pixels"}}) {
    const Bytes cut(good.begin(), good.begin() + static_cast<long>(c.keep));
    EXPECT_EQ(walk("STF.BIN", cut, 1), -1) << c.what;
    // The message literals are split where a letter such as C or B follows a \x escape, because a
    // hex escape takes in every hex digit after it. Joining the pieces would change the bytes.
    EXPECT_EQ(printed,
              "done > GOOD.bmp\nError!  \x82\xB1\x82\xCC\x83t\x83@\x83"
              "C\x83\x8B\x82\xCD\x94\xF1\x91\xCE\x89\x9E\x82\xC5\x82\xB7\x81"
              "B> " +
                  image() + "STF.BIN\n")
        << c.what;
  }
}

TEST_F(WalkTest, EntrySizeSmallerThanItsContentsIsNotSupported) {
  Entry short_size = tile("A.B", 512);
  // One byte less than the headers, palette and pixels need together. The data is all present, so
  // it is the stated size alone that makes the walk refuse the entry.
  short_size.size = 160 + 1024 + 512 * 512 - 1;
  EXPECT_EQ(walk("STF.BIN", fixture::build_archive({short_size, tile("C.D", 512)}), 1), -1);
  EXPECT_TRUE(written().empty());
  EXPECT_NE(printed.find("> " + image() + "STF.BIN\n"), std::string::npos);
}

TEST_F(WalkTest, HugeTileInSmallArchiveIsNotSupported) {
  Entry huge = tile("H.B", 512);
  // 32768 * 32768 claims 1 GiB of pixels while the entry carries those of a 512 tile, so the
  // claimed size has to be held against the data before it is used.
  huge.width = huge.height = 32768;
  EXPECT_EQ(walk("STF.BIN", fixture::build_archive({huge}), 1), -1);
  EXPECT_NE(printed.find("> " + image() + "STF.BIN\n"), std::string::npos);
}

TEST_F(WalkTest, PaletteOfASkippedFourBitTileIsStillRead) {
  // With a group of 1 the 4-bit tile is refused only after its palette was
  // converted, so a palette cut short by the end of the data is an error.
  const Bytes archive = fixture::build_archive({tile("N.X", 256, Format::Nibble)});
  // 16 bytes are left after the headers, less than the 16 colours need.
  const Bytes cut(archive.begin(), archive.begin() + 128 + 160 + 16);
  EXPECT_EQ(walk("STF.BIN", cut, 1), -1);
  // The same cut on a tile refused by an earlier rule passes.
  Entry small = tile("S.X", 128);
  const Bytes small_archive = fixture::build_archive({small});
  EXPECT_EQ(walk("STF.BIN", Bytes(small_archive.begin(), small_archive.begin() + 128 + 160 + 16), 1), 0);
}

TEST_F(WalkTest, SkippedEntryOfSizeZeroEndsTheWalk) {
  Entry stuck = tile("S.X", 128);
  // With size 0 the next entry would start where this one does. Under a count of 0xFFFFFFFF, a
  // walk that went on would look at the same entry some four billion times. Ending there counts as
  // success, and A.B is not reached.
  stuck.size = 0;
  EXPECT_EQ(walk("STF.BIN", fixture::build_archive({stuck, tile("A.B", 512)}, 0xFFFFFFFFu), 1), 0);
  EXPECT_TRUE(written().empty());
}

TEST_F(WalkTest, FixedArchivesAreReadUpToTheDefaultLimit) {
  // Entries of 1024 × 1024: the fourth one straddles 3,355,392 bytes.
  std::vector<Entry> tiles;
  // An entry takes 160 + 1024 + 1,048,576 = 1,049,760 bytes, so the third ends at 3,149,408,
  // within the limit, and the fourth would end at 4,199,168, beyond it. Three pictures are written
  // before the error.
  for (int i = 0; i < 4; ++i) tiles.push_back(tile("F" + std::to_string(i) + ".X", 1024));
  EXPECT_EQ(load_and_walk("STF.BIN", fixture::build_archive(tiles), 1, kDefaultReadLimit), -1);
  EXPECT_EQ(written(), (std::vector<std::string>{"F0.bmp", "F1.bmp", "F2.bmp"}));
  EXPECT_NE(printed.find("> " + image() + "STF.BIN\n"), std::string::npos);
}

TEST_F(WalkTest, NameWithoutTerminatorIsAllOfItsBytes) {
  // The name is 4 + 108 = 112 bytes with no zero among them, and the picture is named by what
  // stands before the dot.
  std::string name = "ABC." + std::string(108, 'z');
  EXPECT_EQ(walk("STF.BIN", fixture::build_archive({tile(name, 512)}), 1), 0);
  EXPECT_EQ(printed, "done > ABC.bmp\n");
}

// Bytes that could not be read lose only the pictures made of them; an
// unreadable entry header ends the walk, as the next entry cannot be found.
TEST_F(WalkTest, UnreadableBytesLoseOnlyTheirPictures) {
  const Bytes archive = fixture::build_archive({tile("A.X", 512), tile("B.X", 512), tile("C.X", 512)});
  // An entry is 263,328 bytes, which puts the second at 263,456 and the third at 526,784.
  const uint64_t entry = 160 + 1024 + 512 * 512, second = 128 + entry, third = second + entry;
  const std::string read_failed =
      "Error!  \x83t\x83@\x83"
      "C\x83\x8B\x82\xCC\x93\xC7\x82\xDD\x8D\x9E\x82\xDD\x82\xC9\x8E\xB8\x94s\x82\xB5"
      "\x82\xDC\x82\xB5\x82\xBD\x81"
      "Bin " +
      image() + "STF.BIN";
  // An unreadable header fails the archive as a whole, as before.
  const std::string in_dec_svr = read_failed.substr(0, read_failed.size() - (image() + "STF.BIN").size()) + "dec_svr\n";
  struct Case {
    ByteRange lost;
    std::string printed;
    std::vector<std::string> written;
  };
  // Ranges include begin and exclude end. In order they hit the last pixel of C, a pixel of B, the
  // palette of B, the header of C, and the archive header together with the first entry's. A lost
  // pixel or palette byte names the picture in brackets and the walk goes on; a lost header ends
  // it.
  const Case cases[] = {
      {{archive.size() - 1, archive.size()},
       "done > A.bmp\ndone > B.bmp\n" + read_failed + " (C.bmp)\n",
       {"A.bmp", "B.bmp"}},
      {{second + 160 + 1024 + 1000, second + 160 + 1024 + 1001},
       "done > A.bmp\n" + read_failed + " (B.bmp)\ndone > C.bmp\n",
       {"A.bmp", "C.bmp"}},
      {{second + 1000, second + 1001}, "done > A.bmp\n" + read_failed + " (B.bmp)\ndone > C.bmp\n", {"A.bmp", "C.bmp"}},
      {{third + 20, third + 30}, "done > A.bmp\ndone > B.bmp\n" + in_dec_svr, {"A.bmp", "B.bmp"}},
      {{0, 2048}, in_dec_svr, {}},
  };
  for (const Case& c : cases) {
    // The folder is emptied for each case, or pictures of an earlier case would hide one that is
    // missing now.
    fs::remove_all(out());
    fs::create_directories(out());
    EXPECT_EQ(walk("STF.BIN", archive, 1, {c.lost}), -1) << c.lost.begin;
    EXPECT_EQ(printed, c.printed) << c.lost.begin;
    EXPECT_EQ(written(), c.written) << c.lost.begin;
  }
  // The same archive with nothing lost succeeds, so the failures above come from the ranges alone.
  EXPECT_EQ(walk("STF.BIN", archive, 1, {}), 0);
}

// One call of get_o_name: the entry name, the group size g, the expected result, and the expected
// name, which is compared only when result is 0.
struct NameCase {
  std::string name;
  uint8_t g;
  int result;
  std::string out;
};

class GetONameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(GetONameTest, BuildsTheOutputName) {
  const NameCase& c = GetParam();
  // get_o_name takes a writable, zero-terminated name, so it gets a copy and not the parameter's
  // own string.
  std::vector<char> name(c.name.begin(), c.name.end());
  name.push_back('\0');
  // 20 bytes set the length limit of the cases: 13 letters with _a.bmp make 19 characters and the
  // terminator, which just fits, while 14 letters give -102.
  char out[20] = {};
  EXPECT_EQ(get_o_name(name.data(), out, c.g), c.result) << c.name;
  if (c.result == 0) {
    EXPECT_STREQ(out, c.out.c_str());
  }
}

// For groups above 1 the name ends at its last underscore, so A_B_09 keeps A_B; a group of 1 is
// cut at the dot instead and fails without one. The suffix _a belongs to 09 in a pair only: with g
// = 3 the same entry gives plain ABC.bmp.
INSTANTIATE_TEST_SUITE_P(
    Cases, GetONameTest,
    ::testing::Values(NameCase{"ABC_01", 2, 0, "ABC.bmp"}, NameCase{"ABC_09", 2, 0, "ABC_a.bmp"},
                      NameCase{"ABC_09.TM2", 2, 0, "ABC_a.bmp"}, NameCase{"ABC_09", 3, 0, "ABC.bmp"},
                      NameCase{"ABC_11", 12, 0, "ABC.bmp"}, NameCase{"A_B_09", 2, 0, "A_B_a.bmp"},
                      NameCase{"ABC.XYZ", 1, 0, "ABC.bmp"}, NameCase{"ABC_03.XYZ", 1, 0, "ABC_03.bmp"},
                      NameCase{"ABC_0", 2, 0, "ABC.bmp"}, NameCase{"ABC_", 2, 0, "ABC.bmp"},
                      NameCase{"ABC", 2, -501, ""}, NameCase{"ABC_03", 1, -501, ""},
                      NameCase{std::string(13, 'S') + "_09", 2, 0, std::string(13, 'S') + "_a.bmp"},
                      NameCase{std::string(14, 'S') + "_09", 2, -102, ""},
                      // Length is tested before the characters.
                      NameCase{std::string(13, 'S') + "/_09", 2, -102, ""}, NameCase{"_01", 2, 0, ".bmp"},
                      NameCase{"A%n%s_01", 2, 0, "A%n%s.bmp"},
                      // Names cannot leave the current directory nor hold control bytes.
                      NameCase{"../../x_01", 2, -501, ""}, NameCase{"..\\x_01", 2, -501, ""},
                      NameCase{"/etc/x_01", 2, -501, ""}, NameCase{"C:x_01", 2, -501, ""},
                      NameCase{"a\x1b"
                               "b_01",
                               2, -501, ""},
                      NameCase{"a\xe9_01", 2, -501, ""}, NameCase{"a*?<>|\"_01", 2, -501, ""},
                      NameCase{"a b_01", 2, 0, "a b.bmp"}));

// The limit counts the terminator: 19 characters pass under a limit of 20 and 20 do not. The tilde
// is the highest character accepted here, and the byte after it, 0x7F, is refused.
TEST(ChkFname, EmptyLimitAndNull) {
  EXPECT_EQ(chk_fname("", 20), -1);
  EXPECT_EQ(chk_fname(std::string(20, 'a').c_str(), 20), -1);
  EXPECT_EQ(chk_fname(std::string(19, 'a').c_str(), 20), 0);
  EXPECT_EQ(chk_fname(nullptr, 20), -501);
  EXPECT_EQ(chk_fname("~ok!", 20), 0);
  EXPECT_EQ(chk_fname("\x7f", 20), -1);
}

TEST(ChkPair, OnlyPairsOpenedByUnderscore00Or08GoOn) {
  struct Case {
    const char* name;
    uint8_t g;
    int result;
    uint8_t g_after;
  };
  // The last underscore decides, so A_00_1 fails, and whatever follows the two digits is ignored,
  // so A_0800 passes. Failure also sets g to 1; groups of 1 and 3 pass untouched whatever the
  // name.
  for (const Case& c : {Case{"A_00.X", 2, 0, 2}, Case{"A_08", 2, 0, 2}, Case{"A_0800", 2, 0, 2}, Case{"A_01", 2, -1, 1},
                        Case{"A_00_1", 2, -1, 1}, Case{"A00", 2, -1, 1}, Case{"A_0", 2, -1, 1}, Case{"A_01", 3, 0, 3},
                        Case{"A_01", 1, 0, 1}}) {
    // chk_pair changes its second argument through a reference, so it works on a copy of the
    // constant case.
    uint8_t g = c.g;
    EXPECT_EQ(chk_pair(c.name, g), c.result) << c.name;
    EXPECT_EQ(g, c.g_after) << c.name;
  }
}

TEST(GrpOut, FailedNamingStillJoinsTheTilesButWritesNothing) {
  TempDir out;
  Bytes tiles(3 * 256 * 256);
  // i / 65536 is the number of the tile, which makes the three tiles differ and a wrong order
  // visible.
  for (size_t i = 0; i < tiles.size(); ++i) tiles[i] = static_cast<uint8_t>(i / 65536 + i);
  Bytes joined(tiles.size());
  // The expected bytes come from tile2rect itself, three across and one down. grp_out must leave
  // the same arrangement in tiles, which it rewrites in place, even though the name without an
  // underscore makes it fail.
  ASSERT_EQ(tile2rect(tiles, joined, 3, 1, 256, 256, 8), 0);
  const Palette palette;
  char name[] = "NOSEPARATOR";
  PictureFileSink sink({out.path().string()});
  ConsoleCapture console;
  EXPECT_EQ(grp_out(tiles, palette, name, "I07.BIN", 3, {256, 256, 8, 1024}, sink), -1);
  EXPECT_EQ(tiles, joined);
  EXPECT_TRUE(fs::is_empty(out.path()));
  EXPECT_NE(console.text().find("in get_o_name\n"), std::string::npos);
}

TEST(LoadBin, ModesAndArguments) {
  const TestDisc disc;
  fixture::write_file((disc.folder() / "F.BIN").string(), {1, 2, 3, 4, 5});
  const std::string f = disc.root() + "F.BIN";
  const auto drive = disc.drive();
  const Drive* d = drive.get();
  uint8_t buf[8] = {};
  // Mode 1 reads up to the given size and returns the number of bytes got, so 8 asked of a 5-byte
  // file gives 5. The last number is the offset: from 2 on, 3 bytes remain and the first of them
  // is 3.
  EXPECT_EQ(load_at(d, f, buf, 1, 8, 0), 5);
  EXPECT_EQ(load_at(d, f, buf, 1, 8, 2), 3);
  EXPECT_EQ(buf[0], 3);
  // Mode 0 wants exactly the size asked for: it returns 0 when the file has that much and -601
  // when it is even one byte short.
  EXPECT_EQ(load_at(d, f, buf, 0, 5, 0), 0);
  EXPECT_EQ(load_at(d, f, buf, 0, 6, 0), -601);
  EXPECT_EQ(load_at(d, f, buf, 1, 0, 0), 0);
  EXPECT_EQ(load_at(d, f, std::span<uint8_t>(), 1, 8, 0), -501);
  EXPECT_EQ(load_at(d, f, buf, 1, 0x80000000u, 0), -501);
  EXPECT_EQ(load_at(d, f, buf, 1, 9, 0), -501);  // more than the buffer holds
  // The list of unreadable ranges is optional, and a read without errors must leave it empty.
  std::vector<ByteRange> unreadable;
  EXPECT_EQ(load_at(d, f, buf, 1, 8, 0, &unreadable), 5);
  EXPECT_TRUE(unreadable.empty());
  // Capturing starts only here, so the text checked below comes from the failed open of G.BIN and
  // not from the earlier calls.
  ConsoleCapture console;
  EXPECT_EQ(load_at(d, disc.root() + "G.BIN", buf, 1, 8, 0), -1);
  EXPECT_NE(console.text().find("> " + disc.root() + "G.BIN\n"), std::string::npos);
  // No drive: the file is not found, as on a letter that maps onto nothing.
  EXPECT_EQ(load_at(nullptr, f, buf, 1, 8, 0), -1);
}

}  // namespace
