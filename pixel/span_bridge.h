// Temporary: span forms of the transforms until they take spans themselves.
#pragma once

#include <utility>

#include "pixel/pixel.h"

// Views with their sizes (being moved into the routines themselves).
#include <span>
// Adapts span callers to routines that take bare pointers: the palette conversions and unswizzles
// compare the span sizes with the bytes that n or the sides call for, and answer -501 before
// forwarding when a span is too short. The two alpha functions do their work here instead of
// forwarding.
inline int clut16_cnv(std::span<const uint8_t> src, std::span<uint8_t> out, uint32_t n) {
  return (src.size() < 2ull * n || out.size() < 4ull * n) ? -501 : clut16_cnv(src.data(), out.data(), n);
}
inline int clut32_cnv(std::span<const uint8_t> src, std::span<uint8_t> out, uint32_t n) {
  return (src.size() < 4ull * n || out.size() < 4ull * n) ? -501 : clut32_cnv(src.data(), out.data(), n);
}
inline int unswiz_clut(std::span<uint8_t> palette) {
  return palette.size() < 1024 ? -501 : unswiz_clut(palette.data());
}
inline int clut32_alpha(std::span<const uint8_t> src, std::span<uint8_t> alpha, uint32_t n) {
  // An empty request (n of 0) is refused too, not treated as a successful no-op.
  if (src.size() < 4ull * n || alpha.size() < n || n == 0) return -501;
  // Alpha is the fourth byte of each colour: entry 2 comes from src[11].
  for (uint32_t i = 0; i < n; ++i) alpha[i] = src[4 * i + 3];
  return 0;
}
inline int unswiz_clut_alpha(std::span<uint8_t> alpha) {
  if (alpha.size() < 256) return -501;
  // Block 1 swaps entries 40-47 with 48-55; the highest index touched is 247, within the 256
  // checked above.
  for (int b = 0; b < 8; ++b)
    for (int i = 8; i < 16; ++i) std::swap(alpha[b * 32 + i], alpha[b * 32 + i + 8]);
  return 0;
}
inline int unswiz_8b(std::span<const uint8_t> src, std::span<uint8_t> dst, uint32_t width, uint32_t height) {
  // Widened before multiplying: 65536 × 65536 would wrap to 0 in 32 bits and pass the size check.
  const uint64_t t = uint64_t{width} * height;
  return (src.size() < t || dst.size() < t) ? -501 : unswiz_8b(src.data(), dst.data(), width, height);
}
inline int unswiz_4b(std::span<const uint8_t> src, std::span<uint8_t> dst, uint32_t width, uint32_t height) {
  // Two pixels share a byte, so 128 × 128 needs 8192 bytes.
  const uint64_t t = uint64_t{width} * height / 2;
  return (src.size() < t || dst.size() < t) ? -501 : unswiz_4b(src.data(), dst.data(), width, height);
}
inline int tile2rect(std::span<const uint8_t> src, std::span<uint8_t> dst, uint32_t cols, uint32_t rows,
                     uint32_t tile_w, uint32_t tile_h, uint16_t bpp) {
  return tile2rect(src.data(), dst.data(), cols, rows, tile_w, tile_h, bpp);
}
inline int cutimage(std::span<const uint8_t> src, std::span<uint8_t> dst, uint32_t src_w, uint32_t src_h,
                    uint32_t cut_w, uint32_t cut_h, uint32_t x, uint32_t y, uint16_t bpp) {
  return cutimage(src.data(), dst.data(), src_w, src_h, cut_w, cut_h, x, y, bpp);
}
