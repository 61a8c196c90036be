// BMP files: the encoder of the extracted pictures and the reader of the
// pictures that come back, both pure functions of bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "picture/picture.h"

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

// Decodes a BMP file: 1-, 4- and 8-bit indexed (1-bit pictures come back as
// 4-bit ones), 24-bit, and 32-bit as BI_RGB (B, G, R, A; when every fourth
// byte is 0 the picture is opaque) or with 8-bit channel masks; rows
// bottom-up, or top-down for a negative height. Compressed files and other
// depths are refused. A picture of more than max_pixels pixels is refused
// before any memory is taken for it. Empty when picture was filled, else the
// reason the file was refused (picture is then left as it was).
std::string bmp_decode(std::span<const uint8_t> file, uint64_t max_pixels, DecodedPicture& picture);
