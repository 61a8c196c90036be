#include "archive/put_back_write.h"

#include <algorithm>
#include <cstring>

#include "pixel/pixel.h"
#include "png/png.h"

// A new palette from the quantiser, as the archive will store it: 16-bit
// colours keep five bits a channel, alpha the console's scale.
std::string new_palette(const std::vector<colour_match::Rgba>& colours, const ExtractedPicture& picture,
                        Palette& palette, std::vector<uint8_t>& indices) {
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

namespace {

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

}  // namespace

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
