#include <algorithm>

#include "pixel/pixel.h"
#include "pixel/scratch.h"
#include "pixel/vector_code.h"
#include "pixel/vectors.h"
#include "report/report.h"

// Two passes through a scratch image: 32-byte chunks shuffled inside bands of
// 64 × width bytes (pass 1), then nibbles gathered four output rows at a time
// (pass 2). With a width that is a multiple of 64 and a height that is a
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

// Output bytes i and width + i of one step of pass 2 from the step's scratch
// bytes t; `inside` tells whether scratch byte k of the step and output byte
// k exist, for the steps that reach the end of the buffers.
template <class Inside>
void gather_byte(const uint8_t* t, uint8_t* d, uint64_t width, uint64_t i, bool odd_step, Inside inside) {
  const uint64_t c = i % 16, base = (i / 16) * 32;
  const uint64_t p = base + (i % 4) * 8 + c / 4;
  const uint64_t q = base + (kB4[c] & 0x1F);
  const uint64_t a = odd_step ? q : p;
  const uint64_t z = odd_step ? p : q;
  if (inside(a + 4) && inside(i)) d[i] = static_cast<uint8_t>(((t[a] & 0x0F) << 4) | (t[a + 4] & 0x0F));
  if (inside(z + 4) && inside(width + i)) d[width + i] = static_cast<uint8_t>((t[z] & 0xF0) | (t[z + 4] >> 4));
}

// Pass 2: gathers nibbles, four output rows (2 × width bytes) per step. A
// step whose reads, up to the end of its last 32-byte group, and writes lie
// inside the buffers needs no check per byte.
void gather_nibbles(const uint8_t* scratch, uint8_t* dst, uint64_t width, uint64_t height, uint64_t total) {
  const uint64_t step = 2 * width, reach = std::max(step, (width + 15) / 16 * 32);
  for (uint64_t r = 0; r < height / 4; ++r) {
    const uint64_t at = r * step;
    const uint8_t* t = scratch + at;
    uint8_t* d = dst + at;
    if (at + reach <= total) {
      for (uint64_t i = 0; i < width; ++i) gather_byte(t, d, width, i, r % 2 == 1, [](uint64_t) { return true; });
    } else {
      const auto inside = [&](uint64_t k) { return at + k < total; };
      for (uint64_t i = 0; i < width; ++i) gather_byte(t, d, width, i, r % 2 == 1, inside);
    }
  }
}

int unswizzle_any_size(const uint8_t* src, uint8_t* dst, uint32_t width, uint32_t height, uint64_t total) {
  // Whatever the passes leave out is zero: pass 1 fills the scratch only for
  // widths that are multiples of 16 and heights that are multiples of 128,
  // pass 2 every destination byte only when the height is a multiple of 4.
  const bool width_aligned = width % 16 == 0;
  Scratch scratch = make_scratch(total, !(width_aligned && height % 128 == 0));
  if (!scratch) return kNoMemory;
  shuffle_chunks(src, scratch.get(), width, total);
  // The source has been read in full: only now may the destination change.
  if (!(width_aligned && height % 4 == 0)) std::memset(dst, 0, total);
  gather_nibbles(scratch.get(), dst, width, height, total);
  return kOk;
}

template <class V>
struct Runs {
  V low_nibbles, high_nibbles;  // 16 bytes of the step's first two rows, of its last two (in each lane)
};

// Pass 2 on one 32-byte scratch group x, y (or two, one in each lane). For
// output byte c the table reads group bytes P = 8 (c mod 4) + c / 4 and
// P + 4, and Q = P + 16 modulo 32 and Q + 4; two rounds of interleaving line
// up P and P + 4 for all 16 bytes at once. Q's bytes are P's with the halves
// of each quarter swapped. Even steps build the first two rows from P's low
// nibbles and the last two from Q's high nibbles; odd steps the other way.
template <bool odd_step, class V>
SKYRUNE_INLINE Runs<V> gather_group(const V& x, const V& y) {
  const V xy0 = zip_low(x, y), xy1 = zip_high(x, y);
  const V p = zip_low(xy0, xy1), p4 = zip_high(xy0, xy1);
  const V low = low_nibbles_up(p) | (p4 & 0x0F), high = (p & 0xF0) | (p4 >> 4);
  if (odd_step) return {swap_halves_of_quarters(low), high};
  return {low, swap_halves_of_quarters(high)};
}

// Halves x and y of the 32-byte chunk at `at`, or of it and the chunk
// `apart` bytes further on, one in each lane.
SKYRUNE_INLINE void load_chunks(const uint8_t* at, uint64_t, Bytes16& x, Bytes16& y) {
  x = load<Bytes16>(at);
  y = load<Bytes16>(at + 16);
}
SKYRUNE_INLINE void load_chunks(const uint8_t* at, uint64_t apart, Bytes32& x, Bytes32& y) {
  x = joined(load<Bytes16>(at), load<Bytes16>(at + apart));
  y = joined(load<Bytes16>(at + 16), load<Bytes16>(at + apart + 16));
}

// One step of four output rows. Its group k = 4j + i is the scratch chunk
// that pass 1 takes from chunk g of run j (256 bytes) of `strip` in quarter
// i of the band; strip is the step's source in the first quarter.
template <bool odd_step, class V>
SKYRUNE_INLINE void gather_step(const uint8_t* strip, uint8_t* rows, uint64_t width) {
  constexpr uint64_t kGroups = sizeof(V) / 16;
  const uint64_t quarter = 16 * width;
  for (uint64_t j = 0; j < width / 64; ++j, strip += 256, rows += 64) {
    for (uint64_t i = 0; i < 4; i += kGroups) {
      V x, y;
      load_chunks(strip + i * quarter, quarter, x, y);
      const Runs<V> runs = gather_group<odd_step>(x, y);
      store(rows + 16 * i, runs.low_nibbles);
      store(rows + width + 16 * i, runs.high_nibbles);
    }
  }
}

// Both passes on one band of 128 rows (32 steps). Pass 1 sends source chunk
// 8m + g to scratch chunk g × width / 4 + (m mod q16) × 4 + m / q16, so step
// 4g + r4 reads chunk g of the runs of strip r4 (4 × width bytes) of each
// quarter (16 × width bytes) of the source band.
template <class V>
SKYRUNE_INLINE void unswizzle_band(const uint8_t* from, uint8_t* to, uint64_t width) {
  const uint64_t step = 2 * width;
  for (uint64_t g = 0; g < 8; ++g) {
    for (uint64_t r4 = 0; r4 < 4; r4 += 2) {
      gather_step<false, V>(from + 32 * g + r4 * 4 * width, to + (4 * g + r4) * step, width);
      gather_step<true, V>(from + 32 * g + (r4 + 1) * 4 * width, to + (4 * g + r4 + 1) * step, width);
    }
  }
}

using BandFunction = void (*)(const uint8_t*, uint8_t*, uint64_t);

void unswizzle_band_plain(const uint8_t* from, uint8_t* to, uint64_t width) {
  unswizzle_band<Bytes16>(from, to, width);
}

#if SKYRUNE_AVX2_CODE
SKYRUNE_AVX2 void unswizzle_band_avx2(const uint8_t* from, uint8_t* to, uint64_t width) {
  unswizzle_band<Bytes32>(from, to, width);
}
#endif

BandFunction band_function(VectorCode code) {
#if SKYRUNE_AVX2_CODE
  if (code == VectorCode::Avx2) return unswizzle_band_avx2;
#endif
  (void)code;
  return unswizzle_band_plain;
}

}  // namespace

int unswiz_4b_using(VectorCode code, std::span<const uint8_t> src_bytes, std::span<uint8_t> dst_bytes, uint32_t width,
                    uint32_t height) {
  const uint8_t* src = src_bytes.data();
  uint8_t* dst = dst_bytes.data();
  const uint64_t total = uint64_t{width} * height / 2;
  if (total == 0 || !src || !dst) return kBadArgument;
  if (src_bytes.size() < total || dst_bytes.size() < total) return kBadArgument;
  if (width % 64 != 0 || height % 128 != 0) return unswizzle_any_size(src, dst, width, height, total);
  const uint64_t band = 64 * uint64_t{width};
  const BandFunction band_of = band_function(code);
  return by_bands(src, dst, band, total / band,
                  [=](uint64_t, const uint8_t* from, uint8_t* to) { band_of(from, to, width); });
}

int unswiz_4b(std::span<const uint8_t> src, std::span<uint8_t> dst, uint32_t width, uint32_t height) {
  return unswiz_4b_using(best_vector_code(), src, dst, width, height);
}
