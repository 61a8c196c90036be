// The PNG encoder's contract beside what the end-to-end runs decode: its
// transparency table, the arguments it refuses before writing anything, and
// a writer that fails part way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "png/png.h"
#include "png/png_image.h"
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
  for (const Case& c : cases) {
    EXPECT_EQ(png_transparency(c.stored), c.want);
    EXPECT_EQ(png_has_transparency(c.stored), !c.want.empty());
  }
}

class PngEncode : public testing::Test {
 protected:
  // 256 entries of 4 bytes, enough for depth 8; tests of depth 4 pass just the first 64 bytes.
  std::vector<uint8_t> palette = std::vector<uint8_t>(1024, 7);
  std::vector<uint8_t> pixels = std::vector<uint8_t>(64 * 64, 3);
  std::vector<uint8_t> written;
  // Appends to what is already there, so a test that encodes more than once has to clear written
  // in between.
  WriteBytes keep = [this](std::span<const uint8_t> b) {
    written.insert(written.end(), b.begin(), b.end());
    return true;
  };
};

TEST_F(PngEncode, RefusesWhatIsNotAPictureAndWritesNothing) {
  // All zero, thus clear: none of these entries could be dropped as trailing opaque ones, and the
  // table really is too long for a palette of 16.
  const std::vector<uint8_t> long_trns(257, 0);
  struct Case {
    const char* what;
    size_t palette_bytes, pixel_bytes, trns_bytes;
    uint32_t width, height;
    uint16_t bpp;
  };
  // A 64 by 64 picture needs 1024 palette bytes and 4096 pixel bytes at depth 8, or 64 and 2048 at
  // depth 4. The short rows miss this by one palette entry or one pixel byte, and 17 alphas are
  // one more than 16 entries.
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
  // Both entry points have to pass the failure on, the one given its deflate settings and the one
  // that is not.
  EXPECT_EQ(png_encode_with(palette, {}, pixels, 64, 64, 8, PngDeflate{}, refuse), kWriteFailed);
  EXPECT_EQ(png_encode(palette, {}, pixels, 64, 64, 8, refuse), kWriteFailed);
}

TEST_F(PngEncode, FourBitPictureOfOddWidthIsWrittenAtDepthFour) {
  // 3 pixels of 4 bits: rows of 2 bytes, the last low nibble unused.
  const std::vector<uint8_t> rows = {0x12, 0x30, 0x45, 0x60};
  ASSERT_EQ(png_encode({palette.data(), 64}, {}, rows, 3, 2, 4, keep), kOk);
  // The signature takes 8 bytes and the IHDR chunk 25, so this guards the indexing below. Bit
  // depth is at 24: 8 of signature, 8 of chunk length and type, 8 of width and height.
  ASSERT_GT(written.size(), 33u);
  EXPECT_EQ(written[24], 4);  // IHDR bit depth
  EXPECT_EQ(written[25], 3);  // colour type: palette
}

// A palette of 256 B, G, R, 0 entries where entry i has colour i % distinct:
// only the first distinct are different colours.
std::vector<uint8_t> palette_of(unsigned distinct) {
  std::vector<uint8_t> palette(1024);
  for (unsigned i = 0; i < 256; ++i) {
    // The first byte alone keeps the colours apart, since c * 3 wraps beyond 85. distinct must not
    // be 0.
    const unsigned c = i % distinct;
    palette[4 * i] = uint8_t(c);
    palette[4 * i + 1] = uint8_t(c * 3);
    palette[4 * i + 2] = uint8_t(255 - c);
  }
  return palette;
}

// Colour and alpha of pixel x of row y.
uint32_t rgba_at(const PngImage& image, uint32_t x, uint32_t y) {
  const uint8_t* row = image.pixels.data() + y * image.row_bytes();
  const int per_byte = 8 / image.depth;
  const unsigned i =
      (row[x / per_byte] >> (8 - image.depth - int(x % per_byte) * image.depth)) & ((1 << image.depth) - 1);
  const uint32_t alpha = i < image.trns.size() ? image.trns[i] : 255;
  return uint32_t(image.rgb[3 * i]) << 24 | uint32_t(image.rgb[3 * i + 1]) << 16 | uint32_t(image.rgb[3 * i + 2]) << 8 |
         alpha;
}

TEST(PngReduce, KeepsEveryPixelsColourInTheFewestEntriesAndBits) {
  struct Case {
    const char* what;
    unsigned indices_used;  // pixels cycle over 0 .. indices_used - 1
    unsigned distinct;      // different colours among the palette's entries
    uint16_t bpp;
    uint32_t width;
    size_t want_colours;
    int want_depth;
  };
  const Case cases[] = {
      {"one colour", 1, 256, 8, 5, 1, 1},
      {"two", 2, 256, 8, 9, 2, 1},
      {"three", 3, 256, 8, 7, 3, 2},
      {"four", 4, 256, 8, 3, 4, 2},
      {"five", 5, 256, 8, 17, 5, 4},
      {"sixteen", 16, 256, 8, 33, 16, 4},
      {"seventeen", 17, 256, 8, 31, 17, 8},
      {"all 256", 256, 256, 8, 300, 256, 8},
      {"40 indices of 10 colours", 40, 10, 8, 41, 10, 4},
      {"4-bit, odd width", 16, 256, 4, 17, 16, 4},
      {"4-bit, 6 indices of 3 colours", 6, 3, 4, 5, 3, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t height = 3;
    const size_t row_bytes = (size_t{c.width} * c.bpp + 7) / 8;
    // Padding nibbles of 4-bit rows hold an unused index, which must not count.
    std::vector<uint8_t> pixels(row_bytes * height, c.bpp == 4 ? 0x0F : 0);
    for (uint32_t y = 0; y < height; ++y)
      for (uint32_t x = 0; x < c.width; ++x) {
        const uint8_t index = uint8_t((x + y) % c.indices_used);
        uint8_t& byte = pixels[y * row_bytes + (c.bpp == 4 ? x / 2 : x)];
        if (c.bpp == 8)
          byte = index;
        else
          byte = uint8_t(x % 2 ? (byte & 0xF0) | index : (byte & 0x0F) | index << 4);
      }
    const std::vector<uint8_t> palette = palette_of(c.distinct);
    const PngImage exact = png_exact_image(palette, {}, pixels, c.width, height, c.bpp);
    PngImage reduced;
    ASSERT_TRUE(png_reduce(exact, reduced));
    EXPECT_EQ(reduced.colours(), c.want_colours);
    EXPECT_EQ(reduced.depth, c.want_depth);
    EXPECT_TRUE(reduced.trns.empty());
    ASSERT_EQ(reduced.pixels.size(), reduced.row_bytes() * height);
    for (uint32_t y = 0; y < height; ++y)
      for (uint32_t x = 0; x < c.width; ++x) ASSERT_EQ(rgba_at(reduced, x, y), rgba_at(exact, x, y)) << x << "," << y;
  }
}

TEST(PngReduce, PutsEntriesThatAreNotOpaqueFirstAndSameColourOfOtherAlphaApart) {
  // Entries 0 to 4: opaque A, clear A, opaque B, half-clear B, clear A again.
  std::vector<uint8_t> palette = palette_of(256);
  // Copies whole entries, so that 1 and 4 get the colour of 0, and 3 that of 2.
  for (const auto& [entry, like] : {std::pair{1, 0}, {3, 2}, {4, 0}})
    std::copy_n(palette.begin() + 4 * like, 4, palette.begin() + 4 * entry);
  const std::vector<uint8_t> trns = {255, 0, 255, 128, 0};
  const std::vector<uint8_t> pixels = {0, 1, 2, 3, 4, 0};
  const PngImage exact = png_exact_image(palette, trns, pixels, 6, 1, 8);
  PngImage reduced;
  ASSERT_TRUE(png_reduce(exact, reduced));
  // Entries 1 and 4 agree in colour and alpha and become one; the 251 entries no pixel uses are
  // gone.
  EXPECT_EQ(reduced.colours(), 4u);
  // With the two entries that are not opaque in front, the table needs no 255 to fill gaps.
  EXPECT_EQ(reduced.trns, (std::vector<uint8_t>{0, 128}));
  for (uint32_t x = 0; x < 6; ++x) EXPECT_EQ(rgba_at(reduced, x, 0), rgba_at(exact, x, 0)) << x;
}

TEST(PngReduce, SortingByBrightnessKeepsColoursAndTheClearEntriesFirst) {
  // Bright, dark, clear bright, clear dark, middle: at depth 4 with odd width.
  std::vector<uint8_t> palette(64, 0);
  const uint8_t grey[] = {200, 10, 250, 5, 100};
  for (int i = 0; i < 5; ++i) std::fill_n(palette.begin() + 4 * i, 3, grey[i]);
  const std::vector<uint8_t> trns = {255, 255, 0, 64};
  // Rows of 3 bytes whose last low nibble is padding: indices 0 1 2 3 4, then 1 0 3 2 4.
  const std::vector<uint8_t> pixels = {0x01, 0x23, 0x40, 0x10, 0x32, 0x40};
  const PngImage exact = png_exact_image(palette, trns, pixels, 5, 2, 4);
  PngImage reduced, sorted;
  ASSERT_TRUE(png_reduce(exact, reduced));
  ASSERT_TRUE(png_sort_by_brightness(reduced, sorted));
  ASSERT_EQ(sorted.colours(), 5u);
  EXPECT_EQ(sorted.trns, (std::vector<uint8_t>{64, 0}));  // clear dark, clear bright
  // Brightness orders each group by itself: 5 and 250 among the entries that are not opaque, then
  // 10, 100 and 200.
  EXPECT_EQ(sorted.rgb, (std::vector<uint8_t>{5, 5, 5, 250, 250, 250, 10, 10, 10, 100, 100, 100, 200, 200, 200}));
  for (uint32_t y = 0; y < 2; ++y)
    for (uint32_t x = 0; x < 5; ++x) EXPECT_EQ(rgba_at(sorted, x, y), rgba_at(exact, x, y)) << x << "," << y;
}

// Undoes the filter of each row, as a decoder does.
std::vector<uint8_t> unfiltered(const std::vector<uint8_t>& data, size_t n, uint32_t height) {
  // Each row of data is a filter type byte and n filtered bytes, hence the stride of n + 1 there
  // and n here.
  std::vector<uint8_t> rows(n * height);
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t type = data[y * (n + 1)];
    for (size_t i = 0; i < n; ++i) {
      // Left, above and above left, taken from bytes already restored and 0 outside the picture.
      // Left is one byte back, which fits palette pixels of 8 bits or fewer.
      const int a = i ? rows[y * n + i - 1] : 0, b = y ? rows[(y - 1) * n + i] : 0,
                c = i && y ? rows[(y - 1) * n + i - 1] : 0;
      const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
      // Ties go to a, then b. With a = 10, b = 20, c = 15, p is 15 and the distances are 5, 5 and
      // 0, so c is chosen.
      const int paeth = pa <= pb && pa <= pc ? a : (pb <= pc ? b : c);
      const int predicted[] = {0, a, b, (a + b) / 2, paeth};
      // The sum wraps modulo 256, which reverses the wrapped subtraction of the filter. type
      // indexes five predictors, so it must be at most 4.
      rows[y * n + i] = uint8_t(data[y * (n + 1) + 1 + i] + predicted[type]);
    }
  }
  return rows;
}

TEST(PngFilter, EveryFilterUndoesToTheRows) {
  std::vector<uint8_t> pixels(37 * 9);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * i * 7 + i / 37 * 50);
  const std::vector<uint8_t> palette = palette_of(256);
  const PngImage image = png_exact_image(palette, {}, pixels, 37, 9, 8);
  for (const PngFilter filter :
       {PngFilter::None, PngFilter::Sub, PngFilter::Up, PngFilter::Average, PngFilter::Paeth, PngFilter::MinSum}) {
    const std::vector<uint8_t> data = png_filtered_rows(image, filter);
    ASSERT_EQ(data.size(), 38u * 9);
    for (uint32_t y = 0; y < 9; ++y) ASSERT_LE(data[y * 38], 4) << int(filter);
    EXPECT_EQ(unfiltered(data, 37, 9), pixels) << int(filter);
  }
}

TEST_F(PngEncode, OptimizedPictureOfTwoColoursIsWrittenAtDepthOne) {
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = i % 3 ? 9 : 250;
  ASSERT_EQ(png_encode(palette_of(256), {}, pixels, 64, 64, 8, keep, PngMode::Optimize), kOk);
  // PLTE follows IHDR at byte 33, and its length and type end at 41. The length is big-endian, so
  // its low byte is at 36: two colours of 3 bytes give 6.
  ASSERT_GT(written.size(), 41u);
  EXPECT_EQ(written[24], 1);  // IHDR bit depth
  EXPECT_EQ(written[36], 6);  // PLTE of two colours
  // The file ends with the IEND type and its 4-byte CRC, so the name starts 8 bytes from the end.
  EXPECT_EQ(std::string(written.end() - 8, written.end() - 4), "IEND");
}

// Pictures of the kinds the encoder's trials tell apart: flat tiles with
// outlines and glyphs (rows that repeat far apart), a smooth gradient, and
// dithered noise; at both depths.
struct Kind {
  const char* what;
  uint16_t bpp;
  uint8_t (*index)(uint32_t x, uint32_t y);
};

uint32_t hash(uint32_t v) {
  v ^= v >> 16;
  v *= 0x7feb352d;
  v ^= v >> 15;
  return v;
}

const Kind kKinds[] = {
    {"flat tiles", 8,
     [](uint32_t x, uint32_t y) -> uint8_t {
       if (x % 32 == 0 || y % 32 == 0) return 0;
       const uint32_t cell = x / 32 + y / 32 * 16, glyph = cell % 10;
       const bool ink = x % 32 >= 8 && x % 32 < 24 && y % 32 >= 6 && y % 32 < 26 &&
                        (hash(glyph * 64 + (x % 32 - 8) / 4 + (y % 32 - 6) / 4 * 4) & 1);
       return ink ? 255 : uint8_t(1 + cell % 7);
     }},
    {"flat tiles", 4,
     [](uint32_t x, uint32_t y) -> uint8_t {
       if (x % 16 == 0 || y % 24 == 0) return 1;
       return (hash(x / 16 % 5 + y / 24 % 3 * 5) & 1) && x % 16 > 4 && x % 16 < 12 ? 15
                                                                                   : uint8_t(2 + (x / 16 + y / 24) % 3);
     }},
    {"gradient", 8,
     [](uint32_t x, uint32_t y) -> uint8_t { return uint8_t((x + 2 * y) / 6 + (hash(x * 977 + y) % 3)); }},
    {"noise", 8, [](uint32_t x, uint32_t y) -> uint8_t { return uint8_t(hash(x * 7919 + y * 104729) % 200); }},
    {"noise", 4, [](uint32_t x, uint32_t y) -> uint8_t { return uint8_t(hash(x * 31 + y * 1009) % 16); }},
};

std::vector<uint8_t> pixels_of(const Kind& kind, uint32_t side) {
  std::vector<uint8_t> pixels(size_t{side} * side * kind.bpp / 8);
  for (uint32_t y = 0; y < side; ++y)
    for (uint32_t x = 0; x < side; ++x) {
      const uint8_t i = kind.index(x, y);
      if (kind.bpp == 8) {
        pixels[y * side + x] = i;
      } else {
        pixels[(y * side + x) / 2] |= uint8_t(x % 2 ? i & 15 : i << 4);
      }
    }
  return pixels;
}

size_t encoded_size(const std::function<int(const WriteBytes&)>& encode) {
  size_t bytes = 0;
  const WriteBytes count = [&](std::span<const uint8_t> b) {
    bytes += b.size();
    return true;
  };
  EXPECT_EQ(encode(count), kOk);
  return bytes;
}

// The default file is within 2 % of the best of the settings optipng -o2
// tries that matter on each kind (no filter and per-row filters under zlib's
// strategies at level 9) and libdeflate's slowest level, whatever the kind of
// picture; --png-optimize is never larger than the default, also where the
// palette holds the same colour several times (the reduction merges them and
// renumbers the pixels, so its rows differ from the default's).
TEST(PngEncodeSize, DefaultIsNearTheBestSettingAndOptimizedIsNeverLarger) {
  constexpr uint32_t kSide = 256;
  const PngDeflate references[] = {{12, PngFilter::None},
                                   {12, PngFilter::MinSum},
                                   {PngDeflate::kZlib, PngFilter::None},
                                   {PngDeflate::kZlib, PngFilter::MinSum},
                                   {PngDeflate::kHuffman, PngFilter::MinSum},
                                   {PngDeflate::kRle, PngFilter::Paeth}};
  for (const Kind& kind : kKinds) {
    const std::vector<uint8_t> pixels = pixels_of(kind, kSide);
    for (const unsigned distinct : {256u, 5u}) {
      std::vector<uint8_t> palette = palette_of(std::min(distinct, 1u << kind.bpp));
      palette.resize(4u << kind.bpp);
      size_t best = SIZE_MAX;
      for (const PngDeflate& d : references) {
        const size_t n = encoded_size(
            [&](const WriteBytes& w) { return png_encode_with(palette, {}, pixels, kSide, kSide, kind.bpp, d, w); });
        best = std::min(best, n);
      }
      const size_t exact =
          encoded_size([&](const WriteBytes& w) { return png_encode(palette, {}, pixels, kSide, kSide, kind.bpp, w); });
      const size_t optimized = encoded_size([&](const WriteBytes& w) {
        return png_encode(palette, {}, pixels, kSide, kSide, kind.bpp, w, PngMode::Optimize);
      });
      const std::string what = std::string(kind.what) + " at depth " + std::to_string(kind.bpp) + ", " +
                               std::to_string(distinct) + " colours";
      if (distinct == 256) {
        EXPECT_LE(exact * 100, best * 102) << what << ": " << exact << " against " << best;
      }
      EXPECT_LE(optimized, exact) << what;
    }
  }
}

}  // namespace
