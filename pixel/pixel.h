// Pixel transforms: palette conversion, the 8-bit and 4-bit unswizzles, the
// tile mosaic and the crop. Images are linear: rows top to bottom without
// gaps; 4-bit images hold the left pixel in the high nibble.
#pragma once

#include <cstdint>

// Palettes. A bmp palette entry is B, G, R, 0.
int c16to24(uint16_t colour, uint8_t* out);
int rgb2bgr(const uint8_t* in, uint8_t* out);
// n little-endian 5:5:5 colours to n bmp palette entries.
int clut16_cnv(const uint8_t* src, uint8_t* out, uint32_t n);
// n colours of R, G, B, A to n bmp palette entries.
int clut32_cnv(const uint8_t* src, uint8_t* out, uint32_t n);
// Swaps entries 8-15 and 16-23 in each block of 32 of a 256-entry palette.
int unswiz_clut(uint8_t* palette);

// Swizzled tile to linear image. src and dst may overlap (dst first): the
// whole source is read before the destination is written.
int unswiz_8b(const uint8_t* src, uint8_t* dst, uint32_t width, uint32_t height);
int unswiz_4b(const uint8_t* src, uint8_t* dst, uint32_t width, uint32_t height);

// Joins cols × rows tiles lying one after another into one image.
int tile2rect(const uint8_t* src, uint8_t* dst, uint32_t cols, uint32_t rows, uint32_t tile_w, uint32_t tile_h,
              uint16_t bpp);
// Copies the cut_w × cut_h rectangle at (x, y) out of a src_w × src_h image
// of whole bytes per pixel.
int cutimage(const uint8_t* src, uint8_t* dst, uint32_t src_w, uint32_t src_h, uint32_t cut_w, uint32_t cut_h,
             uint32_t x, uint32_t y, uint16_t bpp);
