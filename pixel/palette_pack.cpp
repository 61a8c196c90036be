// The palette conversions undone: bmp palette entries back to the colours
// an archive stores.
#include "pixel/pixel.h"
#include "report/report.h"

namespace {

bool holds(size_t span_bytes, uint32_t count, uint64_t item_bytes) { return span_bytes >= count * item_bytes; }

// The 5-bit value whose widening by three bits is nearest to v.
uint16_t five_bits(uint8_t v) { return static_cast<uint16_t>(v >= 252 ? 31 : (v + 4) >> 3); }

}  // namespace

int c24to16(const uint8_t* in, uint16_t* colour) {
  if (!in || !colour) return kBadArgument;
  *colour = static_cast<uint16_t>(five_bits(in[2]) | five_bits(in[1]) << 5 | five_bits(in[0]) << 10);
  return kOk;
}

int clut16_pack(std::span<const uint8_t> bmp, std::span<uint8_t> out, uint32_t n) {
  if (n == 0 || !bmp.data() || !out.data()) return kBadArgument;
  if (!holds(bmp.size(), n, 4) || !holds(out.size(), n, 2)) return kBadArgument;
  for (size_t i = 0; i < n; ++i) {
    uint16_t colour = 0;
    c24to16(&bmp[4 * i], &colour);
    colour = static_cast<uint16_t>(colour | (out[2 * i + 1] & 0x80) << 8);
    out[2 * i] = static_cast<uint8_t>(colour);
    out[2 * i + 1] = static_cast<uint8_t>(colour >> 8);
  }
  return kOk;
}

int clut32_pack(std::span<const uint8_t> bmp, std::span<const uint8_t> alpha, std::span<uint8_t> out, uint32_t n) {
  if (n == 0 || !bmp.data() || !alpha.data() || !out.data()) return kBadArgument;
  if (!holds(bmp.size(), n, 4) || !holds(alpha.size(), n, 1) || !holds(out.size(), n, 4)) return kBadArgument;
  for (size_t i = 0; i < n; ++i) {
    rgb2bgr(&bmp[4 * i], &out[4 * i]);  // the exchange of the first and third byte is its own inverse
    out[4 * i + 3] = alpha[i];
  }
  return kOk;
}

int swiz_clut(std::span<uint8_t> palette) { return unswiz_clut(palette); }

int swiz_clut_alpha(std::span<uint8_t> alpha) { return unswiz_clut_alpha(alpha); }
