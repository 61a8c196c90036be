// tile2rect on arbitrary counts, sizes, bit depths and bytes, between
// separate buffers and in place as the picture assembly uses it; each tile
// row of the result is checked against where the tile belongs.
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "pixel/pixel.h"

namespace {

// Tile c of tile row R, its line y, lands at picture row R × tile_h + y,
// byte column c × line.
bool joined_correctly(const fuzz::Bytes& src, const fuzz::Bytes& dst, uint64_t cols, uint64_t rows, uint64_t line,
                      uint64_t tile_h) {
  for (uint64_t tile = 0; tile < cols * rows; ++tile)
    for (uint64_t y = 0; y < tile_h; ++y) {
      const uint64_t from = (tile * tile_h + y) * line;
      const uint64_t to = ((tile / cols) * tile_h + y) * cols * line + (tile % cols) * line;
      if (std::memcmp(&src[from], &dst[to], line) != 0) return false;
    }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Reader in(data, size);
  const uint32_t cols = in.u8(), rows = in.u8(), tile_w = in.u16(), tile_h = in.u16();
  const uint16_t bpp = in.u16();
  const uint64_t line = uint64_t{tile_w} * bpp / 8;
  const uint64_t total = line * tile_h * cols * rows;
  if (total > fuzz::kMaxBytes) return 0;
  const fuzz::Bytes src = in.fill(total);

  fuzz::Bytes separate(total);
  const int r = total ? tile2rect(src, separate, cols, rows, tile_w, tile_h, bpp)
                      : tile2rect({}, {}, cols, rows, tile_w, tile_h, bpp);
  if (total == 0) {
    fuzz::require(r == -501, "empty mosaic not refused");
    return 0;
  }
  fuzz::require(r == 0, "mosaic refused");
  fuzz::require(joined_correctly(src, separate, cols, rows, line, tile_h), "tile in the wrong place");

  fuzz::Bytes shared = src;
  fuzz::require(tile2rect(shared, shared, cols, rows, tile_w, tile_h, bpp) == 0, "in-place refused");
  fuzz::require(shared == separate, "in-place mosaic differs");
  return 0;
}
