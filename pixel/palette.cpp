#include <cstring>

#include "pixel/pixel.h"
#include "report/report.h"

int c16to24(uint16_t colour, uint8_t* out) {
  if (!out) return kBadArgument;
  out[0] = static_cast<uint8_t>(((colour >> 10) & 0x1F) << 3);
  out[1] = static_cast<uint8_t>(((colour >> 5) & 0x1F) << 3);
  out[2] = static_cast<uint8_t>((colour & 0x1F) << 3);
  return kOk;
}

int rgb2bgr(const uint8_t* in, uint8_t* out) {
  if (!in || !out) return kBadArgument;
  const uint8_t r = in[0], g = in[1], b = in[2];
  out[0] = b;
  out[1] = g;
  out[2] = r;
  return kOk;
}

int clut16_cnv(const uint8_t* src, uint8_t* out, uint32_t n) {
  if (n == 0 || !src || !out) return kBadArgument;
  for (size_t i = 0; i < n; ++i) {
    c16to24(static_cast<uint16_t>(src[2 * i] | (src[2 * i + 1] << 8)), out + 4 * i);
    out[4 * i + 3] = 0;
  }
  return kOk;
}

int clut32_cnv(const uint8_t* src, uint8_t* out, uint32_t n) {
  if (n == 0 || !src || !out) return kBadArgument;
  for (size_t i = 0; i < n; ++i) {
    rgb2bgr(src + 4 * i, out + 4 * i);
    out[4 * i + 3] = 0;
  }
  return kOk;
}

int unswiz_clut(uint8_t* palette) {
  for (int block = 0; block < 8; ++block) {
    uint8_t* b = palette + block * 128;
    uint8_t held[32];
    std::memcpy(held, b + 32, 32);
    std::memcpy(b + 32, b + 64, 32);
    std::memcpy(b + 64, held, 32);
  }
  return kOk;
}
