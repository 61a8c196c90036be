// What the two unswizzle targets share: the tile is decoded once between
// separate buffers of exactly its size and once in place as the archive walk
// does it (destination at the start of one buffer, the source further on),
// and both results must agree.
#pragma once

#include <algorithm>
#include <array>
#include <cstring>

#include "fuzz/fuzz_support.h"

namespace fuzz {

using Unswizzle = int (*)(const uint8_t*, uint8_t*, uint32_t, uint32_t);

// Input: width (u16), height (u16), distance of the source from the
// destination in the shared buffer (u16), then the source bytes. Answers
// the decoded tile; empty when the sizes are out of bounds or refused.
inline Bytes decode_both_ways(const uint8_t* data, size_t size, Unswizzle unswizzle, uint64_t bits_per_pixel) {
  Reader in(data, size);
  const uint32_t width = in.u16(), height = in.u16();
  const uint64_t distance = in.u16();
  const uint64_t total = uint64_t{width} * height * bits_per_pixel / 8;
  if (total > kMaxBytes) return {};
  const Bytes src = in.fill(total);

  Bytes separate(total, 0xA5);
  const int r = unswizzle(total ? src.data() : nullptr, total ? separate.data() : nullptr, width, height);
  if (total == 0) {
    require(r == -501, "empty tile not refused");
    return {};
  }
  require(r == 0, "tile refused");

  Bytes shared(distance + total, 0x5A);
  std::memcpy(shared.data() + distance, src.data(), total);
  require(unswizzle(shared.data() + distance, shared.data(), width, height) == 0, "in-place tile refused");
  require(std::equal(separate.begin(), separate.end(), shared.begin()), "in-place result differs");
  return separate;
}

// Counts of each byte value (8-bit) or nibble value (4-bit).
inline std::array<uint64_t, 256> histogram(const Bytes& b, bool nibbles) {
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
