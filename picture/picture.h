// What the picture encoders and readers (bmp/, png/) share with the layers
// above them: a picture as a reader decoded it from its file, which the way
// back into the archives takes, and where an encoder's bytes go.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

// Takes the next bytes of a file being encoded; false when they could not
// be written.
using WriteBytes = std::function<bool(std::span<const uint8_t>)>;

struct DecodedPicture {
  uint32_t width = 0, height = 0;
  // 4 or 8: palette indices as a linear image (rows of (width × bpp + 7) / 8
  // bytes, top row first, the left pixel of a 4-bit byte in its high
  // nibble), with a palette. 32: four bytes R, G, B, A per pixel, no palette.
  uint16_t bpp = 0;
  std::vector<uint8_t> pixels;
  // B, G, R, 0 for each colour the file holds (at most 2^bpp); every index
  // of pixels names one of them.
  std::vector<uint8_t> palette;
  // One alpha per palette colour (255 opaque) when the file gives any
  // transparency to its palette; else empty.
  std::vector<uint8_t> alpha;
};
