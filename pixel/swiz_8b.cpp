#include "pixel/pixel.h"
#include "pixel/scratch.h"
#include "pixel/vector_code.h"
#include "pixel/vectors.h"
#include "report/report.h"

// The inverse of unswiz_8b's fused passes, band of four rows by band: the
// two 16-byte runs that a 32-byte source group gives (one in the band's
// first two rows, one in its last two) are gathered back into the group.
// Only sides that are multiples of 8 have an inverse.

namespace {

// The rounds of interleaving before unswiz_8b's last step, from its two runs:
// the first run holds bytes 0-7 of v0 and of v1, the second bytes 12-15 and
// 8-11 of v0, then of v1 (in each lane).
SKYRUNE_INLINE Bytes16 v0_of(const Bytes16& first, const Bytes16& second) {
  return __builtin_shufflevector(first, second, 0, 1, 2, 3, 4, 5, 6, 7, 20, 21, 22, 23, 16, 17, 18, 19);
}
SKYRUNE_INLINE Bytes32 v0_of(const Bytes32& first, const Bytes32& second) {
  return __builtin_shufflevector(first, second, 0, 1, 2, 3, 4, 5, 6, 7, 36, 37, 38, 39, 32, 33, 34, 35, 16, 17, 18, 19,
                                 20, 21, 22, 23, 52, 53, 54, 55, 48, 49, 50, 51);
}
SKYRUNE_INLINE Bytes16 v1_of(const Bytes16& first, const Bytes16& second) {
  return __builtin_shufflevector(first, second, 8, 9, 10, 11, 12, 13, 14, 15, 28, 29, 30, 31, 24, 25, 26, 27);
}
SKYRUNE_INLINE Bytes32 v1_of(const Bytes32& first, const Bytes32& second) {
  return __builtin_shufflevector(first, second, 8, 9, 10, 11, 12, 13, 14, 15, 44, 45, 46, 47, 40, 41, 42, 43, 24, 25,
                                 26, 27, 28, 29, 30, 31, 60, 61, 62, 63, 56, 57, 58, 59);
}

template <class V>
struct Group {
  V x, y;  // group bytes 0-15 and 16-31 (in each lane)
};

// The group whose bytes in kB8 order are the runs first, second. A round of
// interleaving moves the byte at bits (h, b3 b2 b1 b0) of its position in
// the 32 bytes to (b3 b2 b1 b0, h): it turns the five bits of the position
// round by one, so five rounds restore every byte. Two more rounds undo the
// three of unswiz_8b.
template <class V>
SKYRUNE_INLINE Group<V> in_stored_order(const V& first, const V& second) {
  const V v0 = v0_of(first, second), v1 = v1_of(first, second);
  const V w0 = zip_low(v0, v1), w1 = zip_high(v0, v1);
  return {zip_low(w0, w1), zip_high(w0, w1)};
}

SKYRUNE_INLINE void store_groups(uint8_t* at, const Bytes16& x, const Bytes16& y) {
  store(at, x);
  store(at + 16, y);
}
SKYRUNE_INLINE void store_groups(uint8_t* at, const Bytes32& x, const Bytes32& y) {
  store(at, low_lane(x));
  store(at + 16, low_lane(y));
  store(at + 32, high_lane(x));
  store(at + 48, high_lane(y));
}

// One band of 4 rows: chunk g of its first two rows and chunk g of its last
// two rows make group g. In the second half of an 8-row block unswiz_8b
// takes the group's halves the other way round.
template <class V>
SKYRUNE_INLINE void swizzle_band(const uint8_t* from, uint8_t* to, uint64_t width, bool second_half_of_block) {
  constexpr uint64_t kGroups = sizeof(V) / 16;
  const uint8_t* last_rows = from + 2 * width;
  for (uint64_t g = 0; g < width / 8; g += kGroups) {
    const Group<V> group = in_stored_order(load<V>(from + 16 * g), load<V>(last_rows + 16 * g));
    if (second_half_of_block)
      store_groups(to + 32 * g, group.y, group.x);
    else
      store_groups(to + 32 * g, group.x, group.y);
  }
}

using BandFunction = void (*)(const uint8_t*, uint8_t*, uint64_t, bool);

void swizzle_band_plain(const uint8_t* from, uint8_t* to, uint64_t width, bool second_half) {
  swizzle_band<Bytes16>(from, to, width, second_half);
}

#if SKYRUNE_AVX2_CODE
SKYRUNE_AVX2 void swizzle_band_avx2(const uint8_t* from, uint8_t* to, uint64_t width, bool second_half) {
  swizzle_band<Bytes32>(from, to, width, second_half);
}
#endif

// Two groups at once need a band of an even number of groups.
BandFunction band_function(VectorCode code, uint32_t width) {
#if SKYRUNE_AVX2_CODE
  if (code == VectorCode::Avx2 && width % 16 == 0) return swizzle_band_avx2;
#endif
  (void)code, (void)width;
  return swizzle_band_plain;
}

}  // namespace

int swiz_8b_using(VectorCode code, std::span<const uint8_t> src_bytes, std::span<uint8_t> dst_bytes, uint32_t width,
                  uint32_t height) {
  const uint8_t* src = src_bytes.data();
  uint8_t* dst = dst_bytes.data();
  const uint64_t total = uint64_t{width} * height;
  if (total == 0 || !src || !dst) return kBadArgument;
  if (src_bytes.size() < total || dst_bytes.size() < total) return kBadArgument;
  if (width % 8 != 0 || height % 8 != 0) return kBadArgument;
  const BandFunction band = band_function(code, width);
  return by_bands(src, dst, uint64_t{width} * 4, height / 4,
                  [=](uint64_t k, const uint8_t* from, uint8_t* to) { band(from, to, width, k % 2 == 1); });
}

int swiz_8b(std::span<const uint8_t> src, std::span<uint8_t> dst, uint32_t width, uint32_t height) {
  return swiz_8b_using(best_vector_code(), src, dst, width, height);
}
