/*
 * Converts stored palette alpha to tRNS values, and vets the encoders' arguments by their sizes
 * alone, reading no pixel or colour.
 */
#include <algorithm>

#include "png/png.h"
#include "report/report.h"

std::vector<uint8_t> png_transparency(std::span<const uint8_t> stored_alpha) {
  std::vector<uint8_t> trns;
  trns.reserve(stored_alpha.size());
  for (const uint8_t a : stored_alpha) trns.push_back(a >= 0x80 ? 255 : static_cast<uint8_t>((a * 255 + 64) / 128));
  while (!trns.empty() && trns.back() == 255) trns.pop_back();
  return trns;
}

// Agrees with png_transparency without building it: 127, the largest value below 0x80, gives 253,
// so no translucent entry becomes 255 and gets trimmed.
bool png_has_transparency(std::span<const uint8_t> stored_alpha) {
  return std::any_of(stored_alpha.begin(), stored_alpha.end(), [](uint8_t a) { return a < 0x80; });
}

int png_check(std::span<const uint8_t> palette, std::span<const uint8_t> trns, std::span<const uint8_t> pixels,
              uint32_t width, uint32_t height, uint16_t bpp) {
  // A PNG's sides are at most 2^31 - 1.
  constexpr uint32_t kMaxSide = 0x7FFFFFFF;
  if (bpp != 8 && bpp != 4) return kBadArgument;
  const size_t colours = size_t{1} << bpp;
  if (palette.size() < colours * 4 || trns.size() > colours) return kBadArgument;
  if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) return kBadArgument;
  // 64-bit, as the side limit then keeps both products from overflowing; 5 pixels of 4 bits take
  // (20 + 7) / 8 = 3 bytes.
  const uint64_t row_bytes = (uint64_t{width} * bpp + 7) / 8;
  if (pixels.size() < row_bytes * height) return kBadArgument;
  return kOk;
}
