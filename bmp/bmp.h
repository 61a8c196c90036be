// Image output: the BMP writer.
#pragma once

#include <cstdint>

// Writes a linear image (rows of ceil(width × bpp / 8) bytes, top row first)
// as an uncompressed BMP named path, and prints "done > path". bpp is 1, 4,
// 8 or 24; palette (bpp below 16) holds B, G, R, 0 entries. 0, -501 or -602.
int bmp_out(const char* path, const uint8_t* palette, const uint8_t* pixels, uint32_t width, uint32_t height,
            uint16_t bpp);
