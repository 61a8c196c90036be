#include "archive/put_back.h"

#include <cmath>
#include <cstring>
#include <unordered_map>

#include "pixel/pixel.h"
#include "png/png.h"

namespace {

struct Rgba {
  uint8_t r, g, b, a;
  bool operator==(const Rgba&) const = default;
};

uint32_t squared_distance(Rgba x, Rgba y, bool alpha) {
  const auto d = [](int a, int b) { return static_cast<uint32_t>((a - b) * (a - b)); };
  return d(x.r, y.r) + d(x.g, y.g) + d(x.b, y.b) + (alpha ? d(x.a, y.a) : 0);
}

bool same_colour(Rgba x, Rgba y, bool alpha) { return squared_distance(x, y, alpha) == 0; }

// The colours a palette shows, as the extractor writes them: a 32-bit
// palette's alpha on the PNG scale.
std::vector<Rgba> shown_colours(const Palette& palette) {
  std::vector<Rgba> colours(palette.colours);
  std::vector<uint8_t> alpha;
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
    const double d = std::sqrt(static_cast<double>(squared_distance(colours[i], shown[indices[i]], alpha)));
    if (d > 0) ++e.pixels;
    sum += d;
    e.largest = std::max(e.largest, d);
  }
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
    if (same_colour(c, shown[stored[i]], alpha)) {
      out[i] = stored[i];
      continue;
    }
    const uint32_t key = uint32_t{c.r} | uint32_t{c.g} << 8 | uint32_t{c.b} << 16 | uint32_t{c.a} << 24;
    auto [it, fresh] = cache.try_emplace(key, 0);
    if (fresh) {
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

// A new palette from the quantiser, as the archive will store it: 16-bit
// colours keep five bits a channel, alpha the console's scale.
std::string new_palette(const std::vector<Rgba>& colours, const ExtractedPicture& picture, Palette& palette,
                        std::vector<uint8_t>& indices) {
  std::vector<uint8_t> rgba(colours.size() * 4);
  std::memcpy(rgba.data(), colours.data(), rgba.size());
  Quantised q;
  const std::string why = quantise(rgba, picture.width, picture.height, picture.palette.colours, q);
  if (!why.empty()) return why;
  for (size_t i = 0; i * 4 < q.rgba.size() && i < palette.colours; ++i) {
    uint8_t* entry = &palette.bgr0[4 * i];
    entry[0] = q.rgba[4 * i + 2], entry[1] = q.rgba[4 * i + 1], entry[2] = q.rgba[4 * i], entry[3] = 0;
    if (picture.origin.palette == PaletteKind::Rgb16) {
      uint16_t c16 = 0;
      c24to16(entry, &c16);
      c16to24(c16, entry);
    } else {
      palette.alpha[i] = png_stored_alpha(q.rgba[4 * i + 3]);
    }
  }
  indices = std::move(q.indices);
  return {};
}

// The palette's bytes as the archive stores them; `stored` holds the old
// ones (16-bit colours keep their unused top bit).
std::vector<uint8_t> stored_palette(const Palette& palette, PaletteKind kind, std::vector<uint8_t> stored) {
  std::array<uint8_t, 1024> bgr0 = palette.bgr0;
  std::array<uint8_t, 256> alpha = palette.alpha;
  if (palette.colours == 256) {
    swiz_clut(bgr0);
    swiz_clut_alpha(alpha);
  }
  if (kind == PaletteKind::Rgba32)
    clut32_pack(bgr0, alpha, stored, palette.colours);
  else
    clut16_pack(bgr0, stored, palette.colours);
  return stored;
}

uint32_t entries_changed(const Palette& a, const Palette& b) {
  uint32_t n = 0;
  for (uint32_t i = 0; i < a.colours; ++i)
    n += std::memcmp(&a.bgr0[4 * i], &b.bgr0[4 * i], 4) != 0 || (a.stored_alpha && a.alpha[i] != b.alpha[i]);
  return n;
}

// The picture's linear pixels back into its tiles' swizzled bytes; a pair's
// pixels outside its crop keep the ones stored.
bool write_tiles(const ExtractedPicture& picture, const PicturePlace& place, const std::vector<uint8_t>& linear,
                 std::span<uint8_t> archive) {
  const PictureOrigin& o = picture.origin;
  const uint64_t tile_bytes = place.tile_bytes;
  std::vector<uint8_t> tiles(tile_bytes * place.used_tiles);
  if (o.crop) {
    for (uint32_t t = 0; t < place.used_tiles; ++t) {
      const auto stored = archive.subspan(place.tiles[t].pixels_at, tile_bytes);
      const auto to = std::span(tiles).subspan(t * tile_bytes, tile_bytes);
      if ((o.bpp == 8 ? unswiz_8b(stored, to, o.tile_width, o.tile_height)
                      : unswiz_4b(stored, to, o.tile_width, o.tile_height)) != kOk)
        return false;
    }
    std::vector<uint8_t> joined(tiles.size());
    if (tile2rect(tiles, joined, o.columns, o.rows, o.tile_width, o.tile_height, o.bpp) != kOk ||
        pasteimage(linear, joined, o.columns * o.tile_width, o.rows * o.tile_height, o.crop->width, o.crop->height,
                   o.crop->x, o.crop->y, o.bpp) != kOk ||
        rect2tile(joined, tiles, o.columns, o.rows, o.tile_width, o.tile_height, o.bpp) != kOk)
      return false;
  } else if (rect2tile(linear, tiles, o.columns, o.rows, o.tile_width, o.tile_height, o.bpp) != kOk) {
    return false;
  }
  for (uint32_t t = 0; t < place.used_tiles; ++t) {
    const auto from = std::span<const uint8_t>(tiles).subspan(t * tile_bytes, tile_bytes);
    const auto to = archive.subspan(place.tiles[t].pixels_at, tile_bytes);
    if ((o.bpp == 8 ? swiz_8b(from, to, o.tile_width, o.tile_height)
                    : swiz_4b(from, to, o.tile_width, o.tile_height)) != kOk)
      return false;
  }
  return true;
}

// The new palette into the first tile and every used tile that stored the
// same palette as the first.
void write_palettes(const ExtractedPicture& picture, const PicturePlace& place, const Palette& palette,
                    std::span<uint8_t> archive) {
  const auto first = archive.subspan(place.tiles[0].palette_at, place.palette_bytes);
  const std::vector<uint8_t> old(first.begin(), first.end());
  const std::vector<uint8_t> bytes = stored_palette(palette, picture.origin.palette, old);
  for (uint32_t t = 0; t < place.used_tiles; ++t) {
    const auto at = archive.subspan(place.tiles[t].palette_at, place.palette_bytes);
    if (t == 0 || std::equal(at.begin(), at.end(), old.begin())) std::copy(bytes.begin(), bytes.end(), at.begin());
  }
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

}  // namespace

bool shows_the_same(const PictureView& picture, const DecodedPicture& file) {
  if (file.width != picture.width || file.height != picture.height) return false;
  const std::vector<Rgba> shown = shown_colours(picture.palette);
  if (same_indices_same_colours(picture, file, shown)) return true;
  const std::vector<uint8_t> stored = unpack(picture.pixels, picture.width, picture.height, picture.bpp);
  const std::vector<Rgba> colours = file_colours(file);
  const bool alpha = picture.palette.stored_alpha && file_has_alpha(file, colours);
  for (size_t i = 0; i < colours.size(); ++i)
    if (!same_colour(colours[i], shown[stored[i]], alpha)) return false;
  return true;
}

int PictureCollector::picture(const Picture& p) {
  pictures_.push_back({p.name, {p.pixels.begin(), p.pixels.end()}, p.width, p.height, p.bpp, p.palette, p.origin});
  return kOk;
}

int PictureCollector::report(int code, const char* label) {
  if (code == kOk) return kOk;
  if (failure_.empty()) failure_ = result_text(code, label);
  return code >= kReported ? code : kReported;
}

PicturePlace place_picture(const PictureOrigin& origin) {
  PicturePlace place;
  place.palette_bytes = origin.palette == PaletteKind::Rgba32 ? 1024 : (origin.bpp == 8 ? 512 : 32);
  place.tile_bytes = uint64_t{origin.tile_width} * origin.tile_height * origin.bpp / 8;
  place.used_tiles = origin.columns * origin.rows;
  for (const TileEntry& e : origin.entries) {
    const uint64_t palette_at = e.offset + kEntryHeaderBytes + kImageHeaderBytes;
    place.tiles.push_back({palette_at, palette_at + place.palette_bytes});
  }
  return place;
}

std::vector<uint8_t> unpacked_indices(const DecodedPicture& file) {
  if (file.bpp == 32) return {};
  return unpack(file.pixels, file.width, file.height, file.bpp);
}

PutBackResult put_back(const ExtractedPicture& picture, const DecodedPicture& file, PaletteChoice choice,
                       std::span<uint8_t> archive) {
  PutBackResult result;
  if (file.width != picture.width || file.height != picture.height) {
    result.verdict = PutBackResult::Verdict::Refused;
    result.reason = "its sides are " + std::to_string(file.width) + " x " + std::to_string(file.height) +
                    ", the picture's " + std::to_string(picture.width) + " x " + std::to_string(picture.height);
    return result;
  }
  const PicturePlace place = place_picture(picture.origin);
  for (uint32_t t = 0; t < place.used_tiles; ++t)
    if (t >= place.tiles.size() || place.tiles[t].pixels_at + place.tile_bytes > archive.size()) {
      result.verdict = PutBackResult::Verdict::Refused;
      result.reason = "its tiles lie past the part of the archive that was read";
      return result;
    }

  if (shows_the_same(view_of(picture), file)) return result;
  const std::vector<uint8_t> stored = unpack(picture.pixels, picture.width, picture.height, picture.bpp);
  const std::vector<Rgba> shown = shown_colours(picture.palette);
  const std::vector<Rgba> colours = file_colours(file);
  const bool alpha = picture.palette.stored_alpha && file_has_alpha(file, colours);

  // A new palette only for a picture with colours the stored one lacks.
  Palette palette = picture.palette;
  std::vector<uint8_t> indices;
  if (std::vector<uint8_t> own = unpacked_indices(file); palette_matches(file, own, shown, alpha)) {
    indices = std::move(own);
  } else {
    indices = nearest(colours, stored, shown, alpha);
    ColourError error = measure(colours, indices, shown, alpha);
    if (choice == PaletteChoice::New && error.pixels > 0) {
      const std::string why = new_palette(colours, picture, palette, indices);
      if (!why.empty()) {
        result.verdict = PutBackResult::Verdict::Refused;
        result.reason = why;
        return result;
      }
      error = measure(colours, indices, shown_colours(palette), alpha);
    }
    if (error.pixels > 0) result.error = error;
  }

  for (size_t i = 0; i < indices.size(); ++i) result.pixels_changed += indices[i] != stored[i];
  result.palette_entries_changed = entries_changed(palette, picture.palette);
  if (result.pixels_changed == 0 && result.palette_entries_changed == 0) return result;

  if (!write_tiles(picture, place, pack(indices, picture.width, picture.height, picture.bpp), archive)) {
    result.verdict = PutBackResult::Verdict::Refused;
    result.reason = "its tiles cannot be swizzled (no memory)";
    return result;
  }
  if (result.palette_entries_changed > 0) write_palettes(picture, place, palette, archive);
  result.verdict = PutBackResult::Verdict::Changed;
  return result;
}
