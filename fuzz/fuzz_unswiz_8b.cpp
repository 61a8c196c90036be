// unswiz_8b on sizes and bytes drawn from the input: reads and writes stay
// inside the tile (the sanitizers watch), in-place decoding agrees with
// separate buffers, sides that are multiples of 8 put every pixel where the
// console's layout keeps it, and other sides give what the two passes give.
#include "fuzz/fuzz_unswizzle.h"
#include "pixel/pixel.h"

namespace {

FUZZ_REFERENCE bool follows_layout(const fuzz::Decoded& d) {
  for (uint32_t y = 0; y < d.height; ++y) {
    const uint8_t* row = d.tile.data() + uint64_t{y} * d.width;
    for (uint32_t x = 0; x < d.width; ++x)
      if (row[x] != d.src[psmt8_source_byte(x, y, d.width)]) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto decoded = fuzz::decode_both_ways(data, size, unswiz_8b, 8);
  if (!decoded) return 0;
  if (decoded->width % 8 == 0 && decoded->height % 8 == 0)
    fuzz::require(follows_layout(*decoded), "a pixel is not where the layout keeps it");
  else
    fuzz::require(decoded->tile == fuzz::plain_unswiz_8b(decoded->src, decoded->width, decoded->height),
                  "result differs from the plain passes");
  return 0;
}
