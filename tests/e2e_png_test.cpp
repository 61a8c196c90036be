// PNG output of the built program: every PNG decodes to the palette indices
// and colours of the BMP of the same picture, carries the transparency of a
// palette stored with alpha, passes pngcheck, and the run prints what the BMP
// run prints apart from the extension.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fixture/archive_writer.h"
#include "tests/support/batch_disc.h"
#include "tests/support/console_texts.h"
#include "tests/support/tiles.h"

namespace fs = std::filesystem;
using fixture::Bytes;
using fixture::Format;

namespace {

// Four indices in use, of which 200 repeats the colour of 1 and 2 is clear:
// --png-optimize keeps three colours, at depth 2.
fixture::Entry few_colours(const std::string& name) {
  const uint16_t side = 512;
  Bytes linear(size_t{side} * side);
  const uint8_t used[] = {0, 1, 2, 200};
  for (size_t i = 0; i < linear.size(); ++i) linear[i] = used[(i / 7 + i / side) % 4];
  std::vector<fixture::Rgb> colours(256, {9, 9, 9});
  colours[0] = {255, 0, 0};
  colours[1] = colours[200] = {0, 128, 255};
  colours[2] = {255, 255, 255};
  return fixture::make_entry(name, Format::Pal32, side, linear, colours);
}

std::vector<fixture::Entry> tiles(const std::string& stem, Format format, uint16_t side, int n) {
  std::vector<fixture::Entry> entries;
  for (int i = 0; i < n; ++i)
    entries.push_back(tile(stem + (i < 10 ? "_0" : "_") + std::to_string(i), format, side, uint32_t(i)));
  return entries;
}

fixture::Entry with_alpha(fixture::Entry entry, const std::vector<std::pair<int, uint8_t>>& alpha) {
  Bytes stored(256, 0x80);
  for (const auto& [index, a] : alpha) stored[index] = a;
  fixture::set_stored_alpha(entry, stored);
  return entry;
}

std::string png_banner() {
  std::string banner = kBanner;
  banner.replace(banner.find("BMP files"), 3, "PNG");
  return banner;
}

std::string with_png_names(std::string printed) {
  for (size_t at = 0; (at = printed.find(".bmp\n", at)) != std::string::npos; at += 5) printed.replace(at, 4, ".png");
  return printed;
}

struct Expected {
  std::string name;          // without extension
  std::string transparency;  // tRNS in hex, "none" for no chunk
};

class PngOutput : public testing::Test {
 protected:
  // Good folder-pass archives around a broken one, and a fixed archive.
  PngOutput() {
    disc_.put("IMAGE/ILLUST/I05.BIN", fixture::build_archive(tiles("MOSAIC", Format::Pal32, 256, 12)));
    disc_.put("IMAGE/ILLUST/I10.BIN", fixture::build_archive(tiles("NIB", Format::Nibble, 256, 3)));
    // A dot inside the name: only the last one gives way to the extension.
    disc_.put("IMAGE/ILLUST/I22.BIN", fixture::build_archive({tile("TWO.DOTS.TM2", Format::Pal32, 512, 5)}));
    // Clear, half clear, console opaque, above opaque, a quarter; the rest
    // opaque and left out of tRNS.
    disc_.put("IMAGE/ILLUST/I19/I1901.BIN",
              fixture::build_archive({with_alpha(tile("ALPHA.TM2", Format::Pal32, 512, 1),
                                                 {{0, 0x00}, {1, 0x40}, {2, 0x80}, {3, 0xFF}, {4, 0x20}})}));
    // A name that cannot become a file name fails the archive after its first picture.
    disc_.put("IMAGE/ILLUST/I20/I2001.BIN", fixture::build_archive({tile("FIRST.TM2", Format::Pal32, 512, 2),
                                                                    tile("NO/GOOD.TM2", Format::Pal32, 512, 3)}));
    disc_.put("IMAGE/ILLUST/I21/I2101.BIN", fixture::build_archive({tile("HIGH.TM2", Format::Pal16, 512, 4)}));
    disc_.put("IMAGE/ILLUST/I21/I2102.BIN", fixture::build_archive({with_alpha(few_colours("FEW.TM2"), {{2, 0x00}})}));
    // The last colour not opaque: tRNS of all 256 entries.
    std::vector<fixture::Entry> pair = tiles("PAIR", Format::Pal32, 512, 2);
    pair[0] = with_alpha(pair[0], {{255, 0x10}});
    disc_.put("IMAGE/OPT.BIN", fixture::build_archive(pair));
  }

  RunResult run(const std::string& folder, std::vector<std::string> options) const {
    options.insert(options.end(), {"-o", (disc_.out() / folder).string()});
    return disc_.run_with(options, "e\n");
  }

  // check_png.py on folder/NAME.png beside bmp/NAME.bmp; mode "colours"
  // compares only each pixel's colour and alpha.
  void expect_like_bmp(const std::string& folder, const Expected& e, const std::string& mode = "indices") const {
    SCOPED_TRACE(folder + "/" + e.name);
    const fs::path png = disc_.out() / folder / (e.name + ".png");
    const fs::path bmp = disc_.out() / "bmp" / (e.name + ".bmp");
    ASSERT_TRUE(fs::exists(png));
    ASSERT_TRUE(fs::exists(bmp));
    std::vector<std::string> args = {PNG_CHECK_PATH, png.string(), bmp.string(), e.transparency};
    if (mode == "colours") args.push_back(mode);
    const RunResult r = run_program(PYTHON3_PATH, args, "", {}, ".");
    EXPECT_EQ(r.status, 0) << r.err;
  }

  BatchDisc disc_;
};

const Expected kPictures[] = {
    {"MOSAIC", "none"},  // 12 tiles, 4 across; stored alpha all opaque
    {"NIB", "none"},     // 4-bit, 16-bit palette
    {"TWO.DOTS", "none"},
    {"ALPHA", "0080ffff40"},
    {"FIRST", "none"},
    {"HIGH", "none"},                            // 16-bit palette of 256 colours
    {"FEW", "ffff00"},                           // four entries used, two of one colour
    {"PAIR", std::string(255 * 2, 'f') + "20"},  // cropped to 640 x 480; the last colour at 0x10
};

TEST_F(PngOutput, EveryPictureDecodesLikeItsBmpWithTheStoredTransparency) {
  const RunResult bmp = run("bmp", {});
  const RunResult png = run("png", {"-f", "png"});
  const RunResult opaque = run("opaque", {"--format=png", "--alpha", "opaque"});
  // The broken archive between good ones: the same lines apart from the extension.
  EXPECT_NE(bmp.out.find("done > FIRST.bmp\nError!  "), std::string::npos) << bmp.out;
  EXPECT_EQ(png.out, png_banner() + with_png_names(bmp.out.substr(kBanner.size())));
  EXPECT_EQ(opaque.out, png.out);
  EXPECT_EQ(png.status, bmp.status);
  for (const Expected& e : kPictures) {
    expect_like_bmp("png", e);
    expect_like_bmp("opaque", {e.name, "none"});
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(disc_.out() / "png"), fs::directory_iterator()),
            std::ssize(kPictures));
}

TEST_F(PngOutput, OptimizedPicturesKeepEveryPixelsColourAndAlphaInTheFewestEntriesAndBits) {
  const RunResult bmp = run("bmp", {});
  const RunResult optimized = run("optimized", {"-f", "png", "--png-optimize"});
  const RunResult opaque = run("optimized-opaque", {"-f", "png", "--png-optimize", "--alpha=opaque"});
  EXPECT_NE(bmp.out.find("done > FEW.bmp\n"), std::string::npos) << bmp.out;
  EXPECT_EQ(optimized.out, png_banner() + with_png_names(bmp.out.substr(kBanner.size())));
  EXPECT_EQ(opaque.out, optimized.out);
  EXPECT_EQ(optimized.status, bmp.status);
  for (const Expected& e : kPictures) {
    expect_like_bmp("optimized", e, "colours");
    expect_like_bmp("optimized-opaque", {e.name, "none"}, "colours");
  }
  // The two entries of one colour and alpha become one.
  std::ifstream few(disc_.out() / "optimized" / "FEW.png", std::ios::binary);
  const std::string head(std::istreambuf_iterator<char>(few), {});
  ASSERT_GT(head.size(), 41u);
  EXPECT_EQ(head[24], 2);                            // bit depth
  EXPECT_EQ(head.substr(37, 4), "PLTE");             // after IHDR
  EXPECT_EQ(static_cast<uint8_t>(head[36]), 3 * 3);  // three colours
}

TEST_F(PngOutput, ListNamesThePngFilesAndWritesNone) {
  const RunResult bmp = run("bmp", {"--list"});
  const RunResult png = run("png", {"--list", "-fpng"});
  EXPECT_NE(png.out.find("list > ALPHA.png\n"), std::string::npos) << png.out;
  EXPECT_EQ(png.out, png_banner() + with_png_names(bmp.out.substr(kBanner.size())));
  EXPECT_TRUE(fs::is_empty(disc_.out() / "png"));
}

TEST(PngOptions, UnknownFormatOrAlphaIsAUsageError) {
  const BatchDisc disc;
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{"-f", "gif", "e"}, {"--format"}, {"--alpha=half", "e"}, {"--alpha"}}) {
    const RunResult r = disc.run_with(options, "");
    EXPECT_EQ(r.status, 2) << options.front();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
    EXPECT_NE(r.err.find("--help"), std::string::npos) << r.err;
  }
}

}  // namespace
