// PNG files: the encoder of the extracted pictures and the reader of the
// pictures that come back, both pure functions of bytes.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "picture/picture.h"

// The row filter of the image data: one type for every row, or per row the
// type whose bytes sum smallest as signed values.
enum class PngFilter { None, Sub, Up, Average, Paeth, MinSum };

// How the image data is made: filtered, then deflated.
struct PngDeflate {
  // zlib at level 9: its run-length strategy, Huffman codes alone, its
  // default strategy
  static constexpr int kRle = -1, kHuffman = -2, kZlib = -3;
  int level = 12;  // libdeflate's level (0 stores, 1 to 12 smaller and slower), or one of the above
  PngFilter filter = PngFilter::None;
};

// What the file may change: Exact keeps the palette (all 2^bpp entries) and
// every index; Optimize keeps only each pixel's colour and alpha, and writes
// the smallest file it finds among the Exact one (with libpng, its palette
// cut after the last index in use) and those of the fewest entries and bits,
// so that it is never larger than the Exact file.
enum class PngMode { Exact, Optimize };

// The PNG transparency of a palette whose colours were stored with alpha
// (0x80 is opaque on the console): a >= 0x80 gives 255, else
// (a * 255 + 64) / 128. Trailing opaque entries are left out; empty when
// every colour is opaque.
std::vector<uint8_t> png_transparency(std::span<const uint8_t> stored_alpha);
// Whether png_transparency of these is not empty: some colour shows through.
bool png_has_transparency(std::span<const uint8_t> stored_alpha);

// The way back: the stored alpha of a PNG alpha value, the one whose
// png_transparency is nearest: (a * 128 + 127) / 255, so 255 gives 0x80.
// Every stored alpha from 0 to 0x80 comes back as itself; those above 0x80,
// which show as 255, come back as 0x80 (see png_keep_alpha).
uint8_t png_stored_alpha(uint8_t png_alpha);
// A palette's stored alpha after its picture came back with the given
// alpha values (one per entry; missing ones opaque, as in a tRNS chunk): an
// entry whose alpha the picture leaves as the extractor wrote it keeps its
// stored byte (so stored values above 0x80 survive), the others take
// png_stored_alpha.
void png_keep_alpha(std::span<const uint8_t> png_alpha, std::span<uint8_t> stored_alpha);

// Encodes a linear image (rows of ceil(width × bpp / 8) bytes, top row first,
// 4-bit pixels with the left one in the high nibble) as an indexed PNG of bit
// depth bpp (8 or 4), or under PngMode::Optimize as the smallest indexed PNG
// of the same colours found. palette holds 2^bpp entries of B, G, R, 0; trns
// holds at most 2^bpp alpha values of the first entries (empty: no tRNS
// chunk). The image data is one IDAT chunk; see png_encode_libpng.cpp for the
// settings tried.
// 0; -501 when the arguments do not describe such a picture (nothing is
// written then); -503 when the encoder has no memory; -602 when write
// answered false.
int png_encode(std::span<const uint8_t> palette, std::span<const uint8_t> trns, std::span<const uint8_t> pixels,
               uint32_t width, uint32_t height, uint16_t bpp, const WriteBytes& write, PngMode mode = PngMode::Exact);

// The same with the indices kept and one given setting. (On Windows the
// system's encoder chooses its settings itself.)
int png_encode_with(std::span<const uint8_t> palette, std::span<const uint8_t> trns, std::span<const uint8_t> pixels,
                    uint32_t width, uint32_t height, uint16_t bpp, const PngDeflate& deflate, const WriteBytes& write);

// The argument checks of png_encode alone: 0 or -501.
int png_check(std::span<const uint8_t> palette, std::span<const uint8_t> trns, std::span<const uint8_t> pixels,
              uint32_t width, uint32_t height, uint16_t bpp);

// The encoder's libraries and their versions ("libpng 1.6.39, libdeflate
// version 1.14"), for --version.
std::string png_library();

// Decodes a PNG file: palette pictures of depth 1, 2, 4 or 8 keep their
// indices (depth 8 as an 8-bit picture, the others as 4-bit ones) and their
// tRNS transparency; grey, RGB and their alpha kinds, 16-bit channels
// (scaled to 8 bits) and a tRNS colour key become R, G, B, A pixels.
// Interlaced files are read too. A picture of more than max_pixels pixels is
// refused before any memory is taken for its pixels. Empty when picture was
// filled, else the reason the file was refused (picture is then left as it
// was).
std::string png_decode(std::span<const uint8_t> file, uint64_t max_pixels, DecodedPicture& picture);
