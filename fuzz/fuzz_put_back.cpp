// The picture readers and the way back on arbitrary input, on small
// archives (fuzz/put_back_layouts.h) made once per process. The first byte
// chooses the archive; the second what the rest is, a BMP or PNG file
// (refused with a reason, or decoded within the bound given) or the pixels
// of a picture (4- or 8-bit indices with a palette, or RGBA), and with its
// top bit a new palette instead of the kept one; the third may change the
// sides of raw pixels or hand over the archive cut inside the picture's
// tiles. Whatever is decoded is put back: an unchanged or refused verdict
// leaves every byte; a changed one reads back a picture of the same sides
// whose every pixel lies within the reported colour error of the file's
// colour, with as many pixels and palette entries changed as reported, and
// no byte changes outside the picture's tiles and, with a new palette, the
// palettes of those that stored the first one's.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "archive/put_back.h"
#include "bmp/bmp.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/put_back_layouts.h"
#include "png/png.h"

namespace {

using put_back_fuzz::kLayoutCount;
using put_back_fuzz::kLayouts;
using put_back_fuzz::Layout;

struct Archive {
  fuzz::Bytes bytes;
  ExtractedPicture picture;
  fuzz::Bytes joined;  // the used tiles joined, before a pair's cut
};

bool same_picture(const ExtractedPicture& a, const ExtractedPicture& b) {
  const PictureOrigin &x = a.origin, &y = b.origin;
  return a.pixels == b.pixels && a.width == b.width && a.height == b.height && a.bpp == b.bpp &&
         a.palette.bgr0 == b.palette.bgr0 && a.palette.alpha == b.palette.alpha &&
         a.palette.colours == b.palette.colours && a.palette.stored_alpha == b.palette.stored_alpha &&
         x.entries == y.entries && x.tiles == y.tiles && x.columns == y.columns && x.rows == y.rows &&
         x.crop == y.crop && x.palette == y.palette && x.palette_alpha == y.palette_alpha;
}

// The reader of the small archives gives what the walk gives at the sides
// the walk takes: three tiles of each format, five of which three are used,
// and a pair.
void check_reader_against_walk() {
  const Layout at_walk_sides[] = {
      {8, PaletteKind::Rgba32, 256, 256, 3, 3, 1, std::nullopt},
      {8, PaletteKind::Rgb16, 256, 256, 3, 3, 1, std::nullopt},
      {4, PaletteKind::Rgb16, 256, 256, 3, 3, 1, std::nullopt},
      {8, PaletteKind::Rgb16, 256, 256, 5, 3, 1, std::nullopt},
      {8, PaletteKind::Rgba32, 512, 512, 2, 2, 1, Crop{0, 0, 640, 480}},
  };
  for (const Layout& l : at_walk_sides) {
    fuzz::Bytes work = put_back_fuzz::archive_of(l);
    const ExtractedPicture mine = put_back_fuzz::picture_of(l, work);
    PictureCollector collector;
    walk_archive(work, "I10.BIN", "I10.BIN", std::nullopt, collector);
    fuzz::require(collector.pictures().size() == 1, "the walk gives one picture of a layout");
    fuzz::require(same_picture(mine, collector.pictures()[0]), "the fuzz target's reader differs from the walk");
  }
}

const std::vector<Archive>& archives() {
  static const std::vector<Archive> all = [] {
    check_reader_against_walk();
    std::vector<Archive> made;
    for (const Layout& l : kLayouts) {
      Archive a{put_back_fuzz::archive_of(l), {}, {}};
      a.picture = put_back_fuzz::picture_of(l, a.bytes);
      a.joined = put_back_fuzz::joined_tiles(l, a.bytes);
      fuzz::require(!a.picture.pixels.empty(), "a layout gives no picture");
      made.push_back(std::move(a));
    }
    return made;
  }();
  return all;
}

DecodedPicture raw_picture(fuzz::Reader& in, uint8_t kind, const ExtractedPicture& p, uint8_t sides) {
  DecodedPicture d;
  d.width = p.width + (sides >> 4 & 1);
  d.height = p.height + (sides >> 5 & 1);
  d.bpp = kind == 0 ? 4 : kind == 1 ? 8 : 32;
  const uint32_t colours = d.bpp == 32 ? 0 : (1u << d.bpp);
  const uint64_t row = d.bpp == 32 ? 4 * uint64_t{d.width} : (uint64_t{d.width} * d.bpp + 7) / 8;
  const fuzz::Bytes rest = in.fill(row * d.height + 4 * colours);
  d.palette.assign(rest.begin(), rest.begin() + 4 * colours);
  d.pixels.assign(rest.begin() + 4 * colours, rest.end());
  return d;
}

uint8_t index_at(std::span<const uint8_t> pixels, uint16_t bpp, uint64_t width, uint64_t x, uint64_t y) {
  if (bpp == 8) return pixels[y * width + x];
  const uint8_t b = pixels[y * ((width + 1) / 2) + x / 2];
  return x % 2 == 0 ? b >> 4 : b & 0x0F;
}

// R, G, B of the file's pixel.
void file_colour(const DecodedPicture& d, uint64_t x, uint64_t y, uint8_t rgb[3]) {
  if (d.bpp == 32) {
    std::memcpy(rgb, &d.pixels[4 * (y * d.width + x)], 3);
    return;
  }
  const uint8_t v = index_at(d.pixels, d.bpp, d.width, x, y);
  rgb[0] = d.palette[4 * v + 2], rgb[1] = d.palette[4 * v + 1], rgb[2] = d.palette[4 * v];
}

bool in_range(size_t i, uint64_t begin, uint64_t bytes) { return i >= begin && i < begin + bytes; }

void check_changed(const Layout& l, const Archive& a, const DecodedPicture& file, PaletteChoice choice,
                   const PutBackResult& r, const fuzz::Bytes& patched) {
  const ExtractedPicture& p = a.picture;
  const PicturePlace place = place_picture(p.origin);
  // A new palette goes into the first tile and every used tile that stored the same.
  const auto stored_palette = [&](uint32_t t) { return a.bytes.begin() + place.tiles[t].palette_at; };
  std::vector<bool> takes_palette(place.used_tiles);
  for (uint32_t t = 0; t < place.used_tiles; ++t)
    takes_palette[t] = choice == PaletteChoice::New &&
                       std::equal(stored_palette(t), stored_palette(t) + place.palette_bytes, stored_palette(0));
  for (size_t i = 0; i < patched.size(); ++i) {
    if (patched[i] == a.bytes[i]) continue;
    bool inside = false;
    for (uint32_t t = 0; t < place.used_tiles && !inside; ++t)
      inside = in_range(i, place.tiles[t].pixels_at, place.tile_bytes) ||
               (takes_palette[t] && in_range(i, place.tiles[t].palette_at, place.palette_bytes));
    fuzz::require(inside, "a byte outside the picture's tiles and their palettes changed");
  }

  const ExtractedPicture again = put_back_fuzz::picture_of(l, patched);
  fuzz::require(again.width == p.width && again.height == p.height && again.pixels.size() == p.pixels.size(),
                "the picture's sides changed");
  uint32_t entries_changed = 0;
  for (uint32_t i = 0; i < p.palette.colours; ++i)
    entries_changed += std::memcmp(&again.palette.bgr0[4 * i], &p.palette.bgr0[4 * i], 4) != 0 ||
                       (p.palette.stored_alpha && again.palette.alpha[i] != p.palette.alpha[i]);
  fuzz::require(entries_changed == r.palette_entries_changed, "other palette entries changed than reported");
  if (choice == PaletteChoice::Keep) fuzz::require(entries_changed == 0, "keep mode changed the palette");

  uint64_t pixels_changed = 0;
  for (uint64_t y = 0; y < p.height; ++y)
    for (uint64_t x = 0; x < p.width; ++x) {
      const uint8_t got = index_at(again.pixels, p.bpp, p.width, x, y);
      pixels_changed += got != index_at(p.pixels, p.bpp, p.width, x, y);
      // Without a colour error every pixel shows the file's colour exactly
      // (its index may differ where the file's palette is in another order).
      uint8_t rgb[3];
      file_colour(file, x, y, rgb);
      const uint8_t* entry = &again.palette.bgr0[4 * got];
      const double d =
          std::sqrt(std::pow(rgb[0] - entry[2], 2) + std::pow(rgb[1] - entry[1], 2) + std::pow(rgb[2] - entry[0], 2));
      fuzz::require(d <= (r.error ? r.error->largest : 0.0) + 1e-9, "a pixel lies beyond the reported colour error");
    }
  fuzz::require(pixels_changed == r.pixels_changed, "other pixels changed than reported");

  // A pair's pixels outside its cut keep their bytes.
  if (l.crop) {
    const fuzz::Bytes joined = put_back_fuzz::joined_tiles(l, patched);
    const uint64_t width = uint64_t{l.columns} * l.tile_width;
    for (uint64_t y = 0; y < uint64_t{l.rows} * l.tile_height; ++y)
      for (uint64_t x = 0; x < width; ++x) {
        const bool cut =
            x >= l.crop->x && x < l.crop->x + l.crop->width && y >= l.crop->y && y < l.crop->y + l.crop->height;
        if (!cut) fuzz::require(joined[y * width + x] == a.joined[y * width + x], "a pixel outside the cut changed");
      }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Reader in(data, size);
  const size_t which = in.u8() % kLayoutCount;
  const uint8_t choice_byte = in.u8();
  const uint8_t how = in.u8();
  const Layout& l = kLayouts[which];
  const Archive& a = archives()[which];
  const ExtractedPicture& p = a.picture;
  const uint64_t max_pixels = uint64_t{p.width} * p.height;
  const uint8_t kind = (choice_byte & 0x7F) % 5;
  const PaletteChoice choice = choice_byte & 0x80 ? PaletteChoice::New : PaletteChoice::Keep;
  DecodedPicture decoded;
  if (kind >= 3) {
    const fuzz::Bytes file = in.rest();
    const std::string why = kind == 3 ? bmp_decode(file, max_pixels, decoded) : png_decode(file, max_pixels, decoded);
    if (!why.empty()) return 0;
    fuzz::require(uint64_t{decoded.width} * decoded.height <= max_pixels, "a picture above the bound was decoded");
    const uint64_t row =
        decoded.bpp == 32 ? 4 * uint64_t{decoded.width} : (uint64_t{decoded.width} * decoded.bpp + 7) / 8;
    fuzz::require(decoded.pixels.size() == row * decoded.height, "decoded pixels do not fill the picture");
  } else {
    decoded = raw_picture(in, kind, p, how);
  }
  // Indices beyond the file's palette would be a reader's fault; raw input may hold them.
  if (decoded.bpp != 32)
    for (size_t i = 0; i < decoded.pixels.size(); ++i) {
      const uint8_t v = decoded.pixels[i];
      const uint32_t high = decoded.bpp == 8 ? v : std::max(v >> 4, v & 0x0F);
      if (4 * high + 3 >= decoded.palette.size()) {
        fuzz::require(kind < 3, "a reader gave an index past its palette");
        return 0;
      }
    }

  // Cut inside the last used tile: the picture's bytes were not all read.
  const PicturePlace place = place_picture(p.origin);
  const bool cut = (how & 0x0F) == 0x0F;
  const size_t handed =
      cut ? place.tiles[place.used_tiles - 1].pixels_at + place.tile_bytes - 1 - (how >> 6) : a.bytes.size();
  fuzz::Bytes patched = a.bytes;
  const PutBackResult r = put_back(p, decoded, choice, std::span(patched).first(handed));
  if (cut) fuzz::require(r.verdict == PutBackResult::Verdict::Refused, "tiles past the bytes read were not refused");
  if (r.verdict == PutBackResult::Verdict::Refused) fuzz::require(!r.reason.empty(), "a refusal without its reason");
  if (r.verdict == PutBackResult::Verdict::Unchanged)
    fuzz::require(r.pixels_changed == 0 && r.palette_entries_changed == 0, "an unchanged verdict reports changes");
  if (r.verdict != PutBackResult::Verdict::Changed) {
    fuzz::require(patched == a.bytes, "an unchanged or refused picture changed bytes");
    return 0;
  }
  check_changed(l, a, decoded, choice, r, patched);
  return 0;
}
