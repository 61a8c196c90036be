// unswiz_4b on arbitrary sizes and bytes: reads and writes stay inside the
// tile (the sanitizers watch), in-place decoding agrees with separate
// buffers, and widths of 16k with heights of 128k move every nibble once.
#include "fuzz/fuzz_unswizzle.h"
#include "pixel/pixel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::Bytes tile = fuzz::decode_both_ways(data, size, unswiz_4b, 4);
  if (tile.empty()) return 0;
  fuzz::Reader in(data, size);
  const uint32_t width = in.u16(), height = in.u16();
  in.u16();
  if (width % 16 == 0 && height % 128 == 0)
    fuzz::require(fuzz::histogram(tile, true) == fuzz::histogram(in.fill(tile.size()), true),
                  "not a permutation of the source nibbles");
  return 0;
}
