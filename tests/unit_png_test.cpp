// The PNG encoder's contract beside what the end-to-end runs decode: its
// transparency table, the arguments it refuses before writing anything, and
// a writer that fails part way.
#include <gtest/gtest.h>

#include <vector>

#include "png/png.h"
#include "report/report.h"

namespace {

TEST(PngTransparency, MapsStoredAlphaAndDropsTrailingOpaqueEntries) {
  struct Case {
    std::vector<uint8_t> stored, want;
  };
  const Case cases[] = {
      {{0x80, 0x80, 0xFF}, {}},                            // all opaque: no tRNS
      {{0x00, 0x01, 0x40, 0x7F, 0x80}, {0, 2, 128, 253}},  // rounding of (a * 255 + 64) / 128
      {{0x80, 0x00, 0xFF, 0x80}, {255, 0}},                // opaque before a clear entry kept
      {{}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(png_transparency(c.stored), c.want);
}

class PngEncode : public testing::Test {
 protected:
  std::vector<uint8_t> palette = std::vector<uint8_t>(1024, 7);
  std::vector<uint8_t> pixels = std::vector<uint8_t>(64 * 64, 3);
  std::vector<uint8_t> written;
  WriteBytes keep = [this](std::span<const uint8_t> b) {
    written.insert(written.end(), b.begin(), b.end());
    return true;
  };
};

TEST_F(PngEncode, RefusesWhatIsNotAPictureAndWritesNothing) {
  const std::vector<uint8_t> long_trns(257, 0);
  struct Case {
    const char* what;
    size_t palette_bytes, pixel_bytes, trns_bytes;
    uint32_t width, height;
    uint16_t bpp;
  };
  const Case cases[] = {
      {"depth 1", 1024, 4096, 0, 64, 64, 1},
      {"depth 24", 1024, 4096, 0, 64, 64, 24},
      {"short palette", 1020, 4096, 0, 64, 64, 8},
      {"4-bit palette short", 60, 2048, 0, 64, 64, 4},
      {"pixels short", 1024, 4095, 0, 64, 64, 8},
      {"width 0", 1024, 4096, 0, 0, 64, 8},
      {"tRNS longer than palette", 64, 2048, 17, 64, 64, 4},
  };
  for (const Case& c : cases) {
    written.clear();
    EXPECT_EQ(png_encode({palette.data(), c.palette_bytes}, {long_trns.data(), c.trns_bytes},
                         {pixels.data(), c.pixel_bytes}, c.width, c.height, c.bpp, keep),
              kBadArgument)
        << c.what;
    EXPECT_TRUE(written.empty()) << c.what;
  }
}

TEST_F(PngEncode, WriterThatFailsGivesWriteFailed) {
  const WriteBytes refuse = [](std::span<const uint8_t>) { return false; };
  EXPECT_EQ(png_encode_with(palette, {}, pixels, 64, 64, 8, PngDeflate{}, refuse), kWriteFailed);
  EXPECT_EQ(png_encode(palette, {}, pixels, 64, 64, 8, refuse), kWriteFailed);
}

TEST_F(PngEncode, FourBitPictureOfOddWidthIsWrittenAtDepthFour) {
  // 3 pixels of 4 bits: rows of 2 bytes, the last low nibble unused.
  const std::vector<uint8_t> rows = {0x12, 0x30, 0x45, 0x60};
  ASSERT_EQ(png_encode({palette.data(), 64}, {}, rows, 3, 2, 4, keep), kOk);
  ASSERT_GT(written.size(), 33u);
  EXPECT_EQ(written[24], 4);  // IHDR bit depth
  EXPECT_EQ(written[25], 3);  // colour type: palette
}

}  // namespace
