// Image output: the BMP encoder, a pure function of a picture.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

// Receives the encoded bytes in order; false when they could not be kept.
using WriteBytes = std::function<bool(std::span<const uint8_t>)>;

// Encodes a linear image (rows of ceil(width × bpp / 8) bytes, top row first)
// as an uncompressed BMP: headers, palette, rows bottom-up, each padded to a
// multiple of 4 bytes. bpp is 1, 4, 8 or 24; palette (bpp below 16) holds
// 2^bpp entries of B, G, R, 0. 0; -501 when the arguments do not describe a
// picture that fits its bytes and a BMP header (nothing is written then);
// -602 when write answered false.
int bmp_encode(std::span<const uint8_t> palette, std::span<const uint8_t> pixels, uint32_t width, uint32_t height,
               uint16_t bpp, const WriteBytes& write);

// The argument checks of bmp_encode alone: 0 or -501.
int bmp_check(std::span<const uint8_t> palette, std::span<const uint8_t> pixels, uint32_t width, uint32_t height,
              uint16_t bpp);
