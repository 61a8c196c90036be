// The BMP encoder on arbitrary sizes and bit depths, in memory: it reads no
// byte past the picture or the palette (both allocated to their exact size),
// refuses what it cannot encode without writing a byte, and an encoded file
// holds the headers, the palette and the rows bottom-up, each padded with
// zeros.
#include <cstring>
#include <string>

#include "bmp/bmp.h"
#include "fuzz/fuzz_support.h"

namespace {

// Reads four bytes, lowest first. The top byte is cast to unsigned before its shift, since a byte
// of 0x80 or more moved up 24 bits would not fit a signed int. The caller must know that at + 3
// lies inside b.
uint32_t u32_at(const fuzz::Bytes& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

void check_file(const fuzz::Bytes& f, const fuzz::Bytes& palette, const fuzz::Bytes& pixels, uint32_t width,
                uint32_t height, uint16_t bpp) {
  const uint64_t bits = uint64_t{width} * bpp;
  // The row is rounded up to whole bytes, the stride to whole 32-bit words: 3 pixels of 24 bits
  // are 72 bits, so row is 9, stride 12, and three bytes are padding.
  const uint64_t row = (bits + 7) / 8, stride = (bits + 31) / 32 * 4;
  const uint64_t palette_bytes = bpp < 16 ? 4u << bpp : 0;
  const uint64_t data_at = 54 + palette_bytes;
  // The size comes first because every later check indexes f without looking at its bounds.
  fuzz::require(f.size() == data_at + stride * height, "file size");
  fuzz::require(f[0] == 'B' && f[1] == 'M' && u32_at(f, 2) == f.size() && u32_at(f, 10) == data_at, "file header");
  fuzz::require(u32_at(f, 14) == 40 && u32_at(f, 18) == width && u32_at(f, 22) == height, "info header sides");
  fuzz::require((f[26] | f[27] << 8) == 1 && (f[28] | f[29] << 8) == bpp && u32_at(f, 34) == stride * height,
                "info header format");
  fuzz::require(palette_bytes == 0 || std::memcmp(&f[54], palette.data(), palette_bytes) == 0, "palette");
  for (uint64_t y = 0; y < height; ++y) {
    // Picture row 0 is stored last: with height 3 it starts two strides after data_at.
    const uint8_t* stored = &f[data_at + (height - 1 - y) * stride];
    fuzz::require(std::memcmp(stored, &pixels[y * row], row) == 0, "row bytes");
    for (uint64_t pad = row; pad < stride; ++pad) fuzz::require(stored[pad] == 0, "row padding not zero");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Reader in(data, size);
  const uint32_t width = in.u16(), height = in.u16();
  const uint8_t choice = in.u8();
  constexpr uint16_t kDepths[] = {1, 4, 8, 24};
  // Bit 7 takes any 16-bit depth from the input, else the low two bits pick a known one. So 0x42
  // means 8 bits with pixels but no palette.
  const uint16_t bpp = choice & 0x80 ? in.u16() : kDepths[choice & 3];
  const bool with_palette = !(choice & 0x40), with_pixels = !(choice & 0x20);
  const uint64_t row = (uint64_t{width} * bpp + 7) / 8;
  // A height of 0 makes the product 0 for any width, so the row needs a bound of its own.
  if (row * height > fuzz::kMaxBytes || row > (1u << 16)) return 0;

  const fuzz::Bytes palette = in.fill(bpp < 16 ? 4u << bpp : 0);
  const fuzz::Bytes pixels = fuzz::Reader(data, size).fill(row * height);
  fuzz::Bytes file;
  const std::span<const uint8_t> none;
  const int r = bmp_encode(with_palette ? palette : none, with_pixels ? pixels : none, width, height, bpp,
                           [&](std::span<const uint8_t> bytes) {
                             file.insert(file.end(), bytes.begin(), bytes.end());
                             return true;
                           });

  const bool known_depth = bpp == 1 || bpp == 4 || bpp == 8 || bpp == 24;
  // Two 16-bit sides multiply without wrapping in 32 bits, so the product is 0 only when a side is
  // 0.
  const bool writable = known_depth && (with_palette || bpp >= 16) && with_pixels && width * height != 0;
  if (!writable) {
    fuzz::require(r == -501 && file.empty(), "refused picture left traces");
    return 0;
  }
  fuzz::require(r == 0, "picture not encoded");
  check_file(file, palette, pixels, width, height, bpp);
  return 0;
}
