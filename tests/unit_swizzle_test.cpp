// The swizzles against the unswizzles, both ways round, in every build of
// the vector code, and against the per-pixel layouts they are defined by.
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "fixture/archive_writer.h"
#include "pixel/pixel.h"
#include "pixel/vector_code.h"
#include "tests/support/guard_pages.h"
#include "tests/support/vector_codes.h"

namespace {

using Bytes = std::vector<uint8_t>;
using fixture::random_bytes;
using Transform = int (*)(VectorCode, std::span<const uint8_t>, std::span<uint8_t>, uint32_t, uint32_t);

struct Sides {
  uint32_t w, h;
};

// swiz(unswiz(x)) == x and unswiz(swiz(y)) == y for random x and y, with the
// source and destination fenced against a faulting page.
void expect_inverses(VectorCode code, Transform swiz, Transform unswiz, Sides s, uint64_t bits) {
  const size_t total = size_t{s.w} * s.h * bits / 8;
  const Bytes y = random_bytes(total, s.w * 7 + s.h);
  Fenced stored(total, true), back(total, false);
  ASSERT_EQ(swiz(code, y, {stored.data(), total}, s.w, s.h), 0) << name_of(code) << " " << s.w << " x " << s.h;
  ASSERT_EQ(unswiz(code, {stored.data(), total}, {back.data(), total}, s.w, s.h), 0);
  ASSERT_EQ(back.bytes(), y) << name_of(code) << " " << s.w << " x " << s.h << ": unswiz(swiz(y))";

  const Bytes x = random_bytes(total, s.w + s.h * 7);
  Bytes linear(total), again(total);
  ASSERT_EQ(unswiz(code, x, linear, s.w, s.h), 0);
  ASSERT_EQ(swiz(code, linear, again, s.w, s.h), 0);
  ASSERT_EQ(again, x) << name_of(code) << " " << s.w << " x " << s.h << ": swiz(unswiz(x))";
}

// Every side at which the walk accepts an 8-bit tile and the unswizzle is a
// permutation: square, 256 or more, multiples of 8 (the two builds split at
// multiples of 16). Other sides are tested for their result, not a sample.
// The C library's word on AVX2 is the compiler's own check's.
TEST(VectorCode, AVX2IsChosenWhereverTheProcessorAndSystemRunIt) {
#if defined(__x86_64__) || defined(__i386__)
  EXPECT_EQ(best_vector_code() == VectorCode::Avx2, __builtin_cpu_supports("avx2") != 0);
#else
  EXPECT_EQ(best_vector_code(), VectorCode::Plain);
#endif
}

TEST(Swiz8b, UndoesUnswiz8bAtEverySideTheWalkAccepts) {
  std::vector<uint32_t> sides;
  for (uint32_t side = 256; side <= 1024; side += 8) sides.push_back(side);
  sides.insert(sides.end(), {1536, 2048, 2056});
  for (const VectorCode code : vector_codes())
    for (uint32_t side : sides) expect_inverses(code, swiz_8b_using, unswiz_8b_using, {side, side}, 8);
  // Not square: one band of blocks, and more rows than columns.
  for (const VectorCode code : vector_codes())
    for (Sides s : {Sides{8, 8}, Sides{16, 8}, Sides{8, 64}, Sides{1024, 512}, Sides{264, 1032}})
      expect_inverses(code, swiz_8b_using, unswiz_8b_using, s, 8);
}

// The walk takes 4-bit tiles of 256 × 256 only; the other sides cover the
// band kernel at other widths and the way through scratch memory (widths
// that are multiples of 16 but not of 64).
TEST(Swiz4b, UndoesUnswiz4b) {
  const Sides sides[] = {{256, 256}, {128, 128}, {512, 256}, {384, 128}, {64, 128},
                         {16, 128},  {48, 256},  {80, 128},  {144, 384}, {1040, 128}};
  for (const VectorCode code : vector_codes())
    for (Sides s : sides) expect_inverses(code, swiz_4b_using, unswiz_4b_using, s, 4);
}

// The fixture's archives put every pixel where the console's layout keeps
// it; with the swizzles behind them they must stay byte for byte the same.
TEST(Swizzles, PutEveryPixelWhereTheLayoutKeepsIt) {
  for (uint32_t side : {256u, 512u, 1024u}) {
    const Bytes linear = random_bytes(size_t{side} * side, side);
    const Bytes stored = fixture::swizzle_8b(linear, side, side);
    for (uint32_t y = 0; y < side; ++y)
      for (uint32_t x = 0; x < side; ++x)
        ASSERT_EQ(stored[psmt8_source_byte(x, y, side)], linear[size_t{y} * side + x])
            << side << ": " << x << ", " << y;
  }
  for (Sides s : {Sides{256, 256}, Sides{384, 128}}) {
    const Bytes linear = random_bytes(size_t{s.w} * s.h / 2, s.w);
    const Bytes stored = fixture::swizzle_4b(linear, s.w, s.h);
    for (uint32_t y = 0; y < s.h; ++y)
      for (uint32_t x = 0; x < s.w; ++x) {
        const uint8_t byte = linear[(size_t{y} * s.w + x) / 2];
        const int pixel = x % 2 ? byte & 0x0F : byte >> 4;
        const uint64_t nibble = psmt4_source_nibble(x, y, s.w);
        const int kept = nibble % 2 ? stored[nibble / 2] >> 4 : stored[nibble / 2] & 0x0F;
        ASSERT_EQ(kept, pixel) << s.w << " x " << s.h << ": " << x << ", " << y;
      }
  }
}

// In one buffer, the destination before or after the source and less than
// a band apart (so that bands are copied aside), or far apart.
TEST(Swizzles, OverlappingBuffersGiveTheSameResult) {
  struct Case {
    Transform swiz;
    Sides s;
    uint64_t bits;
    size_t src_at, dst_at;
  };
  const Case cases[] = {
      {swiz_8b_using, {256, 256}, 8, 0, 100},    {swiz_8b_using, {256, 256}, 8, 1312, 0},
      {swiz_8b_using, {512, 512}, 8, 0, 600000}, {swiz_4b_using, {256, 256}, 4, 0, 32},
      {swiz_4b_using, {256, 256}, 4, 320, 0},    {swiz_4b_using, {48, 128}, 4, 0, 7},
      {swiz_4b_using, {48, 128}, 4, 7, 0},
  };
  for (const VectorCode code : vector_codes()) {
    for (const Case& c : cases) {
      const size_t total = size_t{c.s.w} * c.s.h * c.bits / 8;
      Bytes buffer = random_bytes(std::max(c.src_at, c.dst_at) + total, static_cast<uint32_t>(c.src_at + c.dst_at));
      const Bytes src(buffer.begin() + c.src_at, buffer.begin() + c.src_at + total);
      Bytes separate(total);
      ASSERT_EQ(c.swiz(code, src, separate, c.s.w, c.s.h), 0);
      const std::span<uint8_t> whole(buffer);
      ASSERT_EQ(c.swiz(code, whole.subspan(c.src_at, total), whole.subspan(c.dst_at, total), c.s.w, c.s.h), 0);
      EXPECT_EQ(Bytes(buffer.begin() + c.dst_at, buffer.begin() + c.dst_at + total), separate)
          << name_of(code) << " " << c.s.w << " x " << c.s.h << ", source at " << c.src_at << ", destination at "
          << c.dst_at;
    }
  }
}

// Sides without an inverse, sides that do not fit the spans, missing
// buffers: -501 and nothing written. A scratch image that cannot exist:
// -503, also before a byte is written.
TEST(Swizzles, RefusalsWriteNothing) {
  using Swizzle = int (*)(std::span<const uint8_t>, std::span<uint8_t>, uint32_t, uint32_t);
  struct Case {
    Swizzle f;
    uint32_t w, h;
    size_t src, dst;  // bytes the spans claim (0: no buffer)
    int code;
  };
  constexpr size_t kMuch = 300 * 300;
  const Case cases[] = {
      {swiz_8b, 0, 256, kMuch, kMuch, -501},
      {swiz_8b, 256, 256, 0, kMuch, -501},
      {swiz_8b, 256, 256, kMuch, 0, -501},
      {swiz_8b, 260, 260, kMuch, kMuch, -501},  // not a multiple of 8: unswiz_8b loses bytes
      {swiz_8b, 256, 252, kMuch, kMuch, -501},
      {swiz_8b, 256, 256, 65535, 65536, -501},
      {swiz_8b, 256, 256, 65536, 65535, -501},
      {swiz_4b, 1, 1, kMuch, kMuch, -501},  // no whole byte
      {swiz_4b, 256, 64, kMuch, kMuch, -501},
      {swiz_4b, 24, 128, kMuch, kMuch, -501},
      {swiz_4b, 256, 256, 32767, 32768, -501},
      {swiz_4b, 256, 256, 32768, 32767, -501},
      {swiz_4b, 256, 256, 0, kMuch, -501},
  };
  const Bytes src = random_bytes(kMuch, 3);
  for (const Case& c : cases) {
    Bytes dst(kMuch, 0xEE);
    const std::span<const uint8_t> from = c.src ? std::span(src).first(c.src) : std::span<const uint8_t>{};
    const std::span<uint8_t> to = c.dst ? std::span(dst).first(c.dst) : std::span<uint8_t>{};
    EXPECT_EQ(c.f(from, to, c.w, c.h), c.code) << c.w << " x " << c.h << ", " << c.src << " and " << c.dst;
    EXPECT_EQ(dst, Bytes(kMuch, 0xEE));
  }
  // A 4-bit width that goes through scratch memory, sides far beyond any
  // memory: the spans claim them, the routine must fail before touching them.
  Bytes small(64, 0xEE);
  const uint32_t w = 0xFFFFFFF0, h = 0xFFFFFF80;
  const auto claimed = static_cast<size_t>(uint64_t{w} * h / 2);
  EXPECT_EQ(swiz_4b({src.data(), claimed}, {small.data(), claimed}, w, h), -503);
  EXPECT_EQ(small, Bytes(64, 0xEE));
}

}  // namespace
