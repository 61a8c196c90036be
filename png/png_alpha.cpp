/*
 * Maps PNG alpha back to stored alpha, rewriting only the entries whose visible alpha differs.
 */
#include "png/png.h"

uint8_t png_stored_alpha(uint8_t png_alpha) { return static_cast<uint8_t>((png_alpha * 128 + 127) / 255); }

void png_keep_alpha(std::span<const uint8_t> png_alpha, std::span<uint8_t> stored_alpha) {
  // Taken before the loop, which overwrites stored_alpha.
  const std::vector<uint8_t> written = png_transparency(stored_alpha);
  const auto alpha_of = [](std::span<const uint8_t> values, size_t i) -> uint8_t {
    // Lengths may differ, since png_transparency drops trailing 255s.
    return i < values.size() ? values[i] : 255;
  };
  for (size_t i = 0; i < stored_alpha.size(); ++i)
    if (alpha_of(written, i) != alpha_of(png_alpha, i)) stored_alpha[i] = png_stored_alpha(alpha_of(png_alpha, i));
}
