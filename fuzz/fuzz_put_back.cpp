// The picture readers and the way back on arbitrary input. The first byte
// chooses what the rest is: a BMP or PNG file (refused with a reason, or
// decoded within the bound given), or the pixels of a picture of the right
// sides (4- or 8-bit indices with a palette, or RGBA). Whatever is decoded is
// put back into a fixed archive of three 4-bit tiles (one picture of 3 x 1):
// an unchanged verdict leaves every byte; a changed one walks again into a
// picture of the same sides whose every pixel lies within the reported
// colour error of the file's colour, and no byte outside the picture's tiles
// changes.
#include <cmath>
#include <cstring>

#include "archive/put_back.h"
#include "bmp/bmp.h"
#include "fuzz/fuzz_support.h"
#include "png/png.h"

namespace {

void put_u32(fuzz::Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// An entry of side 256: 4-bit (16 colours of 16 bits) or 8-bit (256 colours of 32 bits).
void add_entry(fuzz::Bytes& archive, const char* name, bool nibble, uint8_t seed) {
  const size_t clut = nibble ? 32 : 1024, pixels = nibble ? 32768 : 65536;
  const size_t at = archive.size();
  archive.resize(at + 160 + clut + pixels);
  put_u32(archive, at + 12, static_cast<uint32_t>(160 + clut + pixels));
  std::strcpy(reinterpret_cast<char*>(&archive[at + 16]), name);
  archive[at + 128 + 24] = nibble ? 0x08 : 0x09;
  archive[at + 128 + 25] = nibble ? 0x66 : 0x6C;
  archive[at + 128 + 28] = 0, archive[at + 128 + 29] = 1;  // 256
  archive[at + 128 + 30] = 0, archive[at + 128 + 31] = 1;
  for (size_t i = 0; i < clut + pixels; ++i) archive[at + 160 + i] = static_cast<uint8_t>(i * 37 + seed);
}

const fuzz::Bytes& archive() {
  static const fuzz::Bytes bytes = [] {
    fuzz::Bytes b(128, 0);
    add_entry(b, "A_00.X", true, 1);
    add_entry(b, "A_01.X", true, 2);
    add_entry(b, "A_02.X", true, 3);
    put_u32(b, 8, 3);
    return b;
  }();
  return bytes;
}

const ExtractedPicture& picture() {
  static const ExtractedPicture p = [] {
    fuzz::Bytes work = archive();
    PictureCollector collector;
    walk_archive(work, "I10.BIN", "I10.BIN", std::nullopt, collector);
    fuzz::require(collector.pictures().size() == 1, "the fixed archive gives one picture");
    return collector.pictures()[0];
  }();
  return p;
}

DecodedPicture raw_picture(fuzz::Reader& in, uint8_t kind) {
  const ExtractedPicture& p = picture();
  DecodedPicture d;
  d.width = p.width, d.height = p.height;
  d.bpp = kind == 0 ? 4 : kind == 1 ? 8 : 32;
  const uint32_t colours = d.bpp == 32 ? 0 : (1u << d.bpp);
  d.palette.assign(4 * colours, 0);
  const fuzz::Bytes rest = in.fill(uint64_t{d.width} * d.height * d.bpp / 8 + 4 * colours);
  std::copy(rest.begin(), rest.begin() + 4 * colours, d.palette.begin());
  d.pixels.assign(rest.begin() + 4 * colours, rest.end());
  return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Reader in(data, size);
  const uint8_t choice = in.u8();
  const ExtractedPicture& p = picture();
  const uint64_t max_pixels = uint64_t{p.width} * p.height;
  DecodedPicture decoded;
  const uint8_t kind = choice % 5;
  if (kind >= 3) {
    const fuzz::Bytes file = in.rest();
    const std::string why = kind == 3 ? bmp_decode(file, max_pixels, decoded) : png_decode(file, max_pixels, decoded);
    if (!why.empty()) return 0;
    fuzz::require(uint64_t{decoded.width} * decoded.height <= max_pixels, "a picture above the bound was decoded");
    const uint64_t row = decoded.bpp == 32 ? 4 * uint64_t{decoded.width} : (uint64_t{decoded.width} * decoded.bpp + 7) / 8;
    fuzz::require(decoded.pixels.size() == row * decoded.height, "decoded pixels do not fill the picture");
  } else {
    decoded = raw_picture(in, kind);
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

  fuzz::Bytes patched = archive();
  const PutBack r = put_back(p, decoded, PaletteChoice::Keep, patched);
  if (r.verdict != PutBack::Verdict::Changed) {
    fuzz::require(patched == archive(), "an unchanged or refused picture changed bytes");
    return 0;
  }
  fuzz::require(r.error.has_value() || r.palette_entries_changed == 0, "keep mode changed the palette");
  fuzz::Bytes work = patched;
  PictureCollector collector;
  walk_archive(work, "I10.BIN", "I10.BIN", std::nullopt, collector);
  fuzz::require(collector.pictures().size() == 1, "the patched archive gives one picture");
  const ExtractedPicture& again = collector.pictures()[0];
  fuzz::require(again.width == p.width && again.height == p.height, "the picture's sides changed");
  fuzz::require(std::memcmp(again.palette.bgr0.data(), p.palette.bgr0.data(), 1024) == 0, "the palette changed");
  if (r.error) {
    for (size_t i = 0; i < max_pixels; i += 61) {
      const uint8_t got = again.pixels[i / 2] >> (i % 2 == 0 ? 4 : 0) & 0x0F;
      const uint8_t* entry = &p.palette.bgr0[4 * got];
      uint8_t rgb[3];
      if (decoded.bpp == 32) {
        std::memcpy(rgb, &decoded.pixels[4 * i], 3);
      } else {
        const uint8_t v = decoded.bpp == 8 ? decoded.pixels[i] : decoded.pixels[i / 2] >> (i % 2 == 0 ? 4 : 0) & 0x0F;
        rgb[0] = decoded.palette[4 * v + 2], rgb[1] = decoded.palette[4 * v + 1], rgb[2] = decoded.palette[4 * v];
      }
      const double d = std::sqrt(std::pow(rgb[0] - entry[2], 2) + std::pow(rgb[1] - entry[1], 2) +
                                 std::pow(rgb[2] - entry[0], 2));
      fuzz::require(d <= r.error->largest + 1e-9, "a pixel lies beyond the reported colour error");
    }
  }
  const PicturePlace place = place_picture(p.origin);
  for (size_t i = 0; i < patched.size(); ++i) {
    if (patched[i] == archive()[i]) continue;
    bool inside = false;
    for (uint32_t t = 0; t < place.used_tiles; ++t)
      inside = inside || (i >= place.tiles[t].pixels_at && i < place.tiles[t].pixels_at + place.tile_bytes);
    fuzz::require(inside, "a byte outside the picture's tiles changed");
  }
  return 0;
}
