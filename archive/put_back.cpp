/*
 * Compares a decoded picture file with the picture extracted earlier and, where they differ,
 * writes the file's pixels back into the archive bytes the picture came from. PictureCollector
 * gathers the pictures while the archive is walked; put_back then takes one of them with its
 * decoded file. It checks sides and tile positions, stops early when the file shows the same
 * picture, and otherwise settles on indices and a palette before write_tiles and write_palettes
 * touch the archive.
 */
#include "archive/put_back.h"

#include "archive/colour_match.h"
#include "archive/put_back_write.h"

using colour_match::file_colours;
using colour_match::file_has_alpha;
using colour_match::measure;
using colour_match::nearest;
using colour_match::pack;
using colour_match::palette_matches;
using colour_match::Rgba;
using colour_match::same_colour;
using colour_match::same_indices_same_colours;
using colour_match::shown_colours;
using colour_match::unpack;

bool shows_the_same(const PictureView& picture, const DecodedPicture& file) {
  // Equal sides must come first: the loop below uses one position for both the file's colours and
  // the stored indices.
  if (file.width != picture.width || file.height != picture.height) return false;
  const std::vector<Rgba> shown = shown_colours(picture.palette);
  if (same_indices_same_colours(picture, file, shown)) return true;
  const std::vector<uint8_t> stored = unpack(picture.pixels, picture.width, picture.height, picture.bpp);
  const std::vector<Rgba> colours = file_colours(file);
  // Alpha counts only when both sides carry it, so a file saved without alpha can still match a
  // palette that stores it.
  const bool alpha = picture.palette.stored_alpha && file_has_alpha(file, colours);
  for (size_t i = 0; i < colours.size(); ++i)
    if (!same_colour(colours[i], shown[stored[i]], alpha)) return false;
  return true;
}

int PictureCollector::picture(const Picture& p) {
  // The pixels are copied into a vector of their own, so the kept picture does not depend on the
  // caller's buffer.
  pictures_.push_back({p.name, {p.pixels.begin(), p.pixels.end()}, p.width, p.height, p.bpp, p.palette, p.origin});
  return kOk;
}

int PictureCollector::report(int code, const char* label) {
  if (code == kOk) return kOk;
  // Only the first failure's text is kept; later ones still affect the returned code.
  if (failure_.empty()) failure_ = result_text(code, label);
  return code >= kReported ? code : kReported;
}

PicturePlace place_picture(const PictureOrigin& origin) {
  PicturePlace place;
  // 256 entries of 4 bytes make 1024, 256 of 2 bytes make 512, and 16 of 2 bytes make 32.
  place.palette_bytes = origin.palette == PaletteKind::Rgba32 ? 1024 : (origin.bpp == 8 ? 512 : 32);
  // Widened before multiplying; a 256 x 256 tile at 4 bits takes 32768 bytes.
  place.tile_bytes = uint64_t{origin.tile_width} * origin.tile_height * origin.bpp / 8;
  place.used_tiles = origin.columns * origin.rows;
  for (const TileEntry& e : origin.entries) {
    // The same layout walk_archive reads: entry header, image header, palette, then pixels
    // directly after it.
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
  // write_tiles and write_palettes take subspans without checking them again. Each palette lies
  // before its tile's pixels, so testing where the pixels end covers both.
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
  // The file's own indices are kept if they already fit the stored palette; otherwise each pixel
  // is matched by colour.
  if (std::vector<uint8_t> own = unpacked_indices(file); palette_matches(file, own, shown, alpha)) {
    indices = std::move(own);
  } else {
    indices = nearest(colours, stored, shown, alpha);
    ColourError error = measure(colours, indices, shown, alpha);
    if (choice == PaletteChoice::New && error.pixels > 0) {
      // On success this replaces both palette and indices, so the error measured before no longer
      // applies.
      const std::string why = new_palette(colours, picture, palette, indices);
      if (!why.empty()) {
        result.verdict = PutBackResult::Verdict::Refused;
        result.reason = why;
        return result;
      }
      // Measured against the palette as it will be stored, since 16-bit entries round the colours
      // and can leave an error.
      error = measure(colours, indices, shown_colours(palette), alpha);
    }
    if (error.pixels > 0) result.error = error;
  }

  for (size_t i = 0; i < indices.size(); ++i) result.pixels_changed += indices[i] != stored[i];
  result.palette_entries_changed = entries_changed(palette, picture.palette);
  // The verdict can stay Unchanged with an error set, when the nearest colours lead back to the
  // stored indices.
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
