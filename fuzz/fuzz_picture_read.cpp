// The BMP and PNG readers on arbitrary bytes: the first byte sets the pixel
// limit (2^(b mod 32), at most 2^20 pixels), the rest is the file, handed to
// both readers. A refused file leaves the caller's picture untouched and
// gives a reason; a decoded one is a picture whose bytes all exist (no read
// past the file, checked by the sanitizers), within the limit, whose every
// index names a colour of its palette, and which the extractor's encoder
// writes back to the same picture.
#include <cstring>
#include <string>

#include "bmp/bmp.h"
#include "fuzz/fuzz_support.h"
#include "png/png.h"

namespace {

constexpr uint64_t kMostPixels = 1u << 20;

void check_indexed(const DecodedPicture& p, uint64_t row_bytes) {
  const size_t colours = p.palette.size() / 4;
  fuzz::require(p.palette.size() % 4 == 0 && colours > 0 && colours <= (size_t{1} << p.bpp), "palette size");
  for (size_t i = 3; i < p.palette.size(); i += 4) fuzz::require(p.palette[i] == 0, "palette entry not B, G, R, 0");
  fuzz::require(p.alpha.empty() || p.alpha.size() == colours, "one alpha per colour");
  for (uint32_t y = 0; y < p.height; ++y)
    for (uint32_t x = 0; x < p.width; ++x) {
      const uint8_t byte = p.pixels[y * row_bytes + x * p.bpp / 8];
      const size_t index = p.bpp == 8 ? byte : (x % 2 ? byte & 0x0F : byte >> 4);
      fuzz::require(index < colours, "index past the palette");
    }
}

// An indexed picture through the BMP encoder and its reader again.
void check_written_back(const DecodedPicture& p) {
  fuzz::Bytes palette = p.palette;
  palette.resize(4u << p.bpp, 0);
  fuzz::Bytes file;
  const int r = bmp_encode(palette, p.pixels, p.width, p.height, p.bpp, [&](std::span<const uint8_t> b) {
    file.insert(file.end(), b.begin(), b.end());
    return true;
  });
  fuzz::require(r == 0, "decoded picture not encodable");
  DecodedPicture again;
  fuzz::require(bmp_decode(file, kMostPixels, again).empty(), "encoded picture not decodable");
  fuzz::require(again.pixels == p.pixels && again.bpp == p.bpp, "picture changed on its way back");
}

void check(std::string (*decode)(std::span<const uint8_t>, uint64_t, DecodedPicture&), const fuzz::Bytes& file,
           uint64_t limit) {
  DecodedPicture p;
  p.width = 7;
  const std::string reason = decode(file, limit, p);
  if (!reason.empty()) {
    fuzz::require(p.width == 7 && p.pixels.empty() && p.palette.empty(), "refused file left a picture");
    return;
  }
  fuzz::require(p.width > 0 && p.height > 0 && uint64_t{p.width} * p.height <= limit, "sides");
  fuzz::require(p.bpp == 4 || p.bpp == 8 || p.bpp == 32, "depth");
  const uint64_t row_bytes = (uint64_t{p.width} * p.bpp + 7) / 8;
  fuzz::require(p.pixels.size() == row_bytes * p.height, "pixel bytes");
  if (p.bpp == 32) {
    fuzz::require(p.palette.empty() && p.alpha.empty(), "palette of a direct picture");
    return;
  }
  check_indexed(p, row_bytes);
  check_written_back(p);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Reader in(data, size);
  const uint64_t limit = std::min<uint64_t>(uint64_t{1} << (in.u8() % 32), kMostPixels);
  const fuzz::Bytes file = in.rest();
  check(bmp_decode, file, limit);
  check(png_decode, file, limit);
  return 0;
}
