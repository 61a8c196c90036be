// The per-pixel layouts of the console's texture memory: the positions the
// unswizzles are known to read, and the fast unswizzles against them at every
// side the archive walk can accept.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "fixture/archive_writer.h"
#include "pixel/pixel.h"
#include "pixel/vector_code.h"
#include "tests/support/vector_codes.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Position {
  uint32_t x, y;
  uint64_t source;
};

TEST(Layout, Psmt8KnownPositionsAt256) {
  const Position positions[] = {
      {0, 0, 0},  {1, 0, 4},    {2, 0, 8},         {3, 0, 12},   {4, 0, 16},    {5, 0, 20},
      {6, 0, 24}, {7, 0, 28},   {8, 0, 2},         {16, 0, 32},  {128, 0, 256}, {0, 1, 512},
      {0, 2, 17}, {0, 4, 1040}, {255, 255, 65535}, {1, 4, 1044},  // second half of a block: the table entry plus 16
      {4, 2, 1},                                                  // scratch byte 20 of pass 1, in chunk 1 of the band
  };
  for (const Position& p : positions)
    EXPECT_EQ(psmt8_source_byte(p.x, p.y, 256), p.source) << "pixel " << p.x << ", " << p.y;
}

uint64_t low(uint64_t byte) { return 2 * byte; }
uint64_t high(uint64_t byte) { return 2 * byte + 1; }

TEST(Layout, Psmt4KnownPositionsAt256) {
  const Position positions[] = {
      {0, 0, low(0)},      {1, 0, low(4)},    {2, 0, low(8)},     {8, 0, low(1)},       {16, 0, low(2)},
      {32, 0, low(4096)},  {0, 1, low(512)},  {0, 4, low(1040)},  {0, 128, low(16384)}, {0, 2, high(16)},
      {0, 3, high(528)},   {1, 2, high(20)},  {0, 6, high(1024)}, {1, 6, high(1028)},   {10, 0, low(9)},
      {11, 0, low(13)},    {10, 2, high(25)}, {11, 2, high(29)},  {128, 0, low(256)},   {129, 0, low(260)},
      {128, 2, high(272)}, {0, 16, low(32)},  {0, 18, high(48)},
  };
  for (const Position& p : positions)
    EXPECT_EQ(psmt4_source_nibble(p.x, p.y, 256), p.source) << "pixel " << p.x << ", " << p.y;
}

// Every source byte (nibble) holds exactly one pixel.
TEST(Layout, EverySourceElementHoldsOnePixel) {
  for (uint32_t side : {256u, 264u, 520u}) {
    std::vector<uint8_t> seen(size_t{side} * side, 0);
    for (uint32_t y = 0; y < side; ++y)
      for (uint32_t x = 0; x < side; ++x) {
        const uint64_t at = psmt8_source_byte(x, y, side);
        ASSERT_LT(at, seen.size()) << side << ": pixel " << x << ", " << y;
        ASSERT_EQ(seen[at]++, 0) << side << ": source byte " << at << " twice";
      }
  }
  for (auto [w, h] : {std::pair{256u, 256u}, std::pair{384u, 128u}}) {
    std::vector<uint8_t> seen(size_t{w} * h, 0);
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        const uint64_t at = psmt4_source_nibble(x, y, w);
        ASSERT_LT(at, seen.size()) << w << " x " << h << ": pixel " << x << ", " << y;
        ASSERT_EQ(seen[at]++, 0) << w << " x " << h << ": source nibble " << at << " twice";
      }
  }
}

// Random source bytes through each build of the fast code; every pixel of
// the result must be the one the layout names (the first that is not is
// reported).
void expect_psmt8_layout(VectorCode code, uint32_t side) {
  const Bytes src = fixture::random_bytes(size_t{side} * side, side);
  Bytes dst(src.size());
  ASSERT_EQ(unswiz_8b_using(code, src, dst, side, side), 0);
  for (uint32_t y = 0; y < side; ++y)
    for (uint32_t x = 0; x < side; ++x)
      if (dst[size_t{y} * side + x] != src[psmt8_source_byte(x, y, side)])
        FAIL() << name_of(code) << " " << side << ": pixel " << x << ", " << y;
}

TEST(Layout, Unswiz8bFollowsItAtEverySideTheWalkAccepts) {
  std::vector<uint32_t> sides;
  for (uint32_t side = 256; side <= 1024; side += 8) sides.push_back(side);
  sides.insert(sides.end(), {1536, 2048, 2056});
  for (const VectorCode code : vector_codes())
    for (uint32_t side : sides) expect_psmt8_layout(code, side);
}

TEST(Layout, Unswiz4bFollowsItOnThe256Tile) {
  const Bytes src = fixture::random_bytes(256 * 128, 4);
  for (const VectorCode code : vector_codes()) {
    Bytes dst(src.size());
    ASSERT_EQ(unswiz_4b_using(code, src, dst, 256, 256), 0);
    for (uint32_t y = 0; y < 256; ++y)
      for (uint32_t x = 0; x < 256; ++x) {
        const uint64_t nibble = psmt4_source_nibble(x, y, 256);
        const int want = nibble % 2 ? src[nibble / 2] >> 4 : src[nibble / 2] & 0x0F;
        const int got = x % 2 ? dst[y * 128 + x / 2] & 0x0F : dst[y * 128 + x / 2] >> 4;
        ASSERT_EQ(got, want) << name_of(code) << ": pixel " << x << ", " << y;
      }
  }
}

}  // namespace
