#include "pixel/pixel.h"
#include "pixel/scratch.h"

namespace {

constexpr uint8_t kB4[16] = {16, 24, 0, 8, 17, 25, 1, 9, 18, 26, 2, 10, 19, 27, 3, 11};

// Pass 1: 32-byte chunks shuffled inside bands of 64 × width bytes.
void shuffle_chunks(const uint8_t* src, uint8_t* scratch, uint64_t width, uint64_t total) {
  const uint64_t band = 64 * width, q4 = width / 4, q16 = width / 16;
  if (q4 == 0 || q16 == 0) return;
  for (uint64_t start = 0, b = 0; b < total / band; ++b, start += band) {
    for (uint64_t i = 0; i < 2 * width; ++i) {
      const uint64_t m = i % q4, g = i / q4;
      const uint64_t from = start + (m * 8 + g) * 32;
      const uint64_t to = start + (m / q16 + (m % q16) * 4 + g * q4) * 32;
      copy_clipped(src, from, total, scratch, to, total, 32);
    }
  }
}

// Pass 2: gathers nibbles, four output rows (2 × width bytes) per step.
void gather_nibbles(const uint8_t* scratch, uint8_t* dst, uint64_t width, uint64_t height, uint64_t total) {
  const uint64_t step = 2 * width;
  for (uint64_t r = 0; r < height / 4; ++r) {
    const uint64_t at = r * step;
    const uint8_t* t = scratch + at;
    uint8_t* d = dst + at;
    for (uint64_t i = 0; i < width; ++i) {
      const uint64_t c = i % 16, base = (i / 16) * 32;
      const uint64_t p = base + (i % 4) * 8 + c / 4;
      const uint64_t q = base + (kB4[c] & 0x1F);
      const uint64_t a = (r % 2 == 0) ? p : q;
      const uint64_t z = (r % 2 == 0) ? q : p;
      if (at + a + 4 < total && at + i < total) d[i] = static_cast<uint8_t>(((t[a] & 0x0F) << 4) | (t[a + 4] & 0x0F));
      if (at + z + 4 < total && at + width + i < total)
        d[width + i] = static_cast<uint8_t>((t[z] & 0xF0) | (t[z + 4] >> 4));
    }
  }
}

}  // namespace

int unswiz_4b(const uint8_t* src, uint8_t* dst, uint32_t width, uint32_t height) {
  const uint64_t total = uint64_t{width} * height / 2;
  if (total == 0 || !src || !dst) return -501;
  // For widths that are multiples of 16 pass 1 fills the scratch when the
  // height is a multiple of 128, and pass 2 every destination byte when it is
  // a multiple of 4; whatever the passes leave out is zero.
  const bool width_aligned = width % 16 == 0;
  Scratch scratch = make_scratch(total, !(width_aligned && height % 128 == 0));
  if (!scratch) return -503;
  shuffle_chunks(src, scratch.get(), width, total);
  // The source has been read in full: only now may the destination change.
  if (!(width_aligned && height % 4 == 0)) std::memset(dst, 0, total);
  gather_nibbles(scratch.get(), dst, width, height, total);
  return 0;
}
