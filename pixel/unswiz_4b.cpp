#include "pixel/bytes16.h"
#include "pixel/pixel.h"
#include "pixel/scratch.h"

// Two passes through a scratch image: 32-byte chunks shuffled inside bands of
// 64 × width bytes (pass 1), then nibbles gathered four output rows at a time
// (pass 2). With a width that is a multiple of 16 and a height that is a
// multiple of 128 the passes fuse: each band of the result depends on the
// same band of the source alone, and pass 2 reads each scratch chunk, which
// is one source chunk, as a whole. Other sizes take the passes as they are,
// clipped to the buffers.

namespace {

constexpr uint8_t kB4[16] = {16, 24, 0, 8, 17, 25, 1, 9, 18, 26, 2, 10, 19, 27, 3, 11};

// Pass 1: 32-byte chunks shuffled inside bands of 64 × width bytes.
void shuffle_chunks(const uint8_t* src, uint8_t* scratch, uint64_t width, uint64_t total) {
  const uint64_t band = 64 * width, q4 = width / 4, q16 = width / 16;
  if (q4 == 0 || q16 == 0) return;
  for (uint64_t start = 0, b = 0; b < total / band; ++b, start += band) {
    for (uint64_t i = 0; i < 2 * width; ++i) {
      const uint64_t m = i % q4, g = i / q4;
      const uint64_t from = start + (m * 8 + g) * 32;
      const uint64_t to = start + (m / q16 + (m % q16) * 4 + g * q4) * 32;
      copy_clipped(src, from, total, scratch, to, total, 32);
    }
  }
}

// Pass 2: gathers nibbles, four output rows (2 × width bytes) per step.
void gather_nibbles(const uint8_t* scratch, uint8_t* dst, uint64_t width, uint64_t height, uint64_t total) {
  const uint64_t step = 2 * width;
  for (uint64_t r = 0; r < height / 4; ++r) {
    const uint64_t at = r * step;
    const uint8_t* t = scratch + at;
    uint8_t* d = dst + at;
    for (uint64_t i = 0; i < width; ++i) {
      const uint64_t c = i % 16, base = (i / 16) * 32;
      const uint64_t p = base + (i % 4) * 8 + c / 4;
      const uint64_t q = base + (kB4[c] & 0x1F);
      const uint64_t a = (r % 2 == 0) ? p : q;
      const uint64_t z = (r % 2 == 0) ? q : p;
      if (at + a + 4 < total && at + i < total) d[i] = static_cast<uint8_t>(((t[a] & 0x0F) << 4) | (t[a + 4] & 0x0F));
      if (at + z + 4 < total && at + width + i < total)
        d[width + i] = static_cast<uint8_t>((t[z] & 0xF0) | (t[z + 4] >> 4));
    }
  }
}

int unswizzle_any_size(const uint8_t* src, uint8_t* dst, uint32_t width, uint32_t height, uint64_t total) {
  // Whatever the passes leave out is zero: pass 1 fills the scratch only for
  // widths that are multiples of 16 and heights that are multiples of 128,
  // pass 2 every destination byte only when the height is a multiple of 4.
  const bool width_aligned = width % 16 == 0;
  Scratch scratch = make_scratch(total, !(width_aligned && height % 128 == 0));
  if (!scratch) return -503;
  shuffle_chunks(src, scratch.get(), width, total);
  // The source has been read in full: only now may the destination change.
  if (!(width_aligned && height % 4 == 0)) std::memset(dst, 0, total);
  gather_nibbles(scratch.get(), dst, width, height, total);
  return 0;
}

struct Runs {
  Bytes16 low_nibbles, high_nibbles;  // 16 bytes of the step's first two rows, of its last two
};

// Each 4-byte quarter with its two 2-byte halves swapped.
Bytes16 swap_halves_of_quarters(Bytes16 v) {
  return __builtin_shufflevector(v, v, 2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13);
}

// Pass 2 on one 32-byte scratch group x, y. For output byte c the table
// reads group bytes P = 8 (c mod 4) + c / 4 and P + 4, and Q = P + 16 modulo
// 32 and Q + 4; two rounds of interleaving line up P and P + 4 for all 16
// bytes at once. Q's bytes are P's with the halves of each quarter swapped.
// Even steps build the first two rows from P's low nibbles and the last two
// from Q's high nibbles; odd steps the other way round.
Runs gather_group(Bytes16 x, Bytes16 y, bool odd_step) {
  const Bytes16 xy0 = zip_low(x, y), xy1 = zip_high(x, y);
  const Bytes16 p = zip_low(xy0, xy1), p4 = zip_high(xy0, xy1);
  const Bytes16 low = (p << 4) | (p4 & 0x0F), high = (p & 0xF0) | (p4 >> 4);
  if (odd_step) return {swap_halves_of_quarters(low), high};
  return {low, swap_halves_of_quarters(high)};
}

// Both passes on one band of 128 rows. Scratch chunk s of the band, with
// s = g × width / 4 + r4 × width / 16 + k, comes from source chunk m × 8 + g
// (m from the chunk's place in the scratch) and is group k of step 4g + r4.
void unswizzle_band(const uint8_t* from, uint8_t* to, uint64_t width) {
  const uint64_t q16 = width / 16, step = 2 * width;
  for (uint64_t g = 0; g < 8; ++g) {
    for (uint64_t r4 = 0; r4 < 4; ++r4) {
      uint8_t* rows = to + (4 * g + r4) * step;
      for (uint64_t k = 0; k < q16; ++k) {
        const uint64_t place = r4 * q16 + k;
        const uint64_t m = (place % 4) * q16 + place / 4;
        const uint8_t* chunk = from + (m * 8 + g) * 32;
        const Runs runs = gather_group(load16(chunk), load16(chunk + 16), r4 % 2 == 1);
        store16(rows + 16 * k, runs.low_nibbles);
        store16(rows + width + 16 * k, runs.high_nibbles);
      }
    }
  }
}

}  // namespace

int unswiz_4b(const uint8_t* src, uint8_t* dst, uint32_t width, uint32_t height) {
  const uint64_t total = uint64_t{width} * height / 2;
  if (total == 0 || !src || !dst) return -501;
  if (width % 16 != 0 || height % 128 != 0) return unswizzle_any_size(src, dst, width, height, total);
  const uint64_t band = 64 * uint64_t{width};
  return by_bands(src, dst, band, total / band,
                  [width](uint64_t, const uint8_t* from, uint8_t* to) { unswizzle_band(from, to, width); });
}
