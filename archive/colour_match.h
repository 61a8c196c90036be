// How the way back compares colours: the colours a stored palette shows,
// those of a picture file, and each pixel's nearest colour of a palette.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "archive/put_back.h"

namespace colour_match {

struct Rgba {
  uint8_t r, g, b, a;
  bool operator==(const Rgba&) const = default;
};

uint32_t squared_distance(Rgba x, Rgba y, bool alpha);
inline bool same_colour(Rgba x, Rgba y, bool alpha) { return squared_distance(x, y, alpha) == 0; }
// The colours a palette shows, as the extractor writes them: a 32-bit
// palette's alpha on the PNG scale.
std::vector<Rgba> shown_colours(const Palette& palette);
// The colour of every pixel of the file.
std::vector<Rgba> file_colours(const DecodedPicture& file);
// Whether the file says anything of transparency: a tRNS chunk, or an RGBA
// pixel that is not opaque.
bool file_has_alpha(const DecodedPicture& file, const std::vector<Rgba>& colours);
// A linear image's indices one per byte, and back.
std::vector<uint8_t> unpack(std::span<const uint8_t> pixels, uint32_t width, uint32_t height, uint16_t bpp);
std::vector<uint8_t> pack(const std::vector<uint8_t>& indices, uint32_t width, uint32_t height, uint16_t bpp);
// An indexed file whose every used index shows the palette's own colour.
bool palette_matches(const DecodedPicture& file, const std::vector<uint8_t>& indices, const std::vector<Rgba>& shown,
                     bool alpha);
ColourError measure(const std::vector<Rgba>& colours, const std::vector<uint8_t>& indices,
                    const std::vector<Rgba>& shown, bool alpha);
// Each pixel's nearest colour of the palette (the first of equals), except
// that a pixel showing the colour of its stored index keeps that index.
std::vector<uint8_t> nearest(const std::vector<Rgba>& colours, const std::vector<uint8_t>& stored,
                             const std::vector<Rgba>& shown, bool alpha);
// The same colours at the same indices: the file's palette shows the
// palette's colour at every index the pixels use.
bool same_indices_same_colours(const PictureView& picture, const DecodedPicture& file, const std::vector<Rgba>& shown);

}  // namespace colour_match
