/*
 * Turns a palette and tightly packed pixel rows into a BMP stream sent through a caller's write
 * callback. The encoder first runs the same check that callers can run alone, and the later casts
 * and pointer steps rely on it. One layout calculation feeds both, so the sizes that are checked
 * are the sizes written. Header, palette and padded rows then pass through one block buffer, whose
 * last flush decides the result.
 */
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "bmp/bmp.h"
#include "report/report.h"

namespace {

constexpr uint32_t kHeaderBytes = 54;

void put_u16(uint8_t* at, uint32_t v) {
  at[0] = static_cast<uint8_t>(v);
  at[1] = static_cast<uint8_t>(v >> 8);
}
void put_u32(uint8_t* at, uint32_t v) {
  put_u16(at, v);
  put_u16(at + 2, v >> 16);
}

struct Layout {
  uint64_t row_bytes;  // one row in memory
  uint64_t stride;     // one row in the file
  uint32_t palette_bytes;
  uint64_t image_bytes;
  uint64_t file_bytes;
};

// The stride rounds a row up to four bytes: 5 pixels at 24 bits are 120 bits, so 15 bytes in
// memory and 16 in the file. Sums are 64-bit so that an oversized picture can still be compared
// with the limit.
Layout layout_of(uint32_t width, uint32_t height, uint16_t bpp) {
  Layout l{};
  const uint64_t bits = uint64_t{width} * bpp;
  l.row_bytes = (bits + 7) / 8;
  l.stride = bits % 32 != 0 ? (bits / 32) * 4 + 4 : bits / 8;
  l.palette_bytes = bpp < 16 ? (1u << bpp) * 4 : 0;
  l.image_bytes = l.stride * height;
  l.file_bytes = kHeaderBytes + l.palette_bytes + l.image_bytes;
  return l;
}

// Skips the fields that stay zero, so h must arrive zeroed. The narrowing casts lose nothing once
// bmp_check has passed. A positive height means the bottom row comes first.
void fill_headers(uint8_t* h, const Layout& l, uint32_t width, uint32_t height, uint16_t bpp) {
  put_u16(h + 0, 0x4D42);
  put_u32(h + 2, static_cast<uint32_t>(l.file_bytes));
  put_u32(h + 10, kHeaderBytes + l.palette_bytes);
  put_u32(h + 14, 40);
  put_u32(h + 18, width);
  put_u32(h + 22, height);
  put_u16(h + 26, 1);
  put_u16(h + 28, bpp);
  put_u32(h + 34, static_cast<uint32_t>(l.image_bytes));
}

// The file's bytes gathered into large blocks, each handed on in one write:
// rows go out last first, and one write per row costs several times more
// than the copy.
class BlockWriter {
 public:
  BlockWriter(const WriteBytes& write, uint8_t* block, uint64_t capacity)
      : write_(write), block_(block), capacity_(capacity) {}

  void put(const uint8_t* data, uint64_t len) {
    while (len > 0 && ok_) {
      const uint64_t n = std::min(len, capacity_ - used_);
      std::memcpy(block_ + used_, data, n);
      advance(n);
      data += n;
      len -= n;
    }
  }
  void put_zeros(uint64_t len) {
    while (len > 0 && ok_) {
      const uint64_t n = std::min(len, capacity_ - used_);
      std::memset(block_ + used_, 0, n);
      advance(n);
      len -= n;
    }
  }
  // True when every byte was taken.
  bool finish() {
    flush();
    return ok_;
  }

 private:
  void advance(uint64_t n) {
    used_ += n;
    // Flushing as soon as the block is full keeps used_ below capacity_, so the loops above always
    // have room to progress.
    if (used_ == capacity_) flush();
  }
  void flush() {
    // After one failed write ok_ stays false: later puts do nothing and the callback isn't called
    // again.
    if (ok_ && used_ > 0) ok_ = write_({block_, static_cast<size_t>(used_)});
    used_ = 0;
  }

  const WriteBytes& write_;
  uint8_t* block_;
  uint64_t capacity_;
  uint64_t used_ = 0;
  bool ok_ = true;
};

constexpr uint64_t kBlockBytes = 256 * 1024;

}  // namespace

int bmp_check(std::span<const uint8_t> palette, std::span<const uint8_t> pixels, uint32_t width, uint32_t height,
              uint16_t bpp) {
  if (bpp != 24 && bpp != 8 && bpp != 4 && bpp != 1) return kBadArgument;
  if ((bpp < 16 && palette.empty()) || pixels.empty() || width * height == 0) return kBadArgument;
  const Layout l = layout_of(width, height, bpp);
  // The header keeps sizes in 32 bits and the sides as signed values.
  if (l.file_bytes > 0xFFFFFFFFu || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu) return kBadArgument;
  // At 24 bits palette_bytes is 0, so an empty palette passes.
  if (palette.size() < l.palette_bytes || pixels.size() < l.row_bytes * height) return kBadArgument;
  return kOk;
}

int bmp_encode(std::span<const uint8_t> palette, std::span<const uint8_t> pixels, uint32_t width, uint32_t height,
               uint16_t bpp, const WriteBytes& write) {
  if (const int r = bmp_check(palette, pixels, width, height, bpp); r != kOk) return r;
  const Layout l = layout_of(width, height, bpp);

  // Without memory for a large block the picture goes out through a small one.
  uint8_t small_block[4096];
  const uint64_t block_bytes = std::min(l.file_bytes, kBlockBytes);
  const std::unique_ptr<uint8_t[]> large_block(new (std::nothrow) uint8_t[block_bytes]);
  BlockWriter out(write, large_block ? large_block.get() : small_block, large_block ? block_bytes : sizeof small_block);

  uint8_t header[kHeaderBytes] = {};
  fill_headers(header, l, width, height, bpp);
  out.put(header, kHeaderBytes);
  out.put(palette.data(), l.palette_bytes);
  // Testing before decrementing visits height - 1 down to 0 without the unsigned counter wrapping
  // inside the loop.
  for (uint64_t row = height; row-- > 0;) {
    out.put(pixels.data() + row * l.row_bytes, l.row_bytes);
    out.put_zeros(l.stride - l.row_bytes);
  }
  return out.finish() ? kOk : kWriteFailed;
}
