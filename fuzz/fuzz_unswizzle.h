// What the two unswizzle targets share: the tile is decoded once between
// separate buffers of exactly its size and once in place as the archive walk
// does it (destination at the start of one buffer, the source further on);
// the two results must agree, and the targets then compare them with the
// console's layout pixel by pixel where it applies, and elsewhere with the
// two passes taken one plain step at a time: scratch and destination start
// zeroed, a read outside the source (pass 1) or the scratch (pass 2) and a
// write outside the destination are left out.
#pragma once

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <span>

#include "fuzz/fuzz_support.h"

namespace fuzz {

using Unswizzle = int (*)(std::span<const uint8_t>, std::span<uint8_t>, uint32_t, uint32_t);

// Bound on the bytes of one tile: a 256 × 256 tile of 8 bits, the walk's
// smallest and most common, so that a run stays well under a millisecond
// under the sanitizers. Every code path of the unswizzles is reached below
// it; larger sides only repeat the same bands.
inline constexpr uint64_t kMaxTileBytes = 1u << 16;

// The references are harness code: libFuzzer's comparison tracing would
// spend most of each run on their loops, so they are left uninstrumented.
#if defined(__clang__)
#define FUZZ_REFERENCE __attribute__((no_sanitize("coverage")))
#else
#define FUZZ_REFERENCE  // the replay of the seeds under GCC has no coverage to leave out
#endif

FUZZ_REFERENCE inline Bytes plain_unswiz_8b(const Bytes& src, uint64_t w, uint64_t h) {
  static constexpr uint8_t kB8[32] = {0,  4,  8,  12, 16, 20, 24, 28, 2,  6,  10, 14, 18, 22, 26, 30,
                                      17, 21, 25, 29, 1,  5,  9,  13, 19, 23, 27, 31, 3,  7,  11, 15};
  const uint64_t total = w * h;
  Bytes scratch(total, 0), dst(total, 0);
  for (uint64_t start = 0; start < h / 8 * 8 * w; start += 8 * w)
    for (uint64_t i = 0; i < 8 * w; ++i) {
      const uint64_t j = i % 32, from = start + i - j + (i < 4 * w ? kB8[j] : (kB8[j] + 16) % 32);
      if (from < total) scratch[start + i] = src[from];
    }
  for (uint64_t start = 0; start < h / 4 * 4 * w; start += 4 * w)
    for (uint64_t c = 0; c < w / 4; ++c)
      for (uint64_t t = 0; t < 16; ++t) {
        const uint64_t from = start + c * 16 + t, to = start + (c / 2 + (c % 2 ? w / 8 : 0)) * 16 + t;
        if (from < total && to < total) dst[to] = scratch[from];
      }
  return dst;
}

// A destination byte of pass 2 is written only when both scratch bytes it
// is made of lie inside the scratch.
FUZZ_REFERENCE inline Bytes plain_unswiz_4b(const Bytes& src, uint64_t w, uint64_t h) {
  static constexpr uint8_t kB4[16] = {16, 24, 0, 8, 17, 25, 1, 9, 18, 26, 2, 10, 19, 27, 3, 11};
  const uint64_t total = w * h / 2, band = 64 * w, q4 = w / 4, q16 = w / 16;
  Bytes t(total, 0), d(total, 0);
  for (uint64_t start = 0; q16 != 0 && start < total / band * band; start += band)
    for (uint64_t i = 0; i < 2 * w; ++i) {
      const uint64_t m = i % q4, g = i / q4;
      const uint64_t from = start + (m * 8 + g) * 32, to = start + (m / q16 + (m % q16) * 4 + g * q4) * 32;
      for (uint64_t k = 0; k < 32; ++k)
        if (from + k < total && to + k < total) t[to + k] = src[from + k];
    }
  for (uint64_t r = 0; r < h / 4; ++r) {
    const uint64_t at = r * 2 * w;
    for (uint64_t i = 0; i < w; ++i) {
      const uint64_t c = i % 16, base = (i / 16) * 32;
      const uint64_t p = base + (i % 4) * 8 + c / 4, q = base + (kB4[c] & 0x1F);
      const uint64_t a = at + (r % 2 == 0 ? p : q), z = at + (r % 2 == 0 ? q : p);
      if (a + 4 < total && at + i < total) d[at + i] = uint8_t(((t[a] & 0x0F) << 4) | (t[a + 4] & 0x0F));
      if (z + 4 < total && at + w + i < total) d[at + w + i] = uint8_t((t[z] & 0xF0) | (t[z + 4] >> 4));
    }
  }
  return d;
}

struct Decoded {
  uint32_t width, height;
  Bytes src, tile;
};

// Input: width (u16), height (u16), distance of the source from the
// destination in the shared buffer (u16), then the source bytes (the rest of
// the input, repeated). Nothing when the tile is larger than the bound or
// refused as it must be.
inline std::optional<Decoded> decode_both_ways(const uint8_t* data, size_t size, Unswizzle unswizzle,
                                               uint64_t bits_per_pixel) {
  Reader in(data, size);
  const uint32_t width = in.u16(), height = in.u16();
  const uint64_t distance = in.u16();
  const uint64_t total = uint64_t{width} * height * bits_per_pixel / 8;
  if (total > kMaxTileBytes) return std::nullopt;
  Decoded d{width, height, in.fill(total), Bytes(total, 0xA5)};

  const int r = unswizzle(d.src, d.tile, width, height);
  if (total == 0) {
    require(r == -501, "empty tile not refused");
    return std::nullopt;
  }
  require(r == 0, "tile refused");

  Bytes shared(distance + total, 0x5A);
  std::memcpy(shared.data() + distance, d.src.data(), total);
  const std::span<uint8_t> whole(shared);
  require(unswizzle(whole.subspan(distance), whole.first(total), width, height) == 0, "in-place tile refused");
  require(std::equal(d.tile.begin(), d.tile.end(), shared.begin()), "in-place result differs");
  return d;
}

// Counts of each byte value (8-bit) or nibble value (4-bit).
FUZZ_REFERENCE inline std::array<uint64_t, 256> histogram(const Bytes& b, bool nibbles) {
  std::array<uint64_t, 256> h{};
  for (uint8_t v : b) {
    if (nibbles) {
      ++h[v >> 4];
      ++h[v & 0x0F];
    } else {
      ++h[v];
    }
  }
  return h;
}

}  // namespace fuzz
