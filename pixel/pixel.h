// Pixel transforms: palette conversion, the 8-bit and 4-bit unswizzles, the
// tile mosaic and the crop, and the console's per-pixel texture layouts.
// Images are linear: rows top to bottom without gaps; 4-bit images hold the
// left pixel in the high nibble. Every transform is handed its bytes as
// spans and answers -501, writing nothing, when the sides do not fit them.
#pragma once

#include <cstdint>
#include <span>

// Palettes. A bmp palette entry is B, G, R, 0.
int c16to24(uint16_t colour, uint8_t* out);
int rgb2bgr(const uint8_t* in, uint8_t* out);
// n little-endian 5:5:5 colours to n bmp palette entries (src >= 2n, out >= 4n bytes).
int clut16_cnv(std::span<const uint8_t> src, std::span<uint8_t> out, uint32_t n);
// n colours of R, G, B, A to n bmp palette entries (src >= 4n, out >= 4n bytes).
int clut32_cnv(std::span<const uint8_t> src, std::span<uint8_t> out, uint32_t n);
// Swaps entries 8-15 and 16-23 in each block of 32 of a 256-entry palette
// (1024 bytes).
int unswiz_clut(std::span<uint8_t> palette);
// The stored alpha of n colours of R, G, B, A, one byte per entry (src >= 4n,
// alpha >= n bytes), so that a writer of transparent pictures can keep it.
int clut32_alpha(std::span<const uint8_t> src, std::span<uint8_t> alpha, uint32_t n);
// unswiz_clut's reordering on 256 alpha bytes, one per entry.
int unswiz_clut_alpha(std::span<uint8_t> alpha);

// The way back, for pictures put into an archive.
// The 5:5:5 colour whose c16to24 is nearest to the three bytes B, G, R at
// in: each channel (v + 4) / 8, at most 31, so every byte c16to24 makes
// comes back to its own 5-bit value. Bit 15 is left 0. -501 when in or
// colour is null.
int c24to16(const uint8_t* in, uint16_t* colour);
// n bmp palette entries back to n stored 5:5:5 colours (bmp >= 4n, out >= 2n
// bytes). Bit 15, which the bmp palette does not carry, keeps the value out
// holds: pass the stored palette to overwrite.
int clut16_pack(std::span<const uint8_t> bmp, std::span<uint8_t> out, uint32_t n);
// n bmp palette entries and their stored alpha (one byte per entry, on the
// console's scale: 0x80 opaque) back to n stored R, G, B, A colours (bmp >=
// 4n, alpha >= n, out >= 4n bytes). png_keep_alpha (png/) brings a
// picture's alpha back to that scale.
int clut32_pack(std::span<const uint8_t> bmp, std::span<const uint8_t> alpha, std::span<uint8_t> out, uint32_t n);
// The stored entry order of a 256-entry palette (1024 bytes) from index
// order. Swapping entries 8-15 with 16-23 is its own inverse, so this is
// unswiz_clut again; the name says which way the caller goes.
int swiz_clut(std::span<uint8_t> palette);
// The same on 256 alpha bytes, one per entry.
int swiz_clut_alpha(std::span<uint8_t> alpha);

// Swizzled tile to linear image; src and dst each hold at least the tile's
// bytes. They may overlap (dst first): the whole source is read before the
// destination is written.
int unswiz_8b(std::span<const uint8_t> src, std::span<uint8_t> dst, uint32_t width, uint32_t height);
int unswiz_4b(std::span<const uint8_t> src, std::span<uint8_t> dst, uint32_t width, uint32_t height);

// Linear image to swizzled tile: the inverses of unswiz_8b and unswiz_4b,
// so that swiz(unswiz(x)) == x and unswiz(swiz(y)) == y. Defined for the
// sides at which the unswizzles move every source element to exactly one
// place: 8-bit sides multiples of 8; 4-bit widths multiples of 16 and
// heights multiples of 128. Other sides have no inverse and give -501, as
// do the unswizzles' own refusals (nothing is written then); -503 when
// scratch memory is not available. src and dst may overlap.
int swiz_8b(std::span<const uint8_t> src, std::span<uint8_t> dst, uint32_t width, uint32_t height);
int swiz_4b(std::span<const uint8_t> src, std::span<uint8_t> dst, uint32_t width, uint32_t height);

// Joins cols × rows tiles lying one after another into one image; src and
// dst each hold at least all the tiles' bytes, and may be the same bytes.
int tile2rect(std::span<const uint8_t> src, std::span<uint8_t> dst, uint32_t cols, uint32_t rows, uint32_t tile_w,
              uint32_t tile_h, uint16_t bpp);
// Copies the cut_w × cut_h rectangle at (x, y) out of a src_w × src_h image
// of whole bytes per pixel; src and dst may be the same bytes.
int cutimage(std::span<const uint8_t> src, std::span<uint8_t> dst, uint32_t src_w, uint32_t src_h, uint32_t cut_w,
             uint32_t cut_h, uint32_t x, uint32_t y, uint16_t bpp);

// The inverses, for pictures put back: the joined image of cols × rows tiles
// back to the tiles one after another (tile2rect undone), and a cut_w ×
// cut_h image put into the rectangle at (x, y) of a dst_w × dst_h image of
// whole bytes per pixel, the rest of which keeps its bytes (cutimage undone).
// Source and destination must not overlap (-501).
int rect2tile(std::span<const uint8_t> src, std::span<uint8_t> dst, uint32_t cols, uint32_t rows, uint32_t tile_w,
              uint32_t tile_h, uint16_t bpp);
int pasteimage(std::span<const uint8_t> src, std::span<uint8_t> dst, uint32_t dst_w, uint32_t dst_h, uint32_t cut_w,
               uint32_t cut_h, uint32_t x, uint32_t y, uint16_t bpp);

// The console's texture layouts, one pixel at a time: where the swizzled
// bytes of a tile keep pixel (x, y). The unswizzles give the same result
// for the sides the archive walk accepts; tests and the fixture use these.
// Offset in the swizzled source of the byte of pixel (x, y) of a PSMT8 tile
// of the given width (a multiple of 8).
uint64_t psmt8_source_byte(uint32_t x, uint32_t y, uint32_t width);
// Nibble of the swizzled source that holds pixel (x, y) of a 4-bit tile
// (width and height multiples of 128): byte index * 2, plus 1 for the high
// nibble.
uint64_t psmt4_source_nibble(uint32_t x, uint32_t y, uint32_t width);
