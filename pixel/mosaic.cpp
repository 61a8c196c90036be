#include "pixel/pixel.h"
#include "pixel/scratch.h"
#include "report/report.h"

namespace {

// a × b, or false when the product does not fit in 64 bits.
bool multiply(uint64_t a, uint64_t b, uint64_t& out) { return !__builtin_mul_overflow(a, b, &out); }

// The source itself, or a scratch copy of it when it shares bytes with the
// destination.
const uint8_t* readable_source(const uint8_t* src, uint64_t src_len, const uint8_t* dst, uint64_t dst_len,
                               SourceCopy& copy) {
  if (!overlaps(src, src_len, dst, dst_len)) return src;
  copy = make_source_copy(src, src_len);
  if (!copy.at) return nullptr;
  std::memcpy(copy.at, src, src_len);
  return copy.at;
}

// One row of tiles: tile c's rows go to column c of the joined rows.
void join_tile_row(const uint8_t* from, uint8_t* to, uint64_t cols, uint64_t tile_h, uint64_t line) {
  for (uint64_t c = 0; c < cols; ++c)
    for (uint64_t y = 0; y < tile_h; ++y, from += line) std::memcpy(to + (y * cols + c) * line, from, line);
}

// One row of tiles in place. Joined line j (piece j mod cols of joined row
// j / cols) takes tile line s, line j / cols of tile j mod cols; tile line j
// is overwritten when joined line j is written. Going through j in order, a
// tile line whose joined place comes later is put aside first, at its own
// offset in `aside`; about half the lines need it, where a copy of the whole
// row of tiles would move every byte twice.
void join_tile_row_in_place(uint8_t* row, uint8_t* aside, uint64_t cols, uint64_t tile_h, uint64_t line) {
  uint64_t tile = 0, tile_line = 0;    // tile line j: line tile_line of tile `tile`
  uint64_t joined_row = 0, piece = 0;  // joined line j: piece `piece` of joined row joined_row
  for (uint64_t j = 0; j < cols * tile_h; ++j) {
    if (tile_line * cols + tile > j) std::memcpy(aside + j * line, row + j * line, line);
    const uint64_t s = piece * tile_h + joined_row;
    if (s != j) std::memcpy(row + j * line, (s < j ? aside : row) + s * line, line);
    if (++tile_line == tile_h) tile_line = 0, ++tile;
    if (++piece == cols) piece = 0, ++joined_row;
  }
}

}  // namespace

int tile2rect(std::span<const uint8_t> src_bytes, std::span<uint8_t> dst_bytes, uint32_t cols, uint32_t rows,
              uint32_t tile_w, uint32_t tile_h, uint16_t bpp) {
  const uint8_t* src = src_bytes.data();
  uint8_t* dst = dst_bytes.data();
  const uint64_t line = uint64_t{tile_w} * bpp / 8;
  uint64_t total = 0;
  if (!multiply(line, tile_h, total) || !multiply(total, cols, total) || !multiply(total, rows, total))
    return kBadArgument;
  if (total == 0 || !src || !dst) return kBadArgument;
  if (src_bytes.size() < total || dst_bytes.size() < total) return kBadArgument;

  // A row of tiles becomes the same bytes of the joined image.
  const uint64_t row_bytes = total / rows;
  if (src == dst) {
    SourceCopy aside = make_source_copy(dst, row_bytes);
    if (!aside.at) return kNoMemory;
    for (uint64_t r = 0; r < rows; ++r) join_tile_row_in_place(dst + r * row_bytes, aside.at, cols, tile_h, line);
    return kOk;
  }
  return by_bands(src, dst, row_bytes, rows,
                  [&](uint64_t, const uint8_t* from, uint8_t* to) { join_tile_row(from, to, cols, tile_h, line); });
}

int cutimage(std::span<const uint8_t> src_bytes, std::span<uint8_t> dst_bytes, uint32_t src_w, uint32_t src_h,
             uint32_t cut_w, uint32_t cut_h, uint32_t x, uint32_t y, uint16_t bpp) {
  const uint8_t* src = src_bytes.data();
  uint8_t* dst = dst_bytes.data();
  const uint64_t px = static_cast<uint8_t>(bpp / 8);
  if (uint64_t{cut_w} + x > src_w || uint64_t{cut_h} + y > src_h) return kBadArgument;
  uint64_t total = 0;
  if (!multiply(uint64_t{src_w} * src_h, px, total) || total == 0 || !src || !dst) return kBadArgument;
  // The cut fits inside the source, so its size cannot overflow either.
  const uint64_t out_row = uint64_t{cut_w} * px;
  if (src_bytes.size() < total || dst_bytes.size() < out_row * cut_h) return kBadArgument;

  SourceCopy copy;
  const uint8_t* from = readable_source(src, total, dst, out_row * cut_h, copy);
  if (!from) return kNoMemory;

  const uint64_t src_row = uint64_t{src_w} * px;
  for (uint64_t i = 0; i < cut_h; ++i)
    std::memcpy(dst + i * out_row, from + (y + i) * src_row + uint64_t{x} * px, out_row);
  return kOk;
}
