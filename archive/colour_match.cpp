/*
 * Brings a stored palette and a picture file to plain RGBA colours, so that the two can be
 * compared whatever their own layouts. shown_colours and file_colours give the two sides, while
 * unpack and pack move between packed pixels and one index per byte. On these, nearest picks an
 * index for each pixel and measure tells how far the colours at given indices lie from the wanted
 * ones. palette_matches and same_indices_same_colours answer whether an indexed file still shows
 * the palette's own colours. No state is kept between calls.
 */
#include "archive/colour_match.h"

#include <cmath>
#include <unordered_map>

#include "png/png.h"

namespace colour_match {

// Alpha counts like a colour channel when asked for. Channels 3, 4 and 0 apart give 9 + 16 = 25;
// the largest result, 4 × 255² = 260100, is far inside 32 bits.
uint32_t squared_distance(Rgba x, Rgba y, bool alpha) {
  const auto d = [](int a, int b) { return static_cast<uint32_t>((a - b) * (a - b)); };
  return d(x.r, y.r) + d(x.g, y.g) + d(x.b, y.b) + (alpha ? d(x.a, y.a) : 0);
}

// The colours a palette shows, as the extractor writes them: a 32-bit
// palette's alpha on the PNG scale.
std::vector<Rgba> shown_colours(const Palette& palette) {
  std::vector<Rgba> colours(palette.colours);
  std::vector<uint8_t> alpha;
  // Without stored alpha this stays empty, and the size test in the loop then makes every colour
  // opaque; the same test covers a result shorter than the palette.
  if (palette.stored_alpha) alpha = png_transparency({palette.alpha.data(), palette.colours});
  for (uint32_t i = 0; i < palette.colours; ++i)
    colours[i] = {palette.bgr0[4 * i + 2], palette.bgr0[4 * i + 1], palette.bgr0[4 * i],
                  i < alpha.size() ? alpha[i] : uint8_t{255}};
  return colours;
}

// The colour of every pixel of the file.
std::vector<Rgba> file_colours(const DecodedPicture& file) {
  const uint64_t n = uint64_t{file.width} * file.height;
  std::vector<Rgba> colours(n);
  if (file.bpp == 32) {
    for (uint64_t i = 0; i < n; ++i)
      colours[i] = {file.pixels[4 * i], file.pixels[4 * i + 1], file.pixels[4 * i + 2], file.pixels[4 * i + 3]};
    return colours;
  }
  const std::vector<uint8_t> indices = unpacked_indices(file);
  for (uint64_t i = 0; i < n; ++i) {
    const size_t at = size_t{indices[i]} * 4;
    // A tRNS chunk may hold fewer entries than the palette; the colours past its end are opaque.
    const uint8_t a = indices[i] < file.alpha.size() ? file.alpha[indices[i]] : 255;
    colours[i] = {file.palette[at + 2], file.palette[at + 1], file.palette[at], a};
  }
  return colours;
}

// Whether the file says anything of transparency: a tRNS chunk, or an RGBA
// pixel that is not opaque.
bool file_has_alpha(const DecodedPicture& file, const std::vector<Rgba>& colours) {
  if (!file.alpha.empty()) return true;
  if (file.bpp != 32) return false;
  for (const Rgba& c : colours)
    if (c.a != 255) return true;
  return false;
}

std::vector<uint8_t> unpack(std::span<const uint8_t> pixels, uint32_t width, uint32_t height, uint16_t bpp) {
  if (bpp == 8) return {pixels.begin(), pixels.begin() + uint64_t{width} * height};
  std::vector<uint8_t> out(uint64_t{width} * height);
  // A 4-bit row starts on a byte, so its length rounds up: 5 pixels take (20 + 7) / 8 = 3 bytes.
  // The first pixel of a byte is its high nibble.
  const uint64_t row = (uint64_t{width} * 4 + 7) / 8;
  for (uint64_t y = 0; y < height; ++y)
    for (uint64_t x = 0; x < width; ++x) {
      const uint8_t byte = pixels[y * row + x / 2];
      out[y * width + x] = x % 2 == 0 ? byte >> 4 : byte & 0x0F;
    }
  return out;
}

std::vector<uint8_t> pack(const std::vector<uint8_t>& indices, uint32_t width, uint32_t height, uint16_t bpp) {
  if (bpp == 8) return indices;
  std::vector<uint8_t> out(uint64_t{width} * height / 2);
  for (uint64_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<uint8_t>(indices[2 * i] << 4 | (indices[2 * i + 1] & 0x0F));
  return out;
}

// An indexed file whose every used index shows the palette's own colour.
bool palette_matches(const DecodedPicture& file, const std::vector<uint8_t>& indices, const std::vector<Rgba>& shown,
                     bool alpha) {
  if (file.bpp == 32) return false;
  bool used[256] = {};
  for (uint8_t i : indices) used[i] = true;
  for (uint32_t i = 0; i < 256; ++i) {
    if (!used[i]) continue;
    // A used index beyond either palette has no colour to compare and counts as a mismatch; the
    // file's palette takes 4 bytes an entry.
    if (i >= shown.size() || 4 * i + 3 >= file.palette.size()) return false;
    const Rgba colour{file.palette[4 * i + 2], file.palette[4 * i + 1], file.palette[4 * i],
                      i < file.alpha.size() ? file.alpha[i] : uint8_t{255}};
    if (!same_colour(colour, shown[i], alpha && !file.alpha.empty())) return false;
  }
  return true;
}

ColourError measure(const std::vector<Rgba>& colours, const std::vector<uint8_t>& indices,
                    const std::vector<Rgba>& shown, bool alpha) {
  ColourError e;
  double sum = 0;
  for (size_t i = 0; i < colours.size(); ++i) {
    // The root turns the squared distance into a length: 25 becomes 5. Each index must lie within
    // shown.
    const double d = std::sqrt(static_cast<double>(squared_distance(colours[i], shown[indices[i]], alpha)));
    if (d > 0) ++e.pixels;
    sum += d;
    e.largest = std::max(e.largest, d);
  }
  // Exact pixels count in the mean too; an empty image gives 0 instead of a division by zero.
  e.mean = colours.empty() ? 0 : sum / static_cast<double>(colours.size());
  return e;
}

// Each pixel's nearest colour of the palette (the first of equals), except
// that a pixel showing the colour of its stored index keeps that index.
std::vector<uint8_t> nearest(const std::vector<Rgba>& colours, const std::vector<uint8_t>& stored,
                             const std::vector<Rgba>& shown, bool alpha) {
  std::vector<uint8_t> out(colours.size());
  std::unordered_map<uint32_t, uint8_t> cache;
  for (size_t i = 0; i < colours.size(); ++i) {
    const Rgba c = colours[i];
    // Must come before the cache: two indices can show one colour, and the cache knows only the
    // first nearest index, not the one this pixel had.
    if (same_colour(c, shown[stored[i]], alpha)) {
      out[i] = stored[i];
      continue;
    }
    const uint32_t key = uint32_t{c.r} | uint32_t{c.g} << 8 | uint32_t{c.b} << 16 | uint32_t{c.a} << 24;
    auto [it, fresh] = cache.try_emplace(key, 0);
    if (fresh) {
      // Above any possible distance, so the first colour is taken at once; the strict comparison
      // then keeps the lowest index among equals.
      uint32_t best = UINT32_MAX;
      for (size_t k = 0; k < shown.size(); ++k) {
        const uint32_t d = squared_distance(c, shown[k], alpha);
        if (d < best) best = d, it->second = static_cast<uint8_t>(k);
      }
    }
    out[i] = it->second;
  }
  return out;
}

// The same colours at the same indices: the file's palette shows the
// palette's colour at every index the pixels use.
bool same_indices_same_colours(const PictureView& picture, const DecodedPicture& file, const std::vector<Rgba>& shown) {
  if (file.bpp != picture.bpp || file.pixels.size() != picture.pixels.size() ||
      !std::equal(file.pixels.begin(), file.pixels.end(), picture.pixels.begin()))
    return false;
  const bool alpha = picture.palette.stored_alpha && !file.alpha.empty();
  const auto entry_shows = [&](uint32_t i) {
    if (i >= shown.size() || 4 * i + 3 >= file.palette.size()) return false;
    const Rgba colour{file.palette[4 * i + 2], file.palette[4 * i + 1], file.palette[4 * i],
                      i < file.alpha.size() ? file.alpha[i] : uint8_t{255}};
    return same_colour(colour, shown[i], alpha);
  };
  // When the whole palette agrees, the pixels need no scan. A mismatch here is not yet a no, since
  // an entry that no pixel uses may differ.
  bool every_entry = true;
  for (uint32_t i = 0; i < shown.size() && every_entry; ++i) every_entry = entry_shows(i);
  if (every_entry) return true;
  bool used[256] = {};
  for (const uint8_t b : file.pixels) {
    if (file.bpp == 8) {
      used[b] = true;
    } else {
      used[b >> 4] = true;
      used[b & 0x0F] = true;
    }
  }
  for (uint32_t i = 0; i < 256; ++i)
    if (used[i] && !entry_shows(i)) return false;
  return true;
}

}  // namespace colour_match
