// The small archives of the put-back fuzz target, shared with the seed
// writer: each a few tiles of one of the formats the walk accepts (8-bit
// with 256 colours of 32 or 16 bits, 4-bit with 16 colours of 16 bits), laid
// out as the walk lays out its groups (across, down, tiles past the layout
// dropped, a pair cut), and the picture read off such an archive with the
// walk's own pixel routines. The walk takes tiles of 256 and more only; the
// fuzz target checks once that this reader gives what the walk gives there.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/put_back.h"
#include "pixel/pixel.h"

namespace put_back_fuzz {

using Bytes = std::vector<uint8_t>;

struct Layout {
  uint16_t bpp;         // 4 or 8
  PaletteKind palette;  // 4-bit: 16 colours of 16 bits
  uint32_t tile_width, tile_height;
  uint32_t tiles, columns, rows;  // tiles past columns × rows are dropped
  std::optional<Crop> crop;       // of the tiles joined, as a pair is cut
};

// 4-bit tiles swizzle back only at heights that are multiples of 128.
inline const Layout kLayouts[] = {
    {8, PaletteKind::Rgba32, 8, 8, 1, 1, 1, std::nullopt},
    {8, PaletteKind::Rgb16, 16, 16, 2, 2, 1, std::nullopt},
    {8, PaletteKind::Rgba32, 8, 8, 4, 3, 1, std::nullopt},
    {8, PaletteKind::Rgb16, 8, 8, 4, 2, 2, std::nullopt},
    {8, PaletteKind::Rgba32, 16, 16, 2, 2, 1, Crop{0, 0, 20, 15}},
    {4, PaletteKind::Rgb16, 16, 128, 1, 1, 1, std::nullopt},
};
inline constexpr size_t kLayoutCount = sizeof kLayouts / sizeof kLayouts[0];

inline uint32_t palette_bytes(const Layout& l) {
  return l.palette == PaletteKind::Rgba32 ? 1024 : (l.bpp == 8 ? 512 : 32);
}
inline uint64_t tile_bytes(const Layout& l) { return uint64_t{l.tile_width} * l.tile_height * l.bpp / 8; }

inline void put_u32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The archive of the layout's tiles, named A_00.X on; every tile but the
// third stores the first one's palette.
inline Bytes archive_of(const Layout& l) {
  Bytes b(kArchiveHeaderBytes, 0);
  put_u32(b, 8, l.tiles);
  const uint32_t clut = palette_bytes(l);
  const uint64_t pixels = tile_bytes(l);
  for (uint32_t t = 0; t < l.tiles; ++t) {
    const size_t at = b.size();
    const uint64_t size = kEntryHeaderBytes + kImageHeaderBytes + clut + pixels;
    b.resize(at + size);
    put_u32(b, at + 12, static_cast<uint32_t>(size));
    const std::string name = "A_0" + std::to_string(t) + ".X";
    std::memcpy(&b[at + 16], name.c_str(), name.size());
    uint8_t* image = &b[at + kEntryHeaderBytes];
    image[24] = l.palette == PaletteKind::Rgba32 ? 0x09 : 0x08;
    image[25] = l.bpp == 4 ? 0x66 : l.palette == PaletteKind::Rgba32 ? 0x6C : 0x6A;
    image[28] = static_cast<uint8_t>(l.tile_width), image[29] = static_cast<uint8_t>(l.tile_width >> 8);
    image[30] = static_cast<uint8_t>(l.tile_height), image[31] = static_cast<uint8_t>(l.tile_height >> 8);
    const uint8_t palette_seed = t == 2 ? 5 : 1;
    for (uint32_t i = 0; i < clut; ++i) image[kImageHeaderBytes + i] = static_cast<uint8_t>(i * 37 + palette_seed);
    for (uint64_t i = 0; i < pixels; ++i)
      image[kImageHeaderBytes + clut + i] = static_cast<uint8_t>(i * 73 + 11 * t + (i >> 7));
  }
  return b;
}

// The stored palette as the walk converts it.
inline Palette palette_of(const Layout& l, std::span<const uint8_t> stored) {
  Palette p;
  p.alpha.fill(0x80);
  p.colours = l.bpp == 4 ? 16 : 256;
  p.stored_alpha = l.palette == PaletteKind::Rgba32;
  if (p.stored_alpha) {
    clut32_cnv(stored, p.bgr0, 256);
    unswiz_clut(p.bgr0);
    clut32_alpha(stored, p.alpha, 256);
    unswiz_clut_alpha(p.alpha);
  } else {
    clut16_cnv(stored, p.bgr0, p.colours);
    if (p.colours == 256) unswiz_clut(p.bgr0);
  }
  return p;
}

inline PictureOrigin origin_of(const Layout& l) {
  PictureOrigin o;
  const uint64_t size = kEntryHeaderBytes + kImageHeaderBytes + palette_bytes(l) + tile_bytes(l);
  for (uint32_t t = 0; t < l.tiles; ++t)
    o.entries.push_back(
        {t, "A_0" + std::to_string(t) + ".X", kArchiveHeaderBytes + t * size, static_cast<uint32_t>(size)});
  o.tiles = l.tiles, o.columns = l.columns, o.rows = l.rows;
  o.tile_width = l.tile_width, o.tile_height = l.tile_height, o.bpp = l.bpp;
  o.palette = l.palette;
  o.palette_alpha = l.palette == PaletteKind::Rgba32;
  o.crop = l.crop;
  return o;
}

// The used tiles of the archive unswizzled and joined; empty when a routine
// refuses them.
inline Bytes joined_tiles(const Layout& l, std::span<const uint8_t> archive) {
  const PicturePlace place = place_picture(origin_of(l));
  const uint64_t bytes = place.tile_bytes;
  Bytes tiles(bytes * place.used_tiles), joined(tiles.size());
  for (uint32_t t = 0; t < place.used_tiles; ++t) {
    const auto from = archive.subspan(place.tiles[t].pixels_at, bytes);
    const auto to = std::span(tiles).subspan(t * bytes, bytes);
    if ((l.bpp == 8 ? unswiz_8b(from, to, l.tile_width, l.tile_height)
                    : unswiz_4b(from, to, l.tile_width, l.tile_height)) != kOk)
      return {};
  }
  if (l.tiles < 2) return tiles;
  if (tile2rect(tiles, joined, l.columns, l.rows, l.tile_width, l.tile_height, l.bpp) != kOk) return {};
  return joined;
}

// The picture of the layout in the archive, as the walk would give it.
inline ExtractedPicture picture_of(const Layout& l, std::span<const uint8_t> archive) {
  ExtractedPicture p;
  p.name = "A.bmp";
  p.bpp = l.bpp;
  p.origin = origin_of(l);
  p.palette = palette_of(l, archive.subspan(place_picture(p.origin).tiles[0].palette_at, palette_bytes(l)));
  p.pixels = joined_tiles(l, archive);
  p.width = l.columns * l.tile_width, p.height = l.rows * l.tile_height;
  if (l.crop) {
    Bytes cut(uint64_t{l.crop->width} * l.crop->height * l.bpp / 8);
    cutimage(p.pixels, cut, p.width, p.height, l.crop->width, l.crop->height, l.crop->x, l.crop->y, l.bpp);
    p.pixels = std::move(cut);
    p.width = l.crop->width, p.height = l.crop->height;
  }
  return p;
}

}  // namespace put_back_fuzz
