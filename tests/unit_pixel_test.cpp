#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <random>
#include <span>
#include <stdexcept>
#include <vector>

#include "fixture/archive_writer.h"
#include "pixel/pixel.h"
#include "tests/support/guard_pages.h"

namespace {

using Bytes = std::vector<uint8_t>;
using fixture::random_bytes;

using Unswizzle = int (*)(std::span<const uint8_t>, std::span<uint8_t>, uint32_t, uint32_t);

// Source bytes and destination bytes of an unswizzle of w × h, both fenced on
// the given side. Returns the destination.
Bytes run_fenced(Unswizzle f, const Bytes& src, size_t dst_len, uint32_t w, uint32_t h, bool fence_after,
                 uint8_t dst_fill) {
  Fenced s(src.size(), fence_after), d(dst_len, fence_after);
  s.assign(src);
  d.fill(dst_fill);
  EXPECT_EQ(f({s.data(), src.size()}, {d.data(), dst_len}, w, h), 0) << w << " x " << h;
  return d.bytes();
}

constexpr int64_t kZero = -1;

// For every destination byte of unswiz_8b, the source byte it takes, or kZero
// when it is 0 whatever the source holds. Each run encodes one byte of
// (source index + 1), so that 0 in every run means "nothing was copied here".
std::vector<int64_t> byte_sources_8b(uint32_t w, uint32_t h, bool fence_after = true) {
  const size_t total = size_t{w} * h;
  std::vector<int64_t> from(total, 0);
  for (int digit = 0; digit < 3; ++digit) {
    Bytes src(total);
    for (size_t k = 0; k < total; ++k) src[k] = static_cast<uint8_t>((k + 1) >> (8 * digit));
    const Bytes dst = run_fenced(unswiz_8b, src, total, w, h, fence_after, 0xEE);
    for (size_t k = 0; k < total; ++k) from[k] |= int64_t{dst[k]} << (8 * digit);
  }
  for (auto& v : from) v -= 1;  // 0 becomes kZero
  return from;
}

// Nibble numbering: nibble 2b is the low nibble of byte b, 2b + 1 its high one.
int64_t low(int64_t byte) { return 2 * byte; }
int64_t high(int64_t byte) { return 2 * byte + 1; }

// For every pixel (y × w + x) of unswiz_4b's result, the source nibble it
// takes, or kZero. Five runs of four bits each encode (nibble index + 1).
std::vector<int64_t> nibble_sources_4b(uint32_t w, uint32_t h, bool fence_after = true) {
  const size_t total = size_t{w} * h / 2;
  std::vector<int64_t> from(2 * total, 0);
  for (int digit = 0; digit < 5; ++digit) {
    Bytes src(total);
    auto code = [&](size_t nibble) { return ((nibble + 1) >> (4 * digit)) & 0x0F; };
    for (size_t b = 0; b < total; ++b) src[b] = static_cast<uint8_t>((code(2 * b + 1) << 4) | code(2 * b));
    const Bytes dst = run_fenced(unswiz_4b, src, total, w, h, fence_after, 0xEE);
    for (size_t p = 0; p < 2 * total; ++p) {
      const int v = p % 2 == 0 ? dst[p / 2] >> 4 : dst[p / 2] & 0x0F;  // even pixel in the high nibble
      from[p] |= int64_t{v} << (4 * digit);
    }
  }
  for (auto& v : from) v -= 1;
  return from;
}

// Every source element lands exactly once.
void expect_bijection(const std::vector<int64_t>& from) {
  std::vector<uint8_t> seen(from.size(), 0);
  for (size_t k = 0; k < from.size(); ++k) {
    ASSERT_GE(from[k], 0) << "element " << k << " left out";
    ASSERT_LT(from[k], static_cast<int64_t>(from.size())) << "element " << k;
    ASSERT_EQ(seen[from[k]]++, 0) << "source element " << from[k] << " lands twice";
  }
}

// A span over `at` that claims `bytes` bytes, for sizes no test can hold:
// the routines must refuse them, or fail to get scratch memory, before they
// read or write a byte (the buffer behind is small and checked untouched).
std::span<uint8_t> claimed_span(uint8_t* at, uint64_t bytes) { return {at, static_cast<size_t>(bytes)}; }
std::span<const uint8_t> claimed_span(const uint8_t* at, uint64_t bytes) { return {at, static_cast<size_t>(bytes)}; }

// ---------------------------------------------------------------- palettes

TEST(Palette, C16to24WidensEachChannelByAShift) {
  struct Case {
    uint16_t colour;
    std::array<uint8_t, 3> bgr;
  };
  const Case cases[] = {
      {0x7FFF, {248, 248, 248}},
      {0x001F, {0, 0, 248}},
      {0x8000, {0, 0, 0}},
      {0x03E0, {0, 248, 0}},
      {0x7C00, {248, 0, 0}},
      {0xFFFF, {248, 248, 248}},
      {0x1234, {4 << 3, 17 << 3, 20 << 3}},  // blue 00100, green 10001, red 10100
  };
  for (const Case& c : cases) {
    uint8_t out[4] = {1, 2, 3, 0xA5};
    ASSERT_EQ(c16to24(c.colour, out), 0);
    EXPECT_EQ(out[0], c.bgr[0]) << std::hex << c.colour;
    EXPECT_EQ(out[1], c.bgr[1]) << std::hex << c.colour;
    EXPECT_EQ(out[2], c.bgr[2]) << std::hex << c.colour;
    EXPECT_EQ(out[3], 0xA5) << "only three bytes are written";
  }
}

TEST(Palette, ConvertersGiveBmpEntries) {
  // Two little-endian 5:5:5 colours: pure red, pure blue.
  const uint8_t c16[] = {0x1F, 0x00, 0x00, 0x7C};
  uint8_t out16[12];
  std::memset(out16, 0xAA, sizeof out16);
  ASSERT_EQ(clut16_cnv(c16, out16, 2), 0);
  const uint8_t want16[12] = {0, 0, 248, 0, 248, 0, 0, 0, 0xAA, 0xAA, 0xAA, 0xAA};
  EXPECT_EQ(Bytes(out16, out16 + 12), Bytes(want16, want16 + 12));

  const uint8_t c32[] = {10, 20, 30, 40, 1, 2, 3, 0xFF};
  uint8_t out32[12];
  std::memset(out32, 0xAA, sizeof out32);
  ASSERT_EQ(clut32_cnv(c32, out32, 2), 0);
  const uint8_t want32[12] = {30, 20, 10, 0, 3, 2, 1, 0, 0xAA, 0xAA, 0xAA, 0xAA};
  EXPECT_EQ(Bytes(out32, out32 + 12), Bytes(want32, want32 + 12));

  uint8_t bgr[4] = {0, 0, 0, 0x5A};
  ASSERT_EQ(rgb2bgr(c32, bgr), 0);
  EXPECT_EQ(Bytes(bgr, bgr + 4), (Bytes{30, 20, 10, 0x5A}));
}

TEST(Palette, UnswizClutSwapsTheMiddleQuartersOfEachBlock) {
  Bytes pal(1024);
  for (int e = 0; e < 256; ++e) {
    const uint8_t entry[4] = {static_cast<uint8_t>(e), static_cast<uint8_t>(255 - e), static_cast<uint8_t>(e ^ 0xA5),
                              static_cast<uint8_t>(e * 7)};
    std::memcpy(&pal[4 * e], entry, 4);
  }
  Bytes once = pal;
  ASSERT_EQ(unswiz_clut(once), 0);
  auto entry = [](const Bytes& p, int e) { return Bytes(p.begin() + 4 * e, p.begin() + 4 * e + 4); };
  EXPECT_EQ(entry(once, 8), entry(pal, 16));
  EXPECT_EQ(entry(once, 16), entry(pal, 8));
  EXPECT_EQ(entry(once, 40), entry(pal, 48));
  for (int e = 0; e < 256; ++e) {
    const int p = e % 32;
    const int was = p >= 8 && p < 16 ? e + 8 : p >= 16 && p < 24 ? e - 8 : e;
    EXPECT_EQ(entry(once, e), entry(pal, was)) << "entry " << e;
  }
  Bytes twice = once;
  ASSERT_EQ(unswiz_clut(twice), 0);
  EXPECT_EQ(twice, pal);
}

TEST(Palette, MissingBuffersOrNoColoursGive501AndWriteNothing) {
  const uint8_t in[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  uint8_t out[8];
  std::memset(out, 0xCC, sizeof out);
  EXPECT_EQ(c16to24(0x7FFF, nullptr), -501);
  EXPECT_EQ(rgb2bgr(nullptr, out), -501);
  EXPECT_EQ(rgb2bgr(in, nullptr), -501);
  for (auto cnv : {clut16_cnv, clut32_cnv}) {
    EXPECT_EQ(cnv(std::span(in), std::span(out), 0), -501);
    EXPECT_EQ(cnv({}, std::span(out), 1), -501);
    EXPECT_EQ(cnv(std::span(in), {}, 1), -501);
  }
  EXPECT_EQ(Bytes(out, out + 8), Bytes(8, 0xCC));
}

TEST(Palette, Clut32AlphaKeepsTheStoredAlphaReorderedLikeTheColours) {
  const uint8_t c32[] = {10, 20, 30, 40, 1, 2, 3, 0xFF};
  uint8_t alpha[3] = {0xAA, 0xAA, 0xAA};
  ASSERT_EQ(clut32_alpha(std::span(c32), std::span(alpha), 2), 0);
  EXPECT_EQ(Bytes(alpha, alpha + 3), (Bytes{40, 0xFF, 0xAA}));

  // The alpha of entry e, reordered, stays beside the colours of entry e.
  const Bytes stored = random_bytes(1024, 12);
  Bytes colours(1024), alphas(256);
  ASSERT_EQ(clut32_cnv(stored, colours, 256), 0);
  ASSERT_EQ(clut32_alpha(stored, alphas, 256), 0);
  Bytes marked = colours;  // each entry's unused fourth byte holding its alpha
  for (size_t e = 0; e < 256; ++e) marked[4 * e + 3] = alphas[e];
  ASSERT_EQ(unswiz_clut(marked), 0);
  ASSERT_EQ(unswiz_clut_alpha(alphas), 0);
  for (size_t e = 0; e < 256; ++e) EXPECT_EQ(alphas[e], marked[4 * e + 3]) << "entry " << e;
  EXPECT_EQ(alphas[8], stored[4 * 16 + 3]);
  EXPECT_EQ(alphas[16], stored[4 * 8 + 3]);
}

using Conversion = int (*)(std::span<const uint8_t>, std::span<uint8_t>, uint32_t);

TEST(Palette, ConversionsRefuseCountsTheSpansDoNotHold) {
  struct Case {
    const char* name;
    Conversion f;
    size_t src, out;
    uint32_t n;
  };
  const Case cases[] = {
      {"clut16_cnv", clut16_cnv, 511, 1024, 256},     {"clut16_cnv", clut16_cnv, 512, 1023, 256},
      {"clut16_cnv", clut16_cnv, 31, 64, 16},         {"clut16_cnv", clut16_cnv, 2, 4, 0xFFFFFFFF},
      {"clut32_cnv", clut32_cnv, 1023, 1024, 256},    {"clut32_cnv", clut32_cnv, 1024, 1023, 256},
      {"clut32_cnv", clut32_cnv, 4, 4, 0x40000001},   {"clut32_alpha", clut32_alpha, 1023, 256, 256},
      {"clut32_alpha", clut32_alpha, 1024, 255, 256}, {"clut32_alpha", clut32_alpha, 4, 1, 2},
  };
  const Bytes src = random_bytes(1024, 5);
  for (const Case& c : cases) {
    Bytes out(1024, 0xCC);
    EXPECT_EQ(c.f(std::span(src).first(c.src), std::span(out).first(c.out), c.n), -501)
        << c.name << ": " << c.n << " entries, " << c.src << " and " << c.out << " bytes";
    EXPECT_EQ(out, Bytes(1024, 0xCC)) << c.name;
  }
}

TEST(Palette, ReorderingsRefuseShortPalettes) {
  using Reordering = int (*)(std::span<uint8_t>);
  struct Case {
    const char* name;
    Reordering f;
    size_t bytes;
  };
  const Case cases[] = {
      {"unswiz_clut", unswiz_clut, 1023},
      {"unswiz_clut", unswiz_clut, 0},
      {"unswiz_clut_alpha", unswiz_clut_alpha, 255},
      {"unswiz_clut_alpha", unswiz_clut_alpha, 0},
  };
  for (const Case& c : cases) {
    Bytes palette = random_bytes(1024, 6);
    const Bytes before = palette;
    EXPECT_EQ(c.f(std::span(palette).first(c.bytes)), -501) << c.name << ", " << c.bytes << " bytes";
    EXPECT_EQ(palette, before) << c.name;
  }
}

// ---------------------------------------------------------------- unswiz_8b

TEST(Unswiz8b, BytePositionsFor256) {
  const auto from = byte_sources_8b(256, 256);
  struct Pos {
    size_t dst;
    int64_t src;
  };
  const Pos figures[] = {
      {0, 0},
      {1, 4},
      {2, 8},
      {3, 12},
      {4, 16},
      {5, 20},
      {6, 24},
      {7, 28},
      {8, 2},
      {16, 32},
      {128, 256},
      {256, 512},
      {512, 17},
      {1024, 1040},
      {65535, 65535},
      // Pass figures seen through the whole routine: scratch byte 20 takes
      // source byte 1 and sits in chunk 1 of band 0 (destination 512 + 4);
      // scratch byte 1025 takes source byte 1044 and stays in place.
      {516, 1},
      {1025, 1044},
  };
  for (const Pos& p : figures) EXPECT_EQ(from[p.dst], p.src) << "destination byte " << p.dst;
}

class Unswiz8bSize : public ::testing::TestWithParam<std::pair<uint32_t, uint32_t>> {};

TEST_P(Unswiz8bSize, IsAPermutationAndUndoesTheSwizzle) {
  const auto [w, h] = GetParam();
  expect_bijection(byte_sources_8b(w, h));
  const Bytes linear = random_bytes(size_t{w} * h, w + h);
  const Bytes stored = fixture::swizzle_8b(linear, w, h);
  Bytes out(linear.size());
  ASSERT_EQ(unswiz_8b(stored, out, w, h), 0);
  EXPECT_EQ(out, linear);
}

INSTANTIATE_TEST_SUITE_P(TileSizes, Unswiz8bSize,
                         ::testing::Values(std::pair{256u, 256u}, std::pair{512u, 512u}, std::pair{1024u, 512u}));

// Sides that are not multiples of 8. Figures worked out by hand from the two
// passes: destination bytes the passes leave out are zero, reads past the
// source are not made, a later chunk write wins.
TEST(Unswiz8b, SidesNotMultipleOf8StayInsideAndZeroTheRest) {
  struct Case {
    uint32_t w, h;
    std::vector<std::pair<size_t, int64_t>> figures;
  };
  const Case cases[] = {
      // 260: 65 chunks per band; chunk 64 lands on chunk 1's place (512), no
      // chunk on bytes 1024-1039; rows 256-259 come from unwritten scratch.
      {260,
       260,
       {{0, 0},
        {1, 4},
        {512, 1024},
        {513, 1028},
        {1024, kZero},
        {1039, kZero},
        {1040, 1025},
        {66560, kZero},
        {67599, kZero}}},
      // 257: 64 chunks per band leave bytes 1024-1027 of each band; the last
      // group of a block reads into the next block; row 256 is zero.
      {257,
       257,
       {{0, 0}, {512, 17}, {1024, kZero}, {1027, kZero}, {1028, 1024}, {2048, 2064}, {65792, kZero}, {66048, kZero}}},
      // One block of 257 × 8: that same group would read past the source.
      {257, 8, {{0, 0}, {512, 17}, {1028, 1024}, {2048, kZero}, {2049, kZero}, {2055, kZero}}},
  };
  for (const Case& c : cases) {
    for (bool fence_after : {true, false}) {
      const auto from = byte_sources_8b(c.w, c.h, fence_after);
      for (const auto& [dst, src] : c.figures)
        EXPECT_EQ(from[dst], src) << c.w << " x " << c.h << ", destination byte " << dst;
    }
    // Same source, other destination contents and fence side: same result.
    const Bytes src = random_bytes(size_t{c.w} * c.h, c.w);
    EXPECT_EQ(run_fenced(unswiz_8b, src, src.size(), c.w, c.h, true, 0x00),
              run_fenced(unswiz_8b, src, src.size(), c.w, c.h, false, 0xFF));
  }
}

// ---------------------------------------------------------------- unswiz_4b

TEST(Unswiz4b, NibblePositionsFor256) {
  const auto from = nibble_sources_4b(256, 256);
  struct Pos {
    uint32_t x, y;
    int64_t src;
  };
  const Pos figures[] = {
      {0, 0, low(0)},
      {1, 0, low(4)},
      {2, 0, low(8)},
      {8, 0, low(1)},
      {16, 0, low(2)},
      {32, 0, low(4096)},
      {0, 1, low(512)},
      {0, 4, low(1040)},
      {0, 128, low(16384)},
      {0, 2, high(16)},
      {0, 3, high(528)},
      {1, 2, high(20)},
      // Step 1 trades the sources: row 6 is built from t[0] and t[4] of the
      // step (scratch 512, 516 <- source 1024, 1028).
      {0, 6, high(1024)},
      {1, 6, high(1028)},
      // Pass 2, i = 5: P = 9, Q = 25.
      {10, 0, low(9)},
      {11, 0, low(13)},
      {10, 2, high(25)},
      {11, 2, high(29)},
      // Pass 1, i = 1: source 256-287 to scratch 128-159 (read at i = 64).
      {128, 0, low(256)},
      {129, 0, low(260)},
      {128, 2, high(272)},
      // Pass 1, i = 64: source 32-63 to scratch 2048 (step 4, rows 16-19).
      {0, 16, low(32)},
      {0, 18, high(48)},
  };
  for (const Pos& p : figures) EXPECT_EQ(from[p.y * 256 + p.x], p.src) << "pixel " << p.x << ", " << p.y;
}

class Unswiz4bSize : public ::testing::TestWithParam<std::pair<uint32_t, uint32_t>> {};

TEST_P(Unswiz4bSize, IsAPermutationOfNibblesAndUndoesTheSwizzle) {
  const auto [w, h] = GetParam();
  expect_bijection(nibble_sources_4b(w, h));
  const Bytes linear = random_bytes(size_t{w} * h / 2, w * 3 + h);
  const Bytes stored = fixture::swizzle_4b(linear, w, h);
  Bytes out(linear.size());
  ASSERT_EQ(unswiz_4b(stored, out, w, h), 0);
  EXPECT_EQ(out, linear);
}

INSTANTIATE_TEST_SUITE_P(Sizes, Unswiz4bSize,
                         ::testing::Values(std::pair{256u, 256u}, std::pair{512u, 256u}, std::pair{128u, 128u}));

TEST(Unswiz4b, WidthsBelow16GiveZerosAndStayInside) {
  for (auto [w, h] : {std::pair{8u, 8u}, std::pair{2u, 1u}, std::pair{12u, 4u}, std::pair{15u, 130u}}) {
    const Bytes src = random_bytes(size_t{w} * h / 2, w * h);
    for (bool fence_after : {true, false})
      EXPECT_EQ(run_fenced(unswiz_4b, src, src.size(), w, h, fence_after, 0xEE), Bytes(src.size(), 0))
          << w << " x " << h;
  }
}

TEST(Unswiz4b, OtherSizesStayInsideTheBuffers) {
  // 20 × 128: one band; in the last step (rows 124-127) the reads for i = 17
  // would fall past the scratch, so d[17] (row 125, pixels 14 and 15) and
  // d[37] (row 127, pixels 14 and 15) stay zero. 16 × 64: no whole band, so
  // pass 1 copies nothing. 17 × 256: odd width.
  struct Case {
    uint32_t w, h;
    std::vector<std::pair<size_t, int64_t>> figures;  // pixel (y × w + x), source nibble
  };
  const Case cases[] = {
      {20,
       128,
       {{0, low(0)},
        {1, low(4)},
        {125 * 20 + 14, kZero},
        {125 * 20 + 15, kZero},
        {127 * 20 + 14, kZero},
        {127 * 20 + 15, kZero}}},
      {16, 64, {{0, kZero}, {16 * 64 - 1, kZero}}},
      {17, 256, {}},
  };
  for (const Case& c : cases) {
    for (bool fence_after : {true, false}) {
      const auto from = nibble_sources_4b(c.w, c.h, fence_after);
      for (const auto& [pixel, src] : c.figures)
        EXPECT_EQ(from[pixel], src) << c.w << " x " << c.h << ", pixel " << pixel;
    }
    const Bytes src = random_bytes(size_t{c.w} * c.h / 2, c.w);
    EXPECT_EQ(run_fenced(unswiz_4b, src, src.size(), c.w, c.h, true, 0x00),
              run_fenced(unswiz_4b, src, src.size(), c.w, c.h, false, 0xFF));
  }
}

// ------------------------------------------------------- both unswizzles

// The archive walk decodes an archive's first tile into the buffer's start
// while its pixels lie 128 + 160 + palette bytes further on.
struct OverlapCase {
  Unswizzle f;
  uint32_t side;
  size_t clut_len;
  size_t total;
};
std::ostream& operator<<(std::ostream& os, const OverlapCase& c) {
  return os << (c.f == unswiz_8b ? "8-bit " : "4-bit ") << c.side << ", palette " << c.clut_len;
}

class UnswizOverlap : public ::testing::TestWithParam<OverlapCase> {};

TEST_P(UnswizOverlap, SameResultAsSeparateBuffers) {
  const OverlapCase& c = GetParam();
  const size_t offset = 128 + 160 + c.clut_len;
  Bytes archive = random_bytes(offset + c.total, static_cast<uint32_t>(c.total + c.clut_len));
  const Bytes pixels(archive.begin() + offset, archive.end());
  Bytes separate(c.total);
  ASSERT_EQ(c.f(pixels, separate, c.side, c.side), 0);

  const std::span<uint8_t> whole(archive);
  ASSERT_EQ(c.f(whole.subspan(offset), whole.first(c.total), c.side, c.side), 0);
  EXPECT_EQ(Bytes(archive.begin(), archive.begin() + c.total), separate);
}

INSTANTIATE_TEST_SUITE_P(ArchiveLayouts, UnswizOverlap,
                         ::testing::Values(OverlapCase{unswiz_8b, 256, 1024, 256 * 256},
                                           OverlapCase{unswiz_8b, 512, 512, 512 * 512},
                                           OverlapCase{unswiz_8b, 512, 1024, 512 * 512},
                                           OverlapCase{unswiz_4b, 256, 32, 256 * 128}));

TEST(Unswiz, BadArgumentsAndNoScratchWriteNothing) {
  struct Case {
    uint32_t w, h;
    bool src, dst;
    int code;
  };
  const Case cases[] = {
      {0, 256, true, true, -501},
      {256, 0, true, true, -501},
      {256, 256, false, true, -501},
      {256, 256, true, false, -501},
      {0, 0, false, false, -501},
      // Far more scratch than can exist.
      {0xFFFFFFFF, 0xFFFFFFFF, true, true, -503},
  };
  const Bytes src = random_bytes(64, 1);
  for (Unswizzle f : {unswiz_8b, unswiz_4b}) {
    for (const Case& c : cases) {
      Bytes dst(64, 0xEE);
      // The spans claim the whole tile: the scratch must fail before any byte is touched.
      const uint64_t claimed = uint64_t{c.w} * c.h;
      EXPECT_EQ(f(c.src ? claimed_span(src.data(), claimed) : std::span<const uint8_t>{},
                  c.dst ? claimed_span(dst.data(), claimed) : std::span<uint8_t>{}, c.w, c.h),
                c.code)
          << c.w << " x " << c.h;
      EXPECT_EQ(dst, Bytes(64, 0xEE));
    }
  }
  // 4 bits: a 1 × 1 image holds no whole byte.
  Bytes dst(4, 0xEE);
  EXPECT_EQ(unswiz_4b(src, dst, 1, 1), -501);
  EXPECT_EQ(dst, Bytes(4, 0xEE));
}

TEST(Unswiz, SidesThatDoNotFitTheSpansGive501AndWriteNothing) {
  struct Case {
    Unswizzle f;
    uint32_t w, h;
    size_t src, dst;
  };
  const Case cases[] = {
      {unswiz_8b, 256, 256, 65535, 65536},
      {unswiz_8b, 256, 256, 65536, 65535},
      {unswiz_8b, 257, 257, 257 * 257 - 1, 257 * 257},  // the passes as they are
      {unswiz_8b, 257, 257, 257 * 257, 257 * 257 - 1},
      {unswiz_8b, 0xFFFFFFFF, 0xFFFFFFFF, 64, 64},  // refused before any scratch is asked for
      {unswiz_4b, 256, 256, 32767, 32768},
      {unswiz_4b, 256, 256, 32768, 32767},
      {unswiz_4b, 15, 3, 21, 22},
      {unswiz_4b, 0xFFFFFFFF, 0xFFFFFFFF, 64, 64},
  };
  const Bytes src = random_bytes(257 * 257, 2);
  for (const Case& c : cases) {
    Bytes dst(257 * 257, 0xEE);
    EXPECT_EQ(c.f(std::span(src).first(c.src), std::span(dst).first(c.dst), c.w, c.h), -501)
        << (c.f == unswiz_8b ? "8-bit " : "4-bit ") << c.w << " x " << c.h << ", " << c.src << " and " << c.dst;
    EXPECT_EQ(dst, Bytes(257 * 257, 0xEE));
  }
}

// ---------------------------------------------------------------- tile2rect

struct MosaicCase {
  uint32_t cols, rows, tile_w, tile_h;
  uint16_t bpp;
};
std::ostream& operator<<(std::ostream& os, const MosaicCase& c) {
  return os << c.cols << " x " << c.rows << " tiles of " << c.tile_w << " x " << c.tile_h << " at " << c.bpp;
}

class Mosaic : public ::testing::TestWithParam<MosaicCase> {};

// Byte bx of row y of the joined image is byte bx mod line of row y mod
// tile_h of tile (y / tile_h) × cols + bx / line.
TEST_P(Mosaic, TilesLandSideBySide) {
  const MosaicCase& c = GetParam();
  const size_t line = size_t{c.tile_w} * c.bpp / 8, tile = line * c.tile_h;
  const size_t total = tile * c.cols * c.rows;
  const Bytes src = random_bytes(total, c.cols * 100 + c.rows);
  Bytes expected(total);
  const size_t row_bytes = line * c.cols;
  for (size_t y = 0; y < size_t{c.rows} * c.tile_h; ++y)
    for (size_t bx = 0; bx < row_bytes; ++bx)
      expected[y * row_bytes + bx] =
          src[((y / c.tile_h) * c.cols + bx / line) * tile + (y % c.tile_h) * line + bx % line];

  Bytes dst(total, 0xEE);
  ASSERT_EQ(tile2rect(src, dst, c.cols, c.rows, c.tile_w, c.tile_h, c.bpp), 0);
  EXPECT_EQ(dst, expected) << "separate buffers";
  Bytes same = src;
  ASSERT_EQ(tile2rect(same, same, c.cols, c.rows, c.tile_w, c.tile_h, c.bpp), 0);
  EXPECT_EQ(same, expected) << "one buffer";
}

INSTANTIATE_TEST_SUITE_P(Layouts, Mosaic,
                         ::testing::Values(MosaicCase{2, 1, 512, 512, 8}, MosaicCase{3, 4, 256, 256, 8},
                                           MosaicCase{4, 3, 256, 256, 8}, MosaicCase{3, 1, 256, 256, 8},
                                           MosaicCase{2, 1, 256, 256, 4},  // line 128 bytes
                                           MosaicCase{3, 2, 5, 3, 8}, MosaicCase{2, 3, 6, 4, 4}));

TEST(Mosaic, BadArgumentsAndNoScratch) {
  struct Case {
    uint32_t cols, rows, tile_w, tile_h;
    uint16_t bpp;
    bool src, dst;
    int code;
  };
  const Case cases[] = {
      {0, 1, 4, 4, 8, true, true, -501},
      {1, 0, 4, 4, 8, true, true, -501},
      {1, 1, 1, 4, 4, true, true, -501},  // half a byte per line
      {1, 1, 4, 4, 8, false, true, -501},
      {1, 1, 4, 4, 8, true, false, -501},
      // 2^64 × 2^32 bytes and more: no such total.
      {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 8, true, true, -501},
      // 2^62 bytes (0 in 32 bits): a count, not an error, but no scratch for it.
      {1u << 20, 1u << 20, 1u << 11, 1u << 11, 8, true, true, -503},
  };
  for (const Case& c : cases) {
    Bytes buf(64, 0xEE);
    // The spans claim every tile's bytes: refusals and the failed scratch come before any byte is touched.
    const uint64_t claimed = uint64_t{c.tile_w} * c.bpp / 8 * c.tile_h * c.cols * c.rows;
    const std::span<uint8_t> p = claimed_span(buf.data(), claimed);
    EXPECT_EQ(tile2rect(c.src ? p : std::span<uint8_t>{}, c.dst ? p : std::span<uint8_t>{}, c.cols, c.rows, c.tile_w,
                        c.tile_h, c.bpp),
              c.code)
        << c.cols << " x " << c.rows << " tiles of " << c.tile_w << " x " << c.tile_h;
    EXPECT_EQ(buf, Bytes(64, 0xEE));
  }
}

TEST(Mosaic, SidesThatDoNotFitTheSpansGive501AndWriteNothing) {
  struct Case {
    uint32_t cols, rows, tile_w, tile_h;
    uint16_t bpp;
    size_t src, dst;
    bool same;  // one span as source and destination (src bytes)
  };
  const Case cases[] = {
      {2, 1, 16, 16, 8, 511, 512, false},
      {2, 1, 16, 16, 8, 512, 511, false},
      {2, 1, 16, 16, 8, 511, 511, true},
      {2, 1, 16, 16, 4, 255, 256, false},
      {3, 2, 5, 3, 24, 269, 270, false},
      {1u << 20, 1u << 20, 1u << 11, 1u << 11, 8, 512, 512, true},  // refused before any scratch
  };
  for (const Case& c : cases) {
    Bytes buf = random_bytes(1024, 3);
    const Bytes before = buf;
    const std::span<uint8_t> src = std::span(buf).first(c.src);
    const std::span<uint8_t> dst = c.same ? src : std::span(buf).subspan(512, c.dst);
    EXPECT_EQ(tile2rect(src, dst, c.cols, c.rows, c.tile_w, c.tile_h, c.bpp), -501)
        << c.cols << " x " << c.rows << " tiles of " << c.tile_w << " x " << c.tile_h << " at " << c.bpp << ", "
        << c.src << " and " << c.dst;
    EXPECT_EQ(buf, before);
  }
}

// ---------------------------------------------------------------- cutimage

struct CropCase {
  uint32_t src_w, src_h, cut_w, cut_h, x, y;
  uint16_t bpp;
};
std::ostream& operator<<(std::ostream& os, const CropCase& c) {
  return os << c.cut_w << " x " << c.cut_h << " at " << c.x << ", " << c.y << " of " << c.src_w << " x " << c.src_h
            << " at " << c.bpp;
}

class Crop : public ::testing::TestWithParam<CropCase> {};

TEST_P(Crop, CopiesTheRectangle) {
  const CropCase& c = GetParam();
  const size_t px = c.bpp / 8, total = size_t{c.src_w} * c.src_h * px, out_row = size_t{c.cut_w} * px;
  const Bytes src = random_bytes(total, c.x + c.y + c.bpp);
  Bytes expected;
  for (size_t i = 0; i < c.cut_h; ++i) {
    const auto row = src.begin() + ((c.y + i) * c.src_w + c.x) * px;
    expected.insert(expected.end(), row, row + out_row);
  }

  Bytes dst(expected.size() + 16, 0xEE);
  ASSERT_EQ(cutimage(src, dst, c.src_w, c.src_h, c.cut_w, c.cut_h, c.x, c.y, c.bpp), 0);
  EXPECT_EQ(Bytes(dst.begin(), dst.begin() + expected.size()), expected);
  EXPECT_EQ(Bytes(dst.begin() + expected.size(), dst.end()), Bytes(16, 0xEE)) << "written past the cut";

  Bytes same = src;
  ASSERT_EQ(cutimage(same, same, c.src_w, c.src_h, c.cut_w, c.cut_h, c.x, c.y, c.bpp), 0);
  EXPECT_EQ(Bytes(same.begin(), same.begin() + expected.size()), expected) << "one buffer";
}

INSTANTIATE_TEST_SUITE_P(Rectangles, Crop,
                         ::testing::Values(CropCase{1024, 512, 640, 480, 0, 0, 8},
                                           CropCase{1024, 512, 640, 480, 384, 32, 8},  // touches both far edges
                                           CropCase{7, 5, 3, 2, 4, 3, 24}, CropCase{9, 4, 4, 2, 5, 1, 16},
                                           CropCase{640, 480, 640, 480, 0, 0, 8}));

TEST(Crop, OutOfBoundsAndBadArgumentsWriteNothing) {
  struct Case {
    uint32_t src_w, src_h, cut_w, cut_h, x, y;
    uint16_t bpp;
    bool src, dst;
    int code;
  };
  const Case cases[] = {
      {1024, 512, 640, 480, 385, 0, 8, true, true, -501},         // one column more than the source
      {1024, 512, 640, 480, 0, 33, 8, true, true, -501},          // one row more
      {1024, 512, 640, 480, 0xFFFFFE00, 0, 8, true, true, -501},  // 640 + x wraps to 128 in 32 bits
      {1024, 512, 640, 480, 0, 0xFFFFFE20, 8, true, true, -501},  // 480 + y wraps to 0
      {1024, 512, 640, 480, 0, 0, 4, true, true, -501},           // no whole bytes per pixel
      {0, 0, 0, 0, 0, 0, 8, true, true, -501},
      {1024, 512, 640, 480, 0, 0, 8, false, true, -501},
      {1024, 512, 640, 480, 0, 0, 8, true, false, -501},
  };
  const Bytes src = random_bytes(1024 * 512, 9);
  for (const Case& c : cases) {
    Bytes dst(640 * 480, 0xEE);
    EXPECT_EQ(cutimage(c.src ? std::span<const uint8_t>(src) : std::span<const uint8_t>{},
                       c.dst ? std::span<uint8_t>(dst) : std::span<uint8_t>{}, c.src_w, c.src_h, c.cut_w, c.cut_h, c.x,
                       c.y, c.bpp),
              c.code)
        << "x " << c.x << " y " << c.y << " bpp " << c.bpp;
    EXPECT_TRUE(std::all_of(dst.begin(), dst.end(), [](uint8_t b) { return b == 0xEE; }));
  }
  // In one buffer a source of 2^62 bytes (0 in 32 bits) needs a scratch copy
  // that cannot be had.
  Bytes buf(16, 0xEE);
  const std::span<uint8_t> claimed = claimed_span(buf.data(), uint64_t{1} << 62);
  EXPECT_EQ(cutimage(claimed, claimed, 1u << 31, 1u << 31, 1, 1, 0, 0, 8), -503);
  EXPECT_EQ(buf, Bytes(16, 0xEE));
}

TEST(Crop, SidesThatDoNotFitTheSpansGive501AndWriteNothing) {
  struct Case {
    uint32_t src_w, src_h, cut_w, cut_h, x, y;
    uint16_t bpp;
    size_t src, dst;
    bool same;
  };
  const Case cases[] = {
      {16, 8, 8, 4, 8, 4, 8, 127, 32, false},  // source one byte short
      {16, 8, 8, 4, 8, 4, 8, 128, 31, false},  // cut one byte short
      {16, 8, 8, 4, 8, 4, 8, 127, 0, true},
      {4, 2, 2, 2, 2, 0, 24, 23, 12, false},
      {4, 2, 2, 2, 2, 0, 24, 24, 11, false},
      {1u << 31, 1u << 31, 1, 1, 0, 0, 8, 512, 0, true},  // refused before any scratch
  };
  for (const Case& c : cases) {
    Bytes buf = random_bytes(1024, 4);
    const Bytes before = buf;
    const std::span<uint8_t> src = std::span(buf).first(c.src);
    const std::span<uint8_t> dst = c.same ? src : std::span(buf).subspan(512, c.dst);
    EXPECT_EQ(cutimage(src, dst, c.src_w, c.src_h, c.cut_w, c.cut_h, c.x, c.y, c.bpp), -501)
        << c.cut_w << " x " << c.cut_h << " of " << c.src_w << " x " << c.src_h << " at " << c.bpp << ", " << c.src
        << " and " << c.dst;
    EXPECT_EQ(buf, before);
  }
}

}  // namespace
