#include "pixel/pixel.h"
#include "pixel/scratch.h"

namespace {

// Source byte, within each 32-byte group, of the first half of an 8-row block.
constexpr uint8_t kB8[32] = {0,  4,  8,  12, 16, 20, 24, 28, 2,  6,  10, 14, 18, 22, 26, 30,
                             17, 21, 25, 29, 1,  5,  9,  13, 19, 23, 27, 31, 3,  7,  11, 15};

// Pass 1: byte shuffle inside 32-byte groups, block of 8 rows by block.
void shuffle_bytes(const uint8_t* src, uint8_t* scratch, uint64_t width, uint64_t height, uint64_t total) {
  const uint64_t block = width * 8, half = width * 4;
  for (uint64_t start = 0, b = 0; b < height / 8; ++b, start += block) {
    for (uint64_t i = 0; i < block; ++i) {
      const uint64_t j = i % 32;
      const uint64_t offset = i < half ? kB8[j] : (kB8[j] + 16u) % 32u;
      const uint64_t from = start + (i - j) + offset;
      if (from < total) scratch[start + i] = src[from];
    }
  }
}

// Pass 2: 16-byte chunks of each 4-row band, even chunks to the band's first
// two rows, odd chunks to its last two.
void interleave_chunks(const uint8_t* scratch, uint8_t* dst, uint64_t width, uint64_t height, uint64_t total) {
  const uint64_t band = width * 4, chunks = width / 4, odd_base = width / 8;
  for (uint64_t start = 0, r = 0; r < height / 4; ++r, start += band) {
    for (uint64_t c = 0; c < chunks; ++c) {
      const uint64_t pos = c / 2 + (c % 2 ? odd_base : 0);
      copy_clipped(scratch, start + c * 16, total, dst, start + pos * 16, total, 16);
    }
  }
}

}  // namespace

int unswiz_8b(const uint8_t* src, uint8_t* dst, uint32_t width, uint32_t height) {
  const uint64_t total = uint64_t{width} * height;
  if (total == 0 || !src || !dst) return -501;
  // With sides that are multiples of 8 both passes write every byte;
  // otherwise bytes the passes leave out are zero.
  const bool every_byte_written = width % 8 == 0 && height % 8 == 0;
  Scratch scratch = make_scratch(total, !every_byte_written);
  if (!scratch) return -503;
  shuffle_bytes(src, scratch.get(), width, height, total);
  // The source has been read in full: only now may the destination change.
  if (!every_byte_written) std::memset(dst, 0, total);
  interleave_chunks(scratch.get(), dst, width, height, total);
  return 0;
}
