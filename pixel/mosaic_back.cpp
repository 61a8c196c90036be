// The mosaic and the crop undone: a joined image back to its tiles one after
// another, and a cut rectangle put back into the image it was cut from.
#include "pixel/pixel.h"
#include "pixel/scratch.h"
#include "report/report.h"

int rect2tile(std::span<const uint8_t> src, std::span<uint8_t> dst, uint32_t cols, uint32_t rows, uint32_t tile_w,
              uint32_t tile_h, uint16_t bpp) {
  const uint64_t line = uint64_t{tile_w} * bpp / 8;
  const uint64_t total = line * tile_h * cols * rows;  // sides of 16 bits each: no overflow
  if (total == 0 || !src.data() || !dst.data()) return kBadArgument;
  if (src.size() < total || dst.size() < total || overlaps(src.data(), total, dst.data(), total)) return kBadArgument;
  // Tile c of tile row r keeps line y of joined row r * tile_h + y, from column c.
  uint8_t* to = dst.data();
  for (uint64_t r = 0; r < rows; ++r)
    for (uint64_t c = 0; c < cols; ++c)
      for (uint64_t y = 0; y < tile_h; ++y, to += line)
        std::memcpy(to, src.data() + ((r * tile_h + y) * cols + c) * line, line);
  return kOk;
}

int pasteimage(std::span<const uint8_t> src, std::span<uint8_t> dst, uint32_t dst_w, uint32_t dst_h, uint32_t cut_w,
               uint32_t cut_h, uint32_t x, uint32_t y, uint16_t bpp) {
  const uint64_t px = static_cast<uint8_t>(bpp / 8);
  if (uint64_t{cut_w} + x > dst_w || uint64_t{cut_h} + y > dst_h) return kBadArgument;
  const uint64_t total = uint64_t{dst_w} * dst_h * px;
  const uint64_t cut_row = uint64_t{cut_w} * px;
  if (total == 0 || !src.data() || !dst.data()) return kBadArgument;
  if (dst.size() < total || src.size() < cut_row * cut_h || overlaps(src.data(), cut_row * cut_h, dst.data(), total))
    return kBadArgument;
  const uint64_t dst_row = uint64_t{dst_w} * px;
  for (uint64_t i = 0; i < cut_h; ++i)
    std::memcpy(dst.data() + (y + i) * dst_row + uint64_t{x} * px, src.data() + i * cut_row, cut_row);
  return kOk;
}
