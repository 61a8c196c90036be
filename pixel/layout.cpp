#include "pixel/pixel.h"

// The Graphics Synthesizer keeps textures in pages of 32 blocks of 256
// bytes; a block is four columns of 64 bytes. In PSMCT32 (32-bit pixels) a
// page is 64 × 32 pixels, a block 8 × 8, a column 8 × 2. The swizzled tiles
// of the archives are PSMT8 and PSMT4 textures read back from that memory as
// PSMCT32 pixels, row by row: the routines below follow a pixel to its
// column, to the 32-bit word of the column that holds it, and to that word's
// place in the PSMCT32 rows.

namespace {

// Inside a 64-byte column, the PSMT8 and PSMT4 pixels of column row cy sit
// in the 32-bit words of PSMCT32 column row cy mod 2. Their word columns are
// the pixel's column mod 8, turned by four words on the column rows 2 and 3
// of even columns and on rows 0 and 1 of odd ones.
uint32_t word_column(uint32_t cx, uint32_t cy, uint32_t column) {
  const uint32_t turned = ((cy >> 1) ^ column) & 1;
  return ((cx & 7) + 4 * turned) & 7;
}

// The PSMT4 block at (bx, by) of a page (4 × 8 blocks of 32 × 16 pixels)
// takes the place of the PSMCT32 block with the same number (8 × 4 blocks of
// 8 × 8 pixels). PSMT4 numbers its blocks by interleaving the bits of by and
// bx starting with by; PSMCT32 interleaves bx and by starting with bx.
uint32_t psmt4_block_number(uint32_t bx, uint32_t by) {
  return (by & 1) | (bx & 1) << 1 | (by & 2) << 1 | (bx & 2) << 2 | (by & 4) << 2;
}
uint32_t psmct32_block_x(uint32_t block) { return (block & 1) | ((block >> 1) & 2) | ((block >> 2) & 4); }
uint32_t psmct32_block_y(uint32_t block) { return ((block >> 1) & 1) | ((block >> 2) & 2); }

}  // namespace

// PSMT8 pages (128 × 64) and blocks (16 × 16) line up with PSMCT32 pages and
// blocks of half the sides, numbered alike, so only the columns differ: each
// band of four rows is one row of 16 × 4 columns, kept as two PSMCT32 rows of
// 2 × width bytes. Word row cy mod 2 of every column is one 32-byte run; the
// runs of the band's rows 0 and 1 (or 2 and 3) follow each other as one line
// of 2 × width pixels, 16 pixels a run. In a run, pixel cx sits in byte
// (cy / 2) + 2 × (cx / 8) of its word.
uint64_t psmt8_source_byte(uint32_t x, uint32_t y, uint32_t width) {
  const uint32_t cy = y & 3, column = (y >> 2) & 1;
  const uint64_t along = uint64_t{cy & 1} * width + x;
  const uint32_t cx = static_cast<uint32_t>(along % 16);
  const uint64_t run = uint64_t{y / 4} * 4 * width + along / 16 * 32;
  return run + 4 * word_column(cx, cy, column) + (cy >> 1) + 2 * (cx >> 3);
}

// PSMT4 pages (128 × 128) line up with PSMCT32 pages of 64 × 32; blocks
// (32 × 16) and their columns (32 × 4) take the place of the PSMCT32 block
// of the same number. Pixel cx of a column sits in byte cx / 8 of its word,
// in the low nibble on column rows 0 and 1 and in the high one on rows 2
// and 3.
uint64_t psmt4_source_nibble(uint32_t x, uint32_t y, uint32_t width) {
  const uint32_t in_x = x % 128, in_y = y % 128;
  const uint32_t block = psmt4_block_number(in_x / 32, in_y / 16);
  const uint32_t column = (in_y / 4) & 3, cx = in_x % 32, cy = in_y & 3;
  const uint64_t word_x = uint64_t{x / 128} * 64 + psmct32_block_x(block) * 8 + word_column(cx, cy, column & 1);
  const uint64_t word_y = uint64_t{y / 128} * 32 + psmct32_block_y(block) * 8 + column * 2 + (cy & 1);
  const uint64_t byte = (word_y * (width / 2) + word_x) * 4 + cx / 8;
  return byte * 2 + (cy >> 1);
}
