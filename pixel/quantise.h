// New palettes for pictures of colours their stored palette lacks.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// A new palette of `colours` colours for the RGBA pixels (width × height × 4
// bytes), and each pixel's index into it: the quantiser's best. Empty answer
// on success, else the reason none could be made.
struct Quantised {
  std::vector<uint8_t> rgba;  // colours × 4 bytes R, G, B, A
  std::vector<uint8_t> indices;
};
std::string quantise(std::span<const uint8_t> rgba, uint32_t width, uint32_t height, uint16_t colours, Quantised& out);

// Why no new palette can be made here (a build without the quantiser, or one
// that cannot start on this machine), or empty when it can.
std::string quantiser_unavailable();
