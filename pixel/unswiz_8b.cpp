#include "pixel/pixel.h"
#include "pixel/scratch.h"
#include "pixel/vector_code.h"
#include "pixel/vectors.h"
#include "report/report.h"

// Two passes through a scratch image: a byte shuffle inside every 32-byte
// group (pass 1), then 16-byte chunks of every band of four rows sent to its
// first or its last two rows (pass 2). With sides that are multiples of 8 the
// passes fuse: each band of the result depends on the same band of the source
// alone, and each 32-byte source group gives two 16-byte runs of it. Other
// sides take the passes as they are, clipped to the buffers.

namespace {

// Source byte, within each 32-byte group, of the first half of an 8-row block.
constexpr uint8_t kB8[32] = {0,  4,  8,  12, 16, 20, 24, 28, 2,  6,  10, 14, 18, 22, 26, 30,
                             17, 21, 25, 29, 1,  5,  9,  13, 19, 23, 27, 31, 3,  7,  11, 15};

// Source byte, within each 32-byte group, of the second half of a block:
// each kB8 entry plus 16, modulo 32.
constexpr uint8_t kB8SecondHalf[32] = {16, 20, 24, 28, 0,  4,  8,  12, 18, 22, 26, 30, 2,  6,  10, 14,
                                       1,  5,  9,  13, 17, 21, 25, 29, 3,  7,  11, 15, 19, 23, 27, 31};

// One byte of pass 1, kept to the source.
void shuffle_byte(const uint8_t* src, uint8_t* scratch, uint64_t start, uint64_t i, uint64_t half, uint64_t total) {
  const uint64_t j = i % 32;
  const uint64_t from = start + (i - j) + (i < half ? kB8[j] : kB8SecondHalf[j]);
  if (from < total) scratch[start + i] = src[from];
}

// Pass 1: byte shuffle inside 32-byte groups, block of 8 rows by block. A
// group that lies inside the source and in one half of its block takes one
// table for all its bytes; the others go byte by byte.
void shuffle_bytes(const uint8_t* src, uint8_t* scratch, uint64_t width, uint64_t height, uint64_t total) {
  const uint64_t block = width * 8, half = width * 4;
  for (uint64_t start = 0, b = 0; b < height / 8; ++b, start += block) {
    for (uint64_t base = 0; base < block; base += 32) {
      const uint64_t end = base + 32;
      if (end <= block && start + end <= total && (end <= half || base >= half)) {
        const uint8_t* table = base < half ? kB8 : kB8SecondHalf;
        for (int j = 0; j < 32; ++j) scratch[start + base + j] = src[start + base + table[j]];
      } else {
        for (uint64_t i = base; i < end && i < block; ++i) shuffle_byte(src, scratch, start, i, half, total);
      }
    }
  }
}

// Pass 2: 16-byte chunks of each 4-row band, even chunks to the band's first
// two rows, odd chunks to its last two.
void interleave_chunks(const uint8_t* scratch, uint8_t* dst, uint64_t width, uint64_t height, uint64_t total) {
  const uint64_t band = width * 4, chunks = width / 4, odd_base = width / 8;
  for (uint64_t start = 0, r = 0; r < height / 4; ++r, start += band) {
    for (uint64_t c = 0; c < chunks; ++c) {
      const uint64_t pos = c / 2 + (c % 2 ? odd_base : 0);
      copy_clipped(scratch, start + c * 16, total, dst, start + pos * 16, total, 16);
    }
  }
}

int unswizzle_any_size(const uint8_t* src, uint8_t* dst, uint32_t width, uint32_t height, uint64_t total) {
  // Bytes the passes leave out are zero.
  Scratch scratch = make_scratch(total, true);
  if (!scratch) return kNoMemory;
  shuffle_bytes(src, scratch.get(), width, height, total);
  // The source has been read in full: only now may the destination change.
  std::memset(dst, 0, total);
  interleave_chunks(scratch.get(), dst, width, height, total);
  return kOk;
}

template <class V>
struct Runs {
  V first, second;  // group bytes 0-15 and 16-31 in kB8 order (in each lane)
};

// The 32 bytes x, y in kB8 order. Three rounds of interleaving sort them by
// position modulo 4: v0 holds the bytes at 0, 4, ..., 28 then 1, 5, ..., 29,
// v1 those at 2, 6, ..., 30 then 3, 7, ..., 31. kB8 takes the first halves
// of v0 and v1, then their second halves with 4-byte quarters swapped.
// Given the group's halves the other way round (y, x) the same steps give
// the order of the second half of a block, kB8 plus 16 modulo 32.
template <class V>
SKYRUNE_INLINE Runs<V> in_table_order(const V& x, const V& y) {
  const V t0 = zip_low(x, y), t1 = zip_high(x, y);
  const V u0 = zip_low(t0, t1), u1 = zip_high(t0, t1);
  const V v0 = zip_low(u0, u1), v1 = zip_high(u0, u1);
  return {low_halves(v0, v1), high_halves_swapped(v0, v1)};
}

// Halves x (bytes 0-15) and y (16-31) of one 32-byte group, or of two
// groups side by side, one in each lane.
SKYRUNE_INLINE void load_groups(const uint8_t* at, Bytes16& x, Bytes16& y) {
  x = load<Bytes16>(at);
  y = load<Bytes16>(at + 16);
}
SKYRUNE_INLINE void load_groups(const uint8_t* at, Bytes32& x, Bytes32& y) {
  x = joined(load<Bytes16>(at), load<Bytes16>(at + 32));
  y = joined(load<Bytes16>(at + 16), load<Bytes16>(at + 48));
}

// Both passes on one band of 4 rows: group g gives chunks 2g and 2g + 1 of
// pass 2, which land at chunk g of the first two rows and of the last two.
template <class V>
SKYRUNE_INLINE void unswizzle_band(const uint8_t* from, uint8_t* to, uint64_t width, bool second_half_of_block) {
  constexpr uint64_t kGroups = sizeof(V) / 16;
  uint8_t* last_rows = to + 2 * width;
  for (uint64_t g = 0; g < width / 8; g += kGroups) {
    V x, y;
    load_groups(from + 32 * g, x, y);
    const Runs<V> runs = second_half_of_block ? in_table_order(y, x) : in_table_order(x, y);
    store(to + 16 * g, runs.first);
    store(last_rows + 16 * g, runs.second);
  }
}

using BandFunction = void (*)(const uint8_t*, uint8_t*, uint64_t, bool);

void unswizzle_band_plain(const uint8_t* from, uint8_t* to, uint64_t width, bool second_half) {
  unswizzle_band<Bytes16>(from, to, width, second_half);
}

#if SKYRUNE_AVX2_CODE
SKYRUNE_AVX2 void unswizzle_band_avx2(const uint8_t* from, uint8_t* to, uint64_t width, bool second_half) {
  unswizzle_band<Bytes32>(from, to, width, second_half);
}
#endif

// Two groups at once need a band of an even number of groups.
BandFunction band_function(VectorCode code, uint32_t width) {
#if SKYRUNE_AVX2_CODE
  if (code == VectorCode::Avx2 && width % 16 == 0) return unswizzle_band_avx2;
#endif
  (void)code, (void)width;
  return unswizzle_band_plain;
}

}  // namespace

int unswiz_8b_using(VectorCode code, std::span<const uint8_t> src_bytes, std::span<uint8_t> dst_bytes, uint32_t width,
                    uint32_t height) {
  const uint8_t* src = src_bytes.data();
  uint8_t* dst = dst_bytes.data();
  const uint64_t total = uint64_t{width} * height;
  if (total == 0 || !src || !dst) return kBadArgument;
  if (src_bytes.size() < total || dst_bytes.size() < total) return kBadArgument;
  if (width % 8 != 0 || height % 8 != 0) return unswizzle_any_size(src, dst, width, height, total);
  const BandFunction band = band_function(code, width);
  return by_bands(src, dst, uint64_t{width} * 4, height / 4,
                  [=](uint64_t k, const uint8_t* from, uint8_t* to) { band(from, to, width, k % 2 == 1); });
}

int unswiz_8b(std::span<const uint8_t> src, std::span<uint8_t> dst, uint32_t width, uint32_t height) {
  return unswiz_8b_using(best_vector_code(), src, dst, width, height);
}
