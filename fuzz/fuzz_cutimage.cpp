// cutimage on arbitrary sizes, corners (the whole 32-bit range) and bit
// depths: out-of-bounds rectangles are refused before anything is read, and
// an accepted one is copied exactly, in place too.
#include <algorithm>
#include <cstring>
#include <span>

#include "fuzz/fuzz_support.h"
#include "pixel/pixel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Reader in(data, size);
  const uint32_t src_w = in.u16(), src_h = in.u16();
  const uint32_t cut_w = in.u32(), cut_h = in.u32(), x = in.u32(), y = in.u32();
  const uint16_t bpp = in.u16();
  const uint64_t px = static_cast<uint8_t>(bpp / 8);
  const uint64_t total = uint64_t{src_w} * src_h * px;
  if (total > fuzz::kMaxBytes) return 0;
  const fuzz::Bytes src = in.fill(total);

  const bool inside = uint64_t{cut_w} + x <= src_w && uint64_t{cut_h} + y <= src_h;
  const uint64_t out_row = uint64_t{cut_w} * px;
  // An accepted rectangle lies inside the picture, so its bytes fit in total.
  const uint64_t cut_bytes = inside ? out_row * cut_h : 0;
  fuzz::Bytes out(std::max<uint64_t>(cut_bytes, 1));
  const std::span<const uint8_t> from = total ? std::span<const uint8_t>(src) : std::span<const uint8_t>{};
  const int r = cutimage(from, out, src_w, src_h, cut_w, cut_h, x, y, bpp);
  if (!inside || total == 0) {
    fuzz::require(r == -501, "rectangle outside the picture not refused");
    return 0;
  }
  fuzz::require(r == 0, "rectangle refused");
  for (uint64_t i = 0; i < cut_h; ++i)
    fuzz::require(std::memcmp(&out[i * out_row], &src[((y + i) * src_w + x) * px], out_row) == 0, "wrong bytes cut");

  fuzz::Bytes shared = src;
  fuzz::require(cutimage(shared, shared, src_w, src_h, cut_w, cut_h, x, y, bpp) == 0, "in-place refused");
  fuzz::require(std::equal(out.begin(), out.begin() + cut_bytes, shared.begin()), "in-place crop differs");
  return 0;
}
