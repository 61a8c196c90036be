// unswiz_4b on sizes and bytes drawn from the input: reads and writes stay
// inside the tile (the sanitizers watch), in-place decoding agrees with
// separate buffers, sides that are multiples of 128 put every pixel where
// the console's layout keeps it, and other sizes give what the two passes
// give (widths of 16k with heights of 128k moving every nibble once).
#include "fuzz/fuzz_unswizzle.h"
#include "pixel/pixel.h"

namespace {

FUZZ_REFERENCE bool follows_layout(const fuzz::Decoded& d) {
  for (uint32_t y = 0; y < d.height; ++y) {
    const uint8_t* row = d.tile.data() + uint64_t{y} * d.width / 2;
    for (uint32_t x = 0; x < d.width; ++x) {
      const uint64_t nibble = psmt4_source_nibble(x, y, d.width);
      const uint8_t source = d.src[nibble / 2];
      const int want = nibble % 2 ? source >> 4 : source & 0x0F;
      const int got = x % 2 ? row[x / 2] & 0x0F : row[x / 2] >> 4;  // left pixel high
      if (got != want) return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto decoded = fuzz::decode_both_ways(data, size, unswiz_4b, 4);
  if (!decoded) return 0;
  const uint32_t width = decoded->width, height = decoded->height;
  if (width % 128 == 0 && height % 128 == 0) {
    fuzz::require(follows_layout(*decoded), "a pixel is not where the layout keeps it");
    return 0;
  }
  fuzz::require(decoded->tile == fuzz::plain_unswiz_4b(decoded->src, width, height),
                "result differs from the plain passes");
  if (width % 16 == 0 && height % 128 == 0)
    fuzz::require(fuzz::histogram(decoded->tile, true) == fuzz::histogram(decoded->src, true),
                  "not a permutation of the source nibbles");
  return 0;
}
