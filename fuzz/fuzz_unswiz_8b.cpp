// unswiz_8b on arbitrary sizes and bytes: reads and writes stay inside the
// tile (the sanitizers watch), in-place decoding agrees with separate
// buffers, and sides that are multiples of 8 move every byte exactly once.
#include "fuzz/fuzz_unswizzle.h"
#include "pixel/pixel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::Bytes tile = fuzz::decode_both_ways(data, size, unswiz_8b, 8);
  if (tile.empty()) return 0;
  fuzz::Reader in(data, size);
  const uint32_t width = in.u16(), height = in.u16();
  in.u16();
  if (width % 8 == 0 && height % 8 == 0)
    fuzz::require(fuzz::histogram(tile, false) == fuzz::histogram(in.fill(tile.size()), false),
                  "not a permutation of the source");
  return 0;
}
