#include "pixel/pixel.h"
#include "pixel/scratch.h"
#include "pixel/vector_code.h"
#include "pixel/vectors.h"
#include "report/report.h"

// The inverse of unswiz_4b. With a width that is a multiple of 64 and a
// height that is a multiple of 128 it undoes the fused passes band by band:
// 16 bytes of a step's first two rows and the 16 bytes below them in its
// last two rows make one 32-byte source chunk. Other widths that are
// multiples of 16 undo the two passes one after the other through a scratch
// image. Only those sides have an inverse.

namespace {

constexpr uint8_t kB4[16] = {16, 24, 0, 8, 17, 25, 1, 9, 18, 26, 2, 10, 19, 27, 3, 11};

// Undoes pass 2 for one step of four output rows: output bytes i and
// width + i give back the nibbles of scratch bytes A, A + 4 and Z, Z + 4.
void scatter_byte(const uint8_t* d, uint8_t* t, uint64_t width, uint64_t i, bool odd_step) {
  const uint64_t c = i % 16, base = (i / 16) * 32;
  const uint64_t p = base + (i % 4) * 8 + c / 4;
  const uint64_t q = base + (kB4[c] & 0x1F);
  const uint64_t a = odd_step ? q : p;
  const uint64_t z = odd_step ? p : q;
  const uint8_t low_rows = d[i], high_rows = d[width + i];
  t[a] = static_cast<uint8_t>((t[a] & 0xF0) | (low_rows >> 4));
  t[a + 4] = static_cast<uint8_t>((t[a + 4] & 0xF0) | (low_rows & 0x0F));
  t[z] = static_cast<uint8_t>((t[z] & 0x0F) | (high_rows & 0xF0));
  t[z + 4] = static_cast<uint8_t>((t[z + 4] & 0x0F) | (high_rows << 4));
}

// The passes undone in turn; width a multiple of 16, height of 128, so
// every step and every band lies inside the buffers.
int swizzle_through_scratch(const uint8_t* src, uint8_t* dst, uint64_t width, uint64_t height, uint64_t total) {
  Scratch scratch = make_scratch(total, false);
  if (!scratch) return kNoMemory;
  const uint64_t step = 2 * width;
  for (uint64_t r = 0; r < height / 4; ++r)
    for (uint64_t i = 0; i < width; ++i) scatter_byte(src + r * step, scratch.get() + r * step, width, i, r % 2 == 1);
  // The source has been read in full: only now may the destination change.
  const uint64_t band = 64 * width, q4 = width / 4, q16 = width / 16;
  for (uint64_t start = 0; start < total; start += band) {
    for (uint64_t i = 0; i < 2 * width; ++i) {
      const uint64_t m = i % q4, g = i / q4;
      const uint64_t to = start + (m * 8 + g) * 32;
      const uint64_t from = start + (m / q16 + (m % q16) * 4 + g * q4) * 32;
      std::memcpy(dst + to, scratch.get() + from, 32);
    }
  }
  return kOk;
}

template <class V>
struct Chunk {
  V x, y;  // bytes 0-15 and 16-31 of a source chunk (in each lane)
};

// The chunk from which unswiz_4b gathers the 16 bytes low (first two rows of
// a step) and high (last two rows): the nibbles go back to the bytes P and
// P + 4 of every output byte, which then go back to their places.
template <bool odd_step, class V>
SKYRUNE_INLINE Chunk<V> scatter_group(const V& low_rows, const V& high_rows) {
  const V low = odd_step ? swap_halves_of_quarters(low_rows) : low_rows;
  const V high = odd_step ? high_rows : swap_halves_of_quarters(high_rows);
  const V p = high_nibbles_down(low) | (high & 0xF0), p4 = (low & 0x0F) | low_nibbles_up(high);
  // Two rounds of interleaving made p and p4 from x and y; three more turn
  // the five bits of each byte's position back to where they were (see
  // swiz_8b.cpp).
  const V a0 = zip_low(p, p4), a1 = zip_high(p, p4);
  const V b0 = zip_low(a0, a1), b1 = zip_high(a0, a1);
  return {zip_low(b0, b1), zip_high(b0, b1)};
}

// The chunk at `at`, or it and the chunk `apart` bytes further on, one from
// each lane.
SKYRUNE_INLINE void store_chunks(uint8_t* at, uint64_t, const Bytes16& x, const Bytes16& y) {
  store(at, x);
  store(at + 16, y);
}
SKYRUNE_INLINE void store_chunks(uint8_t* at, uint64_t apart, const Bytes32& x, const Bytes32& y) {
  store(at, low_lane(x));
  store(at + 16, low_lane(y));
  store(at + apart, high_lane(x));
  store(at + apart + 16, high_lane(y));
}

// One step of four output rows back to its chunks in strip (see unswiz_4b's
// gather_step).
template <bool odd_step, class V>
SKYRUNE_INLINE void scatter_step(const uint8_t* rows, uint8_t* strip, uint64_t width) {
  constexpr uint64_t kGroups = sizeof(V) / 16;
  const uint64_t quarter = 16 * width;
  for (uint64_t j = 0; j < width / 64; ++j, strip += 256, rows += 64) {
    for (uint64_t i = 0; i < 4; i += kGroups) {
      const Chunk<V> chunk = scatter_group<odd_step>(load<V>(rows + 16 * i), load<V>(rows + width + 16 * i));
      store_chunks(strip + i * quarter, quarter, chunk.x, chunk.y);
    }
  }
}

// One band of 128 rows (32 steps) back to the source band.
template <class V>
SKYRUNE_INLINE void swizzle_band(const uint8_t* from, uint8_t* to, uint64_t width) {
  const uint64_t step = 2 * width;
  for (uint64_t g = 0; g < 8; ++g) {
    for (uint64_t r4 = 0; r4 < 4; r4 += 2) {
      scatter_step<false, V>(from + (4 * g + r4) * step, to + 32 * g + r4 * 4 * width, width);
      scatter_step<true, V>(from + (4 * g + r4 + 1) * step, to + 32 * g + (r4 + 1) * 4 * width, width);
    }
  }
}

using BandFunction = void (*)(const uint8_t*, uint8_t*, uint64_t);

void swizzle_band_plain(const uint8_t* from, uint8_t* to, uint64_t width) { swizzle_band<Bytes16>(from, to, width); }

#if SKYRUNE_AVX2_CODE
SKYRUNE_AVX2 void swizzle_band_avx2(const uint8_t* from, uint8_t* to, uint64_t width) {
  swizzle_band<Bytes32>(from, to, width);
}
#endif

BandFunction band_function(VectorCode code) {
#if SKYRUNE_AVX2_CODE
  if (code == VectorCode::Avx2) return swizzle_band_avx2;
#endif
  (void)code;
  return swizzle_band_plain;
}

}  // namespace

int swiz_4b_using(VectorCode code, std::span<const uint8_t> src_bytes, std::span<uint8_t> dst_bytes, uint32_t width,
                  uint32_t height) {
  const uint8_t* src = src_bytes.data();
  uint8_t* dst = dst_bytes.data();
  const uint64_t total = uint64_t{width} * height / 2;
  if (total == 0 || !src || !dst) return kBadArgument;
  if (src_bytes.size() < total || dst_bytes.size() < total) return kBadArgument;
  if (width % 16 != 0 || height % 128 != 0) return kBadArgument;
  if (width % 64 != 0) return swizzle_through_scratch(src, dst, width, height, total);
  const uint64_t band = 64 * uint64_t{width};
  const BandFunction band_of = band_function(code);
  return by_bands(src, dst, band, total / band,
                  [=](uint64_t, const uint8_t* from, uint8_t* to) { band_of(from, to, width); });
}

int swiz_4b(std::span<const uint8_t> src, std::span<uint8_t> dst, uint32_t width, uint32_t height) {
  return swiz_4b_using(best_vector_code(), src, dst, width, height);
}
