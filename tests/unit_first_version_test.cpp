// The transforms and the BMP writer as first written, plain loops that follow
// the passes step by step, kept here so that the faster versions in pixel/
// and bmp/ can be checked against them: same bytes, same results, on random
// inputs and on many sizes, including the odd ones a disc can hold.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "archive/load.h"
#include "fixture/archive_writer.h"
#include "output/output.h"
#include "pixel/pixel.h"
#include "pixel/vector_code.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vector_codes.h"

namespace {

using Bytes = std::vector<uint8_t>;

namespace first_version {

using Scratch = std::unique_ptr<uint8_t[]>;

// The array is left uninitialised unless zeroed is set, so a caller may skip the fill only when
// its passes write each byte they later read. Failure comes back as null, not as an exception, and
// the transforms turn it into -503. The size test matters where size_t is narrower than 64 bits,
// since the cast would otherwise cut the count.
Scratch make_scratch(uint64_t bytes, bool zeroed) {
  if (bytes > SIZE_MAX) return nullptr;
  Scratch s(new (std::nothrow) uint8_t[static_cast<size_t>(bytes)]);
  if (s && zeroed) std::memset(s.get(), 0, static_cast<size_t>(bytes));
  return s;
}

// Copies len bytes in one go when both ranges fit. Otherwise it goes byte by byte and drops those
// that fall outside either buffer, whose places in the destination keep what they held. With
// src_at 28, len 16 and src_size 36, bytes 0 to 7 of the run are copied and 8 to 15 are dropped.
void copy_clipped(const uint8_t* from, uint64_t src_at, uint64_t src_size, uint8_t* to, uint64_t dst_at,
                  uint64_t dst_size, uint64_t len) {
  if (src_at + len <= src_size && dst_at + len <= dst_size) {
    std::memcpy(to + dst_at, from + src_at, len);
    return;
  }
  for (uint64_t t = 0; t < len; ++t)
    if (src_at + t < src_size && dst_at + t < dst_size) to[dst_at + t] = from[src_at + t];
}

// Compares half-open ranges as integers, because ordering pointers into unrelated buffers has no
// specified result in C++. Ranges that merely touch do not overlap: a at 100 with 10 bytes and b
// at 110 gives 110 < 110, which is false.
bool overlaps(const void* a, uint64_t a_len, const void* b, uint64_t b_len) {
  const auto pa = reinterpret_cast<uintptr_t>(a), pb = reinterpret_cast<uintptr_t>(b);
  return pa < pb + b_len && pb < pa + a_len;
}

// Entry j is the offset, within a 32-byte group of the source, of the byte that goes to place j.
// The offsets 0 to 31 each occur once, so a whole group is rearranged without loss.
constexpr uint8_t kB8[32] = {0,  4,  8,  12, 16, 20, 24, 28, 2,  6,  10, 14, 18, 22, 26, 30,
                             17, 21, 25, 29, 1,  5,  9,  13, 19, 23, 27, 31, 3,  7,  11, 15};

// Works in two passes: the first rearranges bytes inside 32-byte groups into scratch, the second
// moves 16-byte chunks of scratch to their rows in dst. Since src is read in full before dst is
// touched, the two may overlap. Answers 0, -501 for an empty picture or null pointer, or -503 when
// scratch cannot be had.
int unswiz_8b(const uint8_t* src, uint8_t* dst, uint32_t width, uint32_t height) {
  const uint64_t total = uint64_t{width} * height;
  if (total == 0 || !src || !dst) return -501;
  // Both passes fill their buffers completely only when both sides are multiples of 8; otherwise
  // scratch and dst must start as zeros. At width 12 the second pass has 3 chunks and odd_base 1,
  // so chunks 1 and 2 both land on place 1 and place 2 gets nothing.
  const bool every_byte_written = width % 8 == 0 && height % 8 == 0;
  Scratch scratch = make_scratch(total, !every_byte_written);
  if (!scratch) return -503;
  const uint64_t block = uint64_t{width} * 8, half = uint64_t{width} * 4;
  for (uint64_t start = 0, b = 0; b < height / 8; ++b, start += block) {
    for (uint64_t i = 0; i < block; ++i) {
      const uint64_t j = i % 32;
      // The second half of each 8-row block reads its groups turned by 16 bytes. At width 8 a
      // block is 64 bytes and half is 32, so i = 32 gives j = 0, offset 16 and a read from byte
      // 48.
      const uint64_t offset = i < half ? kB8[j] : (kB8[j] + 16u) % 32u;
      const uint64_t from = start + (i - j) + offset;
      // When the block size is no multiple of 32, the last group can reach past the source. At 1 x
      // 8 the total is 8, and i = 2 would read byte 8, so that scratch byte stays zero.
      if (from < total) scratch[start + i] = src[from];
    }
  }
  if (!every_byte_written) std::memset(dst, 0, total);
  const uint64_t band = uint64_t{width} * 4, chunks = width / 4, odd_base = width / 8;
  for (uint64_t start = 0, r = 0; r < height / 4; ++r, start += band) {
    for (uint64_t c = 0; c < chunks; ++c) {
      // Even chunks fill the first half of the four-row band and odd chunks the second. At width
      // 16, odd_base is 2 and chunks 0, 1, 2, 3 go to places 0, 2, 1, 3, so chunk 1 starts at byte
      // 32, the third row.
      const uint64_t pos = c / 2 + (c % 2 ? odd_base : 0);
      copy_clipped(scratch.get(), start + c * 16, total, dst, start + pos * 16, total, 16);
    }
  }
  return 0;
}

// Source offsets for the 16 columns of a group, used for q below. The largest is 27, so the
// partner byte 4 further on is still inside the 32-byte group.
constexpr uint8_t kB4[16] = {16, 24, 0, 8, 17, 25, 1, 9, 18, 26, 2, 10, 19, 27, 3, 11};

// The first pass moves 32-byte blocks within bands of 128 rows, from src into scratch; the second
// builds each output byte from two nibbles of scratch, four rows at a time. The byte total is
// rounded down, so 1 x 1 comes to 0 bytes and answers -501.
int unswiz_4b(const uint8_t* src, uint8_t* dst, uint32_t width, uint32_t height) {
  const uint64_t total = uint64_t{width} * height / 2;
  if (total == 0 || !src || !dst) return -501;
  const bool width_aligned = width % 16 == 0;
  // Scratch may start unfilled only if the block pass writes all of it. At width 40, q4 is 10 and
  // q16 is 2: blocks 1 and 8 both go to place 4 and nothing goes to place 9. Rows beyond the last
  // whole band of 128 are not written either.
  Scratch scratch = make_scratch(total, !(width_aligned && height % 128 == 0));
  if (!scratch) return -503;
  const uint64_t band = 64 * uint64_t{width}, q4 = width / 4, q16 = width / 16;
  // Both values are divisors below, so widths under 16 skip the pass. Scratch is then all zeros,
  // and so is the picture, with 0 still answered; a height under 128 ends the same way because
  // there are no whole bands.
  if (q4 != 0 && q16 != 0) {
    for (uint64_t start = 0, b = 0; b < total / band; ++b, start += band) {
      for (uint64_t i = 0; i < 2 * uint64_t{width}; ++i) {
        // At width 16, q4 is 4 and q16 is 1. Block i = 5 has m = 1 and g = 1, so it is read from
        // (8 + 1) * 32 = 288 and written to (1 + 0 + 4) * 32 = 160.
        const uint64_t m = i % q4, g = i / q4;
        const uint64_t from = start + (m * 8 + g) * 32;
        const uint64_t to = start + (m / q16 + (m % q16) * 4 + g * q4) * 32;
        copy_clipped(src, from, total, scratch.get(), to, total, 32);
      }
    }
  }
  if (!(width_aligned && height % 4 == 0)) std::memset(dst, 0, total);
  const uint64_t step = 2 * uint64_t{width};
  for (uint64_t r = 0; r < height / 4; ++r) {
    const uint64_t at = r * step;
    const uint8_t* t = scratch.get() + at;
    uint8_t* d = dst + at;
    for (uint64_t i = 0; i < width; ++i) {
      const uint64_t c = i % 16, base = (i / 16) * 32;
      // p and q are the two byte positions that column i can draw on, and they change roles with
      // each group of four rows. For i = 5, p is 8 + 1 = 9 and q is 25: in group 0 the low nibbles
      // come from bytes 9 and 13, the high ones from 25 and 29.
      const uint64_t p = base + (i % 4) * 8 + c / 4;
      const uint64_t q = base + (kB4[c] & 0x1F);
      const uint64_t a = (r % 2 == 0) ? p : q;
      const uint64_t z = (r % 2 == 0) ? q : p;
      // The low nibbles make the first width bytes of the group, which are its first two rows, and
      // the high nibbles make the other two. The test on a + 4 covers the nearer read as well. It
      // can fail only when the width is no multiple of 16, and the byte then keeps the zero put
      // there by the memset.
      if (at + a + 4 < total && at + i < total) d[i] = static_cast<uint8_t>(((t[a] & 0x0F) << 4) | (t[a + 4] & 0x0F));
      if (at + z + 4 < total && at + width + i < total)
        d[width + i] = static_cast<uint8_t>((t[z] & 0xF0) | (t[z + 4] >> 4));
    }
  }
  return 0;
}

// Answers true when the product fits in 64 bits. The factors are taken by value, so out may be the
// same variable as one of them, which tile2rect uses to build up its total.
bool multiply(uint64_t a, uint64_t b, uint64_t& out) { return !__builtin_mul_overflow(a, b, &out); }

// Gives back src itself when the buffers are apart, else a private copy, because memcpy between
// overlapping ranges is undefined and earlier writes would spoil later reads. The caller owns the
// copy and must keep it alive as long as the pointer is used. Both callers rule out a null src
// first, so null here means that the allocation failed.
const uint8_t* readable_source(const uint8_t* src, uint64_t src_len, const uint8_t* dst, uint64_t dst_len,
                               Scratch& copy) {
  if (!overlaps(src, src_len, dst, dst_len)) return src;
  copy = make_scratch(src_len, false);
  if (!copy) return nullptr;
  std::memcpy(copy.get(), src, src_len);
  return copy.get();
}

// Reads the source straight through, one tile line at a time, and computes where each line goes in
// the joined picture. Tiles of one mosaic row follow each other in the source, left to right.
int tile2rect(const uint8_t* src, uint8_t* dst, uint32_t cols, uint32_t rows, uint32_t tile_w, uint32_t tile_h,
              uint16_t bpp) {
  // Part bytes are dropped: a tile 20 pixels wide at 1 bit has lines of 2 bytes, and its last 4
  // pixels are not counted.
  const uint64_t line = uint64_t{tile_w} * bpp / 8;
  uint64_t total = 0;
  if (!multiply(line, tile_h, total) || !multiply(total, cols, total) || !multiply(total, rows, total)) return -501;
  if (total == 0 || !src || !dst) return -501;
  Scratch copy;
  const uint8_t* from = readable_source(src, total, dst, total, copy);
  if (!from) return -503;
  const uint64_t lines_per_row = uint64_t{cols} * tile_h;
  // The division is valid because rows = 0 would have made total 0, which has already been
  // refused.
  const uint64_t row_bytes = total / rows;
  for (uint64_t r = 0; r < rows; ++r) {
    uint8_t* row = dst + r * row_bytes;
    // Source line j is line j % tile_h of tile j / tile_h. With 3 columns of tiles 5 bytes wide
    // and 3 high, j = 1 goes to slot 1 * 3 + 0 = 3, byte 15, the start of the second output row.
    for (uint64_t j = 0; j < lines_per_row; ++j, from += line)
      std::memcpy(row + line * ((j % tile_h) * cols + j / tile_h), from, line);
  }
  return 0;
}

// Copies a rectangle row by row into a packed output with no gap between rows. An empty cut
// answers 0 and writes nothing, provided the source itself is not empty.
int cutimage(const uint8_t* src, uint8_t* dst, uint32_t src_w, uint32_t src_h, uint32_t cut_w, uint32_t cut_h,
             uint32_t x, uint32_t y, uint16_t bpp) {
  // Depths under 8 bits give 0 here, which makes total 0 and so answers -501.
  const uint64_t px = static_cast<uint8_t>(bpp / 8);
  // The sums are made in 64 bits, so a large x or y cannot wrap round and pass. This bound also
  // keeps the cut no larger than the source.
  if (uint64_t{cut_w} + x > src_w || uint64_t{cut_h} + y > src_h) return -501;
  uint64_t total = 0;
  if (!multiply(uint64_t{src_w} * src_h, px, total) || total == 0 || !src || !dst) return -501;
  const uint64_t out_row = uint64_t{cut_w} * px;
  Scratch copy;
  const uint8_t* from = readable_source(src, total, dst, out_row * cut_h, copy);
  if (!from) return -503;
  // For a 9-pixel-wide source at 16 bits, src_row is 18. A cut at x = 5, y = 1 therefore starts at
  // byte 18 + 10 = 28.
  const uint64_t src_row = uint64_t{src_w} * px;
  for (uint64_t i = 0; i < cut_h; ++i)
    std::memcpy(dst + i * out_row, from + (y + i) * src_row + uint64_t{x} * px, out_row);
  return 0;
}

// Puts bits 10 to 14 first and the low five bits last, and ignores bit 15. Each five-bit value is
// only shifted, so 31 becomes 248 and not 255.
int c16to24(uint16_t colour, uint8_t* out) {
  out[0] = static_cast<uint8_t>(((colour >> 10) & 0x1F) << 3);
  out[1] = static_cast<uint8_t>(((colour >> 5) & 0x1F) << 3);
  out[2] = static_cast<uint8_t>((colour & 0x1F) << 3);
  return 0;
}

// Reads 2 bytes an entry, low byte first, and writes 4. c16to24 fills just three of them, so the
// fourth is cleared here.
int clut16_cnv(const uint8_t* src, uint8_t* out, uint32_t n) {
  if (n == 0 || !src || !out) return -501;
  for (uint32_t i = 0; i < n; ++i) {
    c16to24(static_cast<uint16_t>(src[2 * i] | (src[2 * i + 1] << 8)), out + 4 * i);
    out[4 * i + 3] = 0;
  }
  return 0;
}

int clut32_cnv(const uint8_t* src, uint8_t* out, uint32_t n) {
  if (n == 0 || !src || !out) return -501;
  for (uint32_t i = 0; i < n; ++i) {
    // All three values are read before any is written, so the conversion also works in place. The
    // fourth source byte is not carried over.
    const uint8_t r = src[4 * i], g = src[4 * i + 1], b = src[4 * i + 2];
    out[4 * i] = b;
    out[4 * i + 1] = g;
    out[4 * i + 2] = r;
    out[4 * i + 3] = 0;
  }
  return 0;
}

// Swaps the second and third 32 bytes of each 128-byte block and leaves the outer two quarters
// alone. It needs 1024 writable bytes, and running it twice restores the original.
int unswiz_clut(uint8_t* palette) {
  for (int block = 0; block < 8; ++block) {
    uint8_t* b = palette + block * 128;
    uint8_t held[32];
    std::memcpy(held, b + 32, 32);
    std::memcpy(b + 32, b + 64, 32);
    std::memcpy(b + 64, held, 32);
  }
  return 0;
}

// Writes the low byte first whatever the host's byte order, and ignores bits above 15. put_u32
// relies on that when it passes its whole value for the lower half.
void put_u16(uint8_t* at, uint32_t v) {
  at[0] = static_cast<uint8_t>(v);
  at[1] = static_cast<uint8_t>(v >> 8);
}
void put_u32(uint8_t* at, uint32_t v) {
  put_u16(at, v);
  put_u16(at + 2, v >> 16);
}

// The file bytes bmp_out writes, or the refusal it answers.
int bmp_file(const uint8_t* palette, const uint8_t* pixels, uint32_t width, uint32_t height, uint16_t bpp,
             Bytes& file) {
  if (bpp != 24 && bpp != 8 && bpp != 4 && bpp != 1) return -501;
  if ((bpp < 16 && !palette) || !pixels || width * height == 0) return -501;
  const uint64_t bits = uint64_t{width} * bpp;
  const uint64_t row_bytes = (bits + 7) / 8;
  // A BMP row is padded to a multiple of 4 bytes. Width 5 at 8 bits has 40 bits, so the stride is
  // 4 + 4 = 8 for 5 bytes of pixels, leaving 3 bytes of fill.
  const uint64_t stride = bits % 32 != 0 ? (bits / 32) * 4 + 4 : bits / 8;
  const uint32_t palette_bytes = bpp < 16 ? (1u << bpp) * 4 : 0;
  const uint64_t image_bytes = stride * height;
  const uint64_t file_bytes = 54 + palette_bytes + image_bytes;
  // The size is compared in 64 bits, before it is narrowed for the 32-bit header field. Width and
  // height are signed in that header, hence their lower limit.
  if (file_bytes > 0xFFFFFFFFu || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu) return -501;
  uint8_t h[54] = {};
  put_u16(h + 0, 0x4D42);
  put_u32(h + 2, static_cast<uint32_t>(file_bytes));
  put_u32(h + 10, 54 + palette_bytes);
  put_u32(h + 14, 40);
  put_u32(h + 18, width);
  put_u32(h + 22, height);
  put_u16(h + 26, 1);
  put_u16(h + 28, bpp);
  put_u32(h + 34, static_cast<uint32_t>(image_bytes));
  file.assign(h, h + 54);
  if (palette_bytes) file.insert(file.end(), palette, palette + palette_bytes);
  // A positive height in the header means that the bottom row is stored first. The test comes
  // before the decrement, so the unsigned counter handles row 0 and then stops.
  for (uint64_t row = height; row-- > 0;) {
    file.insert(file.end(), pixels + row * row_bytes, pixels + (row + 1) * row_bytes);
    file.insert(file.end(), stride - row_bytes, 0);
  }
  return 0;
}

}  // namespace first_version

using fixture::random_bytes;

using Unswizzle = int (*)(const uint8_t*, uint8_t*, uint32_t, uint32_t);
using UnswizzleUsing = int (*)(VectorCode, std::span<const uint8_t>, std::span<uint8_t>, uint32_t, uint32_t);

struct UnswizzlePair {
  const char* name;
  UnswizzleUsing fast;
  Unswizzle first;
  uint64_t bits;  // per pixel
};
// The order matters: UnswizzlesAgreeOnSmallSides picks the 8-bit pair by index 0 and the 4-bit
// pair by index 1.
const UnswizzlePair kUnswizzles[] = {
    {"unswiz_8b", unswiz_8b_using, first_version::unswiz_8b, 8},
    {"unswiz_4b", unswiz_4b_using, first_version::unswiz_4b, 4},
};

struct Side {
  uint32_t w, h;
};

// Both versions on one random source of w × h, between separate buffers whose
// destinations start with different bytes.
void expect_same_separate(const UnswizzlePair& u, VectorCode code, Side s, uint32_t seed) {
  const size_t total = size_t{s.w} * s.h * u.bits / 8;
  const Bytes src = random_bytes(total, seed);
  // With unlike fills, a byte that one version sets and the other leaves alone shows up as a
  // difference.
  Bytes want(total, 0x5A), got(total, 0xA5);
  const int want_r = u.first(src.data(), want.data(), s.w, s.h);
  // A failed ASSERT leaves only this helper, so the calling loops go on to the remaining sizes.
  // Refusals are compared too: at 4 bits 1 x 1 has no whole byte, and both versions must answer
  // the same code.
  ASSERT_EQ(u.fast(code, src, got, s.w, s.h), want_r) << u.name << " " << name_of(code) << " " << s.w << " x " << s.h;
  if (want_r == 0) {
    ASSERT_EQ(got, want) << u.name << " " << name_of(code) << " " << s.w << " x " << s.h;
  }
}

std::vector<Side> small_sides(uint32_t max_w, std::initializer_list<uint32_t> heights) {
  std::vector<Side> sides;
  for (uint32_t w = 1; w <= max_w; ++w)
    for (uint32_t h : heights) sides.push_back({w, h});
  return sides;
}

TEST(FirstVersion, UnswizzlesAgreeOnSmallSides) {
  for (const VectorCode code : vector_codes()) {
    // These sides run through each remainder of 8 in both directions, so the partial groups,
    // chunks and blocks all occur.
    for (uint32_t h = 1; h <= 40; ++h)
      for (const Side s : small_sides(40, {h})) expect_same_separate(kUnswizzles[0], code, s, s.w * 100 + s.h);
    // 4 bits: whole bands need 128 rows, the nibble gather 4.
    for (const Side s : small_sides(136, {1, 2, 3, 4, 5, 8, 12, 64, 127, 128, 129, 132, 256}))
      expect_same_separate(kUnswizzles[1], code, s, s.w * 1000 + s.h);
  }
}

TEST(FirstVersion, UnswizzlesAgreeOnTileSides) {
  // Whole tiles stand beside sides that leave a rest. 264 is a multiple of 8 but not of 16, so it
  // fills the 8-bit picture completely while the 4-bit one needs its zero fill.
  const Side sides[] = {{256, 256}, {512, 512}, {1024, 1024}, {1024, 512}, {512, 1024}, {257, 257},
                        {260, 260}, {264, 264}, {255, 255},   {384, 384},  {256, 8},    {256, 4},
                        {8, 256},   {16, 128},  {32, 256},    {48, 384},   {272, 256},  {256, 130},
                        {256, 132}, {520, 520}, {1000, 1000}, {1032, 1032}};
  for (const VectorCode code : vector_codes())
    for (const UnswizzlePair& u : kUnswizzles)
      for (const Side s : sides) expect_same_separate(u, code, s, s.w + 7 * s.h + static_cast<uint32_t>(u.bits));
}

// One buffer holding destination and source, the source `distance` bytes
// after the destination (before it when negative), as the archive walk lays
// out a tile's pixels and its decoded image; the result must be that of
// separate buffers.
TEST(FirstVersion, UnswizzlesAgreeInOneBuffer) {
  struct Case {
    Side side;
    int64_t distance;
  };
  // Several distances sit on or beside the bands of a 256-wide picture, 1024 bytes at 8 bits and
  // 16384 at 4. At 65536 the two 8-bit ranges just touch.
  const Case cases[] = {
      {{256, 256}, 128 + 160 + 1024},
      {{256, 256}, 128 + 160 + 512},
      {{256, 256}, 0},
      {{256, 256}, 1},
      {{256, 256}, 1023},
      {{256, 256}, 1024},
      {{256, 256}, 1025},
      {{256, 256}, 4096},
      {{256, 256}, 16384},
      {{256, 256}, 65536},
      {{256, 256}, -1},
      {{256, 256}, -1312},
      {{256, 256}, -16384},
      {{512, 512}, 128 + 160 + 512},
      {{1024, 1024}, 800},
      {{1024, 1024}, 1312},
      {{1024, 1024}, 4095},
      {{1024, 1024}, -800},
      {{257, 257}, 1312},
      {{260, 260}, -33},
      {{256, 128}, 128 + 160 + 32},
      {{256, 128}, 16383},
      {{256, 128}, -16385},
      {{16, 128}, 5},
  };
  for (const VectorCode code : vector_codes()) {
    for (const UnswizzlePair& u : kUnswizzles) {
      for (const Case& c : cases) {
        const size_t total = size_t{c.side.w} * c.side.h * u.bits / 8;
        const size_t gap = static_cast<size_t>(c.distance < 0 ? -c.distance : c.distance);
        const Bytes src = random_bytes(total, static_cast<uint32_t>(total + gap));
        Bytes want(total);
        ASSERT_EQ(u.first(src.data(), want.data(), c.side.w, c.side.h), 0);

        // The buffer is the union of both ranges. For 260 x 260 at 8 bits and distance -33 it has
        // 67633 bytes, with the source at 0 and the destination at 33. The source is copied in
        // after the random fill, which would otherwise overwrite it.
        Bytes buffer = random_bytes(total + gap, 3);
        uint8_t* dst = buffer.data() + (c.distance < 0 ? gap : 0);
        uint8_t* in = buffer.data() + (c.distance < 0 ? 0 : gap);
        std::memcpy(in, src.data(), total);
        ASSERT_EQ(u.fast(code, {in, total}, {dst, total}, c.side.w, c.side.h), 0);
        EXPECT_EQ(Bytes(dst, dst + total), want)
            << u.name << " " << name_of(code) << " " << c.side.w << " x " << c.side.h << ", source at " << c.distance;
      }
    }
  }
}

struct MosaicCase {
  uint32_t cols, rows, tile_w, tile_h;
  uint16_t bpp;
};

TEST(FirstVersion, Tile2rectAgreesInOneBufferAndApart) {
  const MosaicCase cases[] = {
      {4, 3, 256, 256, 8}, {3, 4, 256, 256, 8},   {2, 1, 512, 512, 8}, {3, 1, 256, 256, 4}, {3, 4, 512, 512, 8},
      {1, 1, 256, 256, 8}, {3, 2, 5, 3, 8},       {2, 3, 6, 4, 4},     {7, 2, 3, 5, 24},    {3, 3, 257, 257, 8},
      {2, 2, 1, 9, 8},     {3, 1, 1024, 1024, 8}, {4, 4, 20, 3, 1},
  };
  for (const MosaicCase& c : cases) {
    // The division by 8 comes before the tile height, as in tile2rect. The 1-bit case gives 2 * 3
    // * 16 = 96 bytes, where multiplying first would give 120.
    const size_t total = size_t{c.tile_w} * c.bpp / 8 * c.tile_h * c.cols * c.rows;
    const Bytes src = random_bytes(total, c.cols * 31 + c.tile_w);
    Bytes want(total, 0x11), got(total, 0x22);
    ASSERT_EQ(first_version::tile2rect(src.data(), want.data(), c.cols, c.rows, c.tile_w, c.tile_h, c.bpp), 0);
    // The unqualified name finds the version from pixel/, since first_version is never opened with
    // a using directive.
    ASSERT_EQ(tile2rect(src, got, c.cols, c.rows, c.tile_w, c.tile_h, c.bpp), 0);
    EXPECT_EQ(got, want) << c.cols << " x " << c.rows << " of " << c.tile_w << ", apart";
    // The emission joins the tiles in the group buffer itself; a destination
    // just before or after the source is another overlap.
    for (int64_t distance : {int64_t{0}, int64_t{1}, int64_t{-1}, int64_t{4096}, -static_cast<int64_t>(total / 2)}) {
      const size_t gap = static_cast<size_t>(distance < 0 ? -distance : distance);
      Bytes buffer = random_bytes(total + gap, 5);
      uint8_t* dst = buffer.data() + (distance < 0 ? gap : 0);
      uint8_t* in = buffer.data() + (distance < 0 ? 0 : gap);
      std::memcpy(in, src.data(), total);
      ASSERT_EQ(tile2rect({in, total}, {dst, total}, c.cols, c.rows, c.tile_w, c.tile_h, c.bpp), 0);
      EXPECT_EQ(Bytes(dst, dst + total), want)
          << c.cols << " x " << c.rows << " of " << c.tile_w << ", source at " << distance;
    }
  }
}

TEST(FirstVersion, CutimageAgreesInOneBufferAndApart) {
  struct Case {
    uint32_t src_w, src_h, cut_w, cut_h, x, y;
    uint16_t bpp;
  };
  // Several cuts end exactly on the source's edge, such as 384 + 640 = 1024 and 32 + 480 = 512,
  // where one pixel more would be refused.
  const Case cases[] = {
      {1024, 512, 640, 480, 0, 0, 8}, {1024, 512, 640, 480, 384, 32, 8},
      {640, 480, 640, 480, 0, 0, 8},  {9, 4, 4, 2, 5, 1, 16},
      {7, 5, 3, 2, 4, 3, 24},         {1024, 1024, 1, 1, 1023, 1023, 8},
      {512, 3, 512, 1, 0, 2, 8},
  };
  for (const Case& c : cases) {
    const size_t px = c.bpp / 8, total = size_t{c.src_w} * c.src_h * px, out = size_t{c.cut_w} * c.cut_h * px;
    const Bytes src = random_bytes(total, c.src_w + c.x);
    Bytes want(out, 0x11), got(out, 0x22);
    ASSERT_EQ(first_version::cutimage(src.data(), want.data(), c.src_w, c.src_h, c.cut_w, c.cut_h, c.x, c.y, c.bpp), 0);
    ASSERT_EQ(cutimage(src, got, c.src_w, c.src_h, c.cut_w, c.cut_h, c.x, c.y, c.bpp), 0);
    EXPECT_EQ(got, want);
    for (int64_t distance : {int64_t{0}, int64_t{3}, int64_t{-3}}) {
      const size_t gap = static_cast<size_t>(distance < 0 ? -distance : distance);
      Bytes buffer = random_bytes(total + gap, 9);
      uint8_t* dst = buffer.data() + (distance < 0 ? gap : 0);
      uint8_t* in = buffer.data() + (distance < 0 ? 0 : gap);
      std::memcpy(in, src.data(), total);
      ASSERT_EQ(cutimage({in, total}, {dst, out}, c.src_w, c.src_h, c.cut_w, c.cut_h, c.x, c.y, c.bpp), 0);
      EXPECT_EQ(Bytes(dst, dst + out), want) << c.cut_w << " x " << c.cut_h << ", source at " << distance;
    }
  }
}

TEST(FirstVersion, PaletteConversionsAgree) {
  for (uint32_t n : {1u, 2u, 15u, 16u, 17u, 255u, 256u}) {
    const Bytes src = random_bytes(4 * n, n);
    // The 8 spare bytes are in the comparison, so a write past the last entry is caught.
    Bytes want(4 * n + 8, 0x77), got(4 * n + 8, 0x77);
    ASSERT_EQ(clut16_cnv(src, got, n), first_version::clut16_cnv(src.data(), want.data(), n));
    EXPECT_EQ(got, want) << "16-bit, " << n;
    ASSERT_EQ(clut32_cnv(src, got, n), first_version::clut32_cnv(src.data(), want.data(), n));
    EXPECT_EQ(got, want) << "32-bit, " << n;
  }
  Bytes want = random_bytes(1024, 4), got = want;
  first_version::unswiz_clut(want.data());
  unswiz_clut(got);
  EXPECT_EQ(got, want);
}

// Binary mode keeps line-end translation out of the bytes. A file that cannot be opened reads as
// empty, which never equals an expected file, as that has at least its 54-byte header.
Bytes read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Sizes around every row and chunk boundary: fill of 0 to 3 bytes, one row,
// and pictures larger than any write buffer.
TEST(FirstVersion, BmpWriterWritesTheSameFiles) {
  struct Case {
    uint32_t w, h;
    uint16_t bpp;
  };
  std::vector<Case> cases;
  for (uint16_t bpp : {1, 4, 8, 24})
    for (uint32_t w = 1; w <= 34; ++w) cases.push_back({w, w % 5 + 1, bpp});
  for (const Case c : {Case{1024, 768, 8}, Case{1024, 768, 4}, Case{640, 480, 8}, Case{514, 514, 8},
                       Case{2048, 1536, 8}, Case{1023, 1100, 8}, Case{3000, 700, 24}, Case{4099, 1, 8}})
    cases.push_back(c);

  // The directory is declared first because cwd is built from its path; destruction runs the other
  // way, so cwd goes before dir.
  const TempDir dir;
  const ScopedCwd cwd(dir.path());
  const Bytes palette = random_bytes(1024, 1);
  for (const Case& c : cases) {
    // Rows are packed to whole bytes without the fill, which is the layout bmp_file steps through
    // with row_bytes.
    const size_t bytes = (size_t{c.w} * c.bpp + 7) / 8 * c.h;
    const Bytes pixels = random_bytes(bytes, c.w * 10 + c.bpp);
    Bytes want;
    ASSERT_EQ(first_version::bmp_file(palette.data(), pixels.data(), c.w, c.h, c.bpp, want), 0);
    ConsoleCapture console;
    ASSERT_EQ(bmp_out("", "pic.bmp", palette, pixels, c.w, c.h, c.bpp), 0);
    EXPECT_EQ(console.text(), "done > pic.bmp\n");
    // The same name is used for each case, so a tail left over from a larger earlier picture would
    // fail here.
    ASSERT_EQ(read_file("pic.bmp"), want) << c.w << " x " << c.h << " at " << c.bpp;
  }
}

}  // namespace
