/*
 * Turns stored 16-bit or 32-bit colours into four-byte entries of blue, green, red and zero, and
 * copies 32-bit alpha into an array of its own. The unswizzles then reorder 256 entries in place.
 * Colours and alpha need the same reordering, or an index would pair a colour with another entry's
 * alpha.
 */
#include <cstring>

#include "pixel/pixel.h"
#include "report/report.h"

// Bit 15 is ignored, and a full channel of 31 becomes 248, not 255.
int c16to24(uint16_t colour, uint8_t* out) {
  if (!out) return kBadArgument;
  out[0] = static_cast<uint8_t>(((colour >> 10) & 0x1F) << 3);
  out[1] = static_cast<uint8_t>(((colour >> 5) & 0x1F) << 3);
  out[2] = static_cast<uint8_t>((colour & 0x1F) << 3);
  return kOk;
}

int rgb2bgr(const uint8_t* in, uint8_t* out) {
  if (!in || !out) return kBadArgument;
  // All three bytes are read before any is written, so in and out may be the same.
  const uint8_t r = in[0], g = in[1], b = in[2];
  out[0] = b;
  out[1] = g;
  out[2] = r;
  return kOk;
}

namespace {

// True when a span holds `count` items of `item_bytes` bytes each.
bool holds(size_t span_bytes, uint32_t count, uint64_t item_bytes) { return span_bytes >= count * item_bytes; }

// Entries 8-15 and 16-23 of each block of 32 change places, for entries of
// entry_bytes bytes each.
void swap_middle_quarters(uint8_t* entries, size_t entry_bytes) {
  const size_t quarter = 8 * entry_bytes;
  // Room for eight entries of four bytes, the widest size passed in.
  uint8_t held[32];
  // Eight blocks of 32 make 256 entries: entry 8 trades with 16, entry 40 with 48.
  for (int block = 0; block < 8; ++block) {
    uint8_t* b = entries + block * 4 * quarter;
    std::memcpy(held, b + quarter, quarter);
    std::memcpy(b + quarter, b + 2 * quarter, quarter);
    std::memcpy(b + 2 * quarter, held, quarter);
  }
}

}  // namespace

int clut16_cnv(std::span<const uint8_t> src, std::span<uint8_t> out, uint32_t n) {
  if (n == 0 || !src.data() || !out.data()) return kBadArgument;
  if (!holds(src.size(), n, 2) || !holds(out.size(), n, 4)) return kBadArgument;
  for (size_t i = 0; i < n; ++i) {
    // Low byte first: bytes 00 7C make 0x7C00, written as 248, 0, 0.
    c16to24(static_cast<uint16_t>(src[2 * i] | (src[2 * i + 1] << 8)), &out[4 * i]);
    out[4 * i + 3] = 0;
  }
  return kOk;
}

int clut32_cnv(std::span<const uint8_t> src, std::span<uint8_t> out, uint32_t n) {
  if (n == 0 || !src.data() || !out.data()) return kBadArgument;
  if (!holds(src.size(), n, 4) || !holds(out.size(), n, 4)) return kBadArgument;
  for (size_t i = 0; i < n; ++i) {
    rgb2bgr(&src[4 * i], &out[4 * i]);
    out[4 * i + 3] = 0;
  }
  return kOk;
}

// Exchanging the same quarters twice restores the order, so swiz_clut simply calls this.
int unswiz_clut(std::span<uint8_t> palette) {
  if (palette.size() < 1024) return kBadArgument;
  swap_middle_quarters(palette.data(), 4);
  return kOk;
}

int clut32_alpha(std::span<const uint8_t> src, std::span<uint8_t> alpha, uint32_t n) {
  if (n == 0 || !src.data() || !alpha.data()) return kBadArgument;
  if (!holds(src.size(), n, 4) || !holds(alpha.size(), n, 1)) return kBadArgument;
  for (size_t i = 0; i < n; ++i) alpha[i] = src[4 * i + 3];
  return kOk;
}

int unswiz_clut_alpha(std::span<uint8_t> alpha) {
  if (alpha.size() < 256) return kBadArgument;
  swap_middle_quarters(alpha.data(), 1);
  return kOk;
}
