// Inside the PNG encoders: a picture as the file will hold it, the palette
// reduction of --png-optimize and the row filters.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "png/png.h"

// An indexed picture at a PNG bit depth (1, 2, 4 or 8): rows of row_bytes(),
// top row first, the leftmost pixel of a byte in its high bits.
struct PngImage {
  PngImage() = default;
  PngImage(PngImage&&) = default;
  PngImage& operator=(PngImage&&) = default;
  PngImage(const PngImage&) = delete;  // pixels would still point into the first one's store
  std::vector<uint8_t> rgb;         // the palette, 3 bytes a colour, at most 2^depth colours
  std::vector<uint8_t> trns;        // alpha of the first colours; empty: all opaque
  std::span<const uint8_t> pixels;  // may point into store
  std::vector<uint8_t> store;       // the pixels, when the image made its own
  uint32_t width = 0, height = 0;
  int depth = 8;
  size_t row_bytes() const { return (size_t{width} * depth + 7) / 8; }
  size_t colours() const { return rgb.size() / 3; }
};

// The picture as given (arguments already checked): 2^bpp colours from the
// B, G, R, 0 palette, trns and pixels unchanged.
PngImage png_exact_image(std::span<const uint8_t> palette, std::span<const uint8_t> trns,
                         std::span<const uint8_t> pixels, uint32_t width, uint32_t height, uint16_t bpp);

// The same picture in as few colours and bits as its pixels allow: entries no
// pixel uses are dropped, entries of the same colour and alpha become one,
// the entries that are not opaque come first (so that tRNS ends at the last
// of them), and the depth is the smallest that holds the colours left. Every
// pixel keeps its colour and alpha; its index changes. Empty when memory ran
// out.
bool png_reduce(const PngImage& exact, PngImage& reduced);

// reduced with its entries in order of brightness (0.299 R + 0.587 G +
// 0.114 B), those that are not opaque still first; every pixel keeps its
// colour and alpha. False when memory ran out.
bool png_sort_by_brightness(const PngImage& reduced, PngImage& sorted);

// The image data before deflate: each row led by its filter type byte.
// PngFilter::MinSum picks per row the filter whose bytes, read as signed,
// sum smallest in magnitude.
std::vector<uint8_t> png_filtered_rows(const PngImage& image, PngFilter filter);

// data as one zlib stream at libdeflate's level, deflated in `pieces` parts
// of about equal length at once, one thread each, and joined; the bytes do
// not depend on how many threads could be had. Empty when memory ran out.
std::optional<std::vector<uint8_t>> png_zlib_in_pieces(std::span<const uint8_t> data, int level, size_t pieces);
