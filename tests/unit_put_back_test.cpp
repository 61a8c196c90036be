// The way back on archive bytes: the mosaic and crop undone, pictures put
// back into their tiles and palettes, and the error codes of patched CD
// sectors.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "archive/put_back.h"
#include "disc/cd_sector.h"
#include "fixture/archive_writer.h"
#include "pixel/pixel.h"
#include "pixel/quantise.h"
#include "png/png.h"
#include "tests/support/cd_codes.h"
#include "tests/support/tiles.h"

using fixture::Bytes;
using fixture::Entry;
using fixture::Format;

namespace {

Bytes noise(size_t n, uint32_t seed) { return fixture::random_bytes(n, seed); }

struct MosaicCase {
  uint32_t cols, rows, tile_w, tile_h;
  uint16_t bpp;
};

TEST(MosaicUndone, Rect2tileUndoesTile2rect) {
  const MosaicCase cases[] = {{1, 1, 256, 256, 8}, {2, 1, 512, 512, 8}, {3, 4, 256, 256, 8},
                              {4, 3, 256, 256, 4}, {3, 1, 16, 8, 8},    {2, 3, 32, 5, 4}};
  for (const MosaicCase& c : cases) {
    const size_t bytes = size_t{c.tile_w} * c.tile_h * c.bpp / 8 * c.cols * c.rows;
    const Bytes tiles = noise(bytes, c.cols * 7 + c.rows);
    Bytes joined(bytes), back(bytes);
    ASSERT_EQ(tile2rect(tiles, joined, c.cols, c.rows, c.tile_w, c.tile_h, c.bpp), 0);
    ASSERT_EQ(rect2tile(joined, back, c.cols, c.rows, c.tile_w, c.tile_h, c.bpp), 0);
    EXPECT_EQ(back, tiles) << c.cols << " x " << c.rows << " of " << c.tile_w << " x " << c.tile_h;
  }
  Bytes same(256 * 256);
  EXPECT_EQ(rect2tile(same, same, 1, 1, 256, 256, 8), kBadArgument);
}

TEST(MosaicUndone, PasteimagePutsTheCutBackAndKeepsTheRest) {
  const Bytes image = noise(1024 * 512, 3);
  Bytes cut(640 * 480), pasted = image;
  ASSERT_EQ(cutimage(image, cut, 1024, 512, 640, 480, 0, 0, 8), 0);
  for (uint8_t& b : cut) b = static_cast<uint8_t>(b ^ 0xFF);
  ASSERT_EQ(pasteimage(cut, pasted, 1024, 512, 640, 480, 0, 0, 8), 0);
  for (uint32_t y = 0; y < 512; ++y)
    for (uint32_t x = 0; x < 1024; ++x) {
      const bool inside = x < 640 && y < 480;
      ASSERT_EQ(pasted[y * 1024 + x], inside ? cut[y * 640 + x] : image[y * 1024 + x]) << x << "," << y;
    }
  EXPECT_EQ(pasteimage(cut, pasted, 1024, 512, 640, 480, 385, 0, 8), kBadArgument);
  EXPECT_EQ(pasteimage(cut, pasted, 1024, 512, 640, 480, 384, 32, 8), 0);
}

std::vector<ExtractedPicture> walk(const Bytes& archive, const std::string& file, std::optional<uint8_t> group) {
  Bytes work = archive;
  PictureCollector collector;
  EXPECT_EQ(walk_archive(work, file, file, group, collector), 0);
  EXPECT_EQ(collector.failure(), "");
  return std::move(collector.pictures());
}

// The picture as an indexed file of its own palette.
DecodedPicture as_file(const ExtractedPicture& p) {
  DecodedPicture d;
  d.width = p.width, d.height = p.height, d.bpp = p.bpp;
  d.pixels = p.pixels;
  d.palette.assign(p.palette.bgr0.begin(), p.palette.bgr0.begin() + 4 * p.palette.colours);
  return d;
}

void set_index(DecodedPicture& d, uint32_t x, uint32_t y, uint8_t v) {
  if (d.bpp == 8) {
    d.pixels[size_t{y} * d.width + x] = v;
    return;
  }
  uint8_t& b = d.pixels[(size_t{y} * d.width + x) / 2];
  b = x % 2 == 0 ? static_cast<uint8_t>((b & 0x0F) | v << 4) : static_cast<uint8_t>((b & 0xF0) | v);
}

// The offsets at which two archives differ all lie in one of the ranges.
testing::AssertionResult differs_only_in(const Bytes& a, const Bytes& b,
                                         const std::vector<std::pair<uint64_t, uint64_t>>& ranges) {
  size_t differing = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] == b[i]) continue;
    ++differing;
    bool inside = false;
    for (const auto& [begin, end] : ranges) inside = inside || (i >= begin && i < end);
    if (!inside) return testing::AssertionFailure() << "byte " << i << " changed outside the picture's bytes";
  }
  if (differing == 0) return testing::AssertionFailure() << "nothing changed";
  return testing::AssertionSuccess();
}

struct FormatCase {
  const char* what;
  Format format;
  uint16_t side;
  const char* file;
  int tiles;
};

// Every format and layout: an unchanged picture changes no byte; edited
// pixels (the last one included) come back from a second walk, and only the
// picture's used tiles' pixel bytes change.
TEST(PutBackResult, EditedPixelsComeBackInTheirTilesAndNothingElseChanges) {
  const FormatCase cases[] = {
      {"one 512 tile, 32-bit palette", Format::Pal32, 512, "STF.BIN", 1},
      {"twelve 256 tiles, 16-bit palette, 4 x 3", Format::Pal16, 256, "I05.BIN", 12},
      {"three 4-bit tiles", Format::Nibble, 256, "I10.BIN", 3},
      {"five tiles of which three are used", Format::Pal32, 256, "I07.BIN", 5},
  };
  for (const FormatCase& c : cases) {
    std::vector<Entry> entries;
    for (int i = 0; i < c.tiles; ++i) entries.push_back(tile("T_0" + std::to_string(i) + ".X", c.format, c.side, i));
    const Bytes archive = fixture::build_archive(entries);
    const std::vector<ExtractedPicture> pictures = walk(archive, c.file, std::nullopt);
    ASSERT_EQ(pictures.size(), 1u) << c.what;
    const ExtractedPicture& p = pictures[0];

    Bytes same = archive;
    EXPECT_EQ(put_back(p, as_file(p), PaletteChoice::Keep, same).verdict, PutBackResult::Verdict::Unchanged) << c.what;
    EXPECT_EQ(same, archive) << c.what;

    DecodedPicture edited = as_file(p);
    set_index(edited, 0, 0, 1);
    set_index(edited, p.width - 1, p.height - 1, 2);
    set_index(edited, p.width / 2, p.height / 3, 3);
    Bytes patched = archive;
    const PutBackResult r = put_back(p, edited, PaletteChoice::Keep, patched);
    ASSERT_EQ(r.verdict, PutBackResult::Verdict::Changed) << c.what;
    EXPECT_EQ(r.palette_entries_changed, 0u);
    EXPECT_FALSE(r.error) << c.what;  // the picture's own palette: no colour was mapped
    // Its palette is the group's: a new one is not needed.
    Bytes kept = archive;
    const PutBackResult with_new = put_back(p, edited, PaletteChoice::New, kept);
    EXPECT_EQ(with_new.palette_entries_changed, 0u) << c.what;
    EXPECT_EQ(with_new.pixels_changed, r.pixels_changed) << c.what;
    EXPECT_FALSE(with_new.error) << c.what;
    EXPECT_EQ(kept, patched) << c.what;
    const std::vector<ExtractedPicture> again = walk(patched, c.file, std::nullopt);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].pixels, edited.pixels) << c.what;

    const PicturePlace place = place_picture(p.origin);
    std::vector<std::pair<uint64_t, uint64_t>> used;
    for (uint32_t t = 0; t < place.used_tiles; ++t)
      used.emplace_back(place.tiles[t].pixels_at, place.tiles[t].pixels_at + place.tile_bytes);
    EXPECT_TRUE(differs_only_in(archive, patched, used)) << c.what;
  }
}

// A pair shows the top left 640 x 480 of its two tiles: what lies outside
// keeps its stored bytes.
TEST(PutBackResult, APairKeepsThePixelsOutsideItsCrop) {
  const Bytes archive =
      fixture::build_archive({tile("OPT01_00.X", Format::Pal32, 512, 1), tile("OPT01_01.X", Format::Pal32, 512, 2)});
  const std::vector<ExtractedPicture> pictures = walk(archive, "OPT.BIN", 2);
  ASSERT_EQ(pictures.size(), 1u);
  const ExtractedPicture& p = pictures[0];
  ASSERT_EQ(p.width, 640u);
  DecodedPicture edited = as_file(p);
  for (uint32_t y = 0; y < 480; ++y)
    for (uint32_t x = 0; x < 640; ++x) set_index(edited, x, y, static_cast<uint8_t>(x + y));
  Bytes patched = archive;
  ASSERT_EQ(put_back(p, edited, PaletteChoice::Keep, patched).verdict, PutBackResult::Verdict::Changed);

  // The two tiles joined, before and after.
  const PicturePlace place = place_picture(p.origin);
  const auto joined = [&](const Bytes& a) {
    Bytes tiles(2 * place.tile_bytes), out(tiles.size());
    for (int t = 0; t < 2; ++t)
      unswiz_8b(std::span(a).subspan(place.tiles[t].pixels_at, place.tile_bytes),
                std::span(tiles).subspan(t * place.tile_bytes, place.tile_bytes), 512, 512);
    tile2rect(tiles, out, 2, 1, 512, 512, 8);
    return out;
  };
  const Bytes before = joined(archive), after = joined(patched);
  for (uint32_t y = 0; y < 512; ++y)
    for (uint32_t x = 0; x < 1024; ++x) {
      const uint8_t want = (x < 640 && y < 480) ? static_cast<uint8_t>(x + y) : before[y * 1024 + x];
      ASSERT_EQ(after[y * 1024 + x], want) << x << "," << y;
    }
}

std::array<uint8_t, 4> px_of(fixture::Rgb c) { return {c.r, c.g, c.b, 255}; }

// Colours foreign to the palette take its nearest colour; a pixel that
// shows its stored index's colour keeps the index even where an earlier
// entry shows the same colour.
TEST(PutBackResult, OtherColoursTakeTheNearestAndEqualColoursKeepTheirIndex) {
  std::vector<fixture::Rgb> colours(256, {0, 0, 0});
  colours[1] = {200, 0, 0};
  colours[2] = {0, 200, 0};
  colours[3] = {200, 0, 0};  // the same colour as entry 1
  Bytes linear(512 * 512, 3);
  const Bytes archive = fixture::build_archive({fixture::make_entry("A.X", Format::Pal32, 512, linear, colours)});
  const ExtractedPicture p = walk(archive, "STF.BIN", 1).at(0);

  DecodedPicture rgba;
  rgba.width = rgba.height = 512, rgba.bpp = 32;
  rgba.pixels.resize(512 * 512 * 4);
  for (size_t i = 0; i < 512 * 512; ++i) {
    const uint8_t px[4] = {200, 0, 0, 255};  // entry 3's colour: kept as 3
    std::copy(px, px + 4, &rgba.pixels[4 * i]);
  }
  const uint8_t greenish[4] = {10, 180, 5, 255}, reddish[4] = {250, 30, 0, 255};
  std::copy(greenish, greenish + 4, &rgba.pixels[0]);
  std::copy(reddish, reddish + 4, &rgba.pixels[4]);
  Bytes patched = archive;
  const PutBackResult r = put_back(p, rgba, PaletteChoice::Keep, patched);
  ASSERT_EQ(r.verdict, PutBackResult::Verdict::Changed);
  EXPECT_EQ(r.pixels_changed, 2u);
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->pixels, 2u);
  const ExtractedPicture again = walk(patched, "STF.BIN", 1).at(0);
  EXPECT_EQ(again.pixels[0], 2);
  EXPECT_EQ(again.pixels[1], 1);  // the first of the two reds
  EXPECT_EQ(again.pixels[2], 3);

  // Colours all in the palette: nothing is mapped, and no new palette made.
  const std::array<uint8_t, 4> green = px_of({0, 200, 0}), red = px_of({200, 0, 0});
  std::copy(green.begin(), green.end(), &rgba.pixels[0]);
  std::copy(red.begin(), red.end(), &rgba.pixels[4]);  // entry 3's colour, as stored
  for (const PaletteChoice choice : {PaletteChoice::Keep, PaletteChoice::New}) {
    Bytes exact = archive;
    const PutBackResult e = put_back(p, rgba, choice, exact);
    EXPECT_EQ(e.pixels_changed, 1u);
    EXPECT_EQ(e.palette_entries_changed, 0u);
    EXPECT_FALSE(e.error) << e.error->pixels;
  }
}

// A new palette goes into the first tile, and into each used tile whose
// stored palette was the first's; a tile of another palette and a dropped
// tile keep theirs.
TEST(PutBackResult, ANewPaletteGoesWhereTheFirstTilesPaletteWas) {
  if (const std::string why = quantiser_unavailable(); !why.empty()) GTEST_SKIP() << why;
  std::vector<Entry> entries;
  for (int i = 0; i < 5; ++i) entries.push_back(tile("T_0" + std::to_string(i) + ".X", Format::Pal16, 256, 0));
  entries[2] = tile("T_02.X", Format::Pal16, 256, 9);  // another palette
  const Bytes archive = fixture::build_archive(entries);
  const ExtractedPicture p = walk(archive, "I07.BIN", std::nullopt).at(0);
  ASSERT_EQ(p.width, 768u);

  DecodedPicture rgba;
  rgba.width = p.width, rgba.height = p.height, rgba.bpp = 32;
  rgba.pixels.resize(size_t{p.width} * p.height * 4);
  for (size_t i = 0; i < size_t{p.width} * p.height; ++i) {
    rgba.pixels[4 * i] = static_cast<uint8_t>(i % 7 * 30);
    rgba.pixels[4 * i + 1] = 255;
    rgba.pixels[4 * i + 2] = static_cast<uint8_t>(i % 3 * 100);
    rgba.pixels[4 * i + 3] = 255;
  }
  Bytes patched = archive;
  const PutBackResult r = put_back(p, rgba, PaletteChoice::New, patched);
  ASSERT_EQ(r.verdict, PutBackResult::Verdict::Changed) << r.reason;
  EXPECT_GT(r.palette_entries_changed, 0u);
  ASSERT_TRUE(r.error);
  EXPECT_LT(r.error->largest, 12.2);  // 21 colours, each channel within 7 of 16-bit rounding

  const PicturePlace place = place_picture(p.origin);
  const auto palette_of = [&](const Bytes& a, int t) {
    return Bytes(a.begin() + static_cast<long>(place.tiles[t].palette_at),
                 a.begin() + static_cast<long>(place.tiles[t].palette_at + place.palette_bytes));
  };
  EXPECT_NE(palette_of(patched, 0), palette_of(archive, 0));
  EXPECT_EQ(palette_of(patched, 1), palette_of(patched, 0));
  EXPECT_EQ(palette_of(patched, 2), palette_of(archive, 2));
  EXPECT_EQ(palette_of(patched, 3), palette_of(archive, 3));
  for (int t = 3; t < 5; ++t)
    EXPECT_TRUE(std::equal(archive.begin() + static_cast<long>(place.tiles[t].palette_at),
                           archive.begin() + static_cast<long>(place.tiles[t].pixels_at + place.tile_bytes),
                           patched.begin() + static_cast<long>(place.tiles[t].palette_at)))
        << "dropped tile " << t << " changed";

  const ExtractedPicture again = walk(patched, "I07.BIN", std::nullopt).at(0);
  for (size_t i = 0; i < size_t{p.width} * p.height; i += 997) {
    const uint8_t* entry = &again.palette.bgr0[4 * again.pixels[i]];
    EXPECT_NEAR(entry[2], rgba.pixels[4 * i], 8) << i;
    EXPECT_NEAR(entry[1], rgba.pixels[4 * i + 1], 8) << i;
    EXPECT_NEAR(entry[0], rgba.pixels[4 * i + 2], 8) << i;
  }
}

// Colours as a file gives them: R, G, B, A.
using Colour = std::array<uint8_t, 4>;

std::string text(const Colour& c) {
  return std::to_string(c[0]) + ", " + std::to_string(c[1]) + ", " + std::to_string(c[2]) + " alpha " +
         std::to_string(c[3]);
}

// A picture of `tiles` tiles in the archive `file`, of the tile() pattern or
// with every stored index 0, whose file takes the case's colours pixel by
// pixel in turn.
struct NewPaletteCase {
  const char* what;
  Format format;
  uint16_t side;
  int tiles;
  const char* file;
  bool one_index;
  std::vector<Colour> colours;
  std::optional<uint64_t> pixels_changed;  // when known
  std::optional<uint32_t> entries_changed;
};

std::vector<NewPaletteCase> new_palette_cases() {
  // Alpha levels the stored palette (opaque: 0x80) has none of, each of
  // which the console's 0 to 128 scale holds, so that it comes back exactly.
  const uint8_t levels[] = {0, 32, 64, 128, 255};
  std::vector<Colour> translucent;
  for (uint8_t k = 0; k < 60; ++k)
    translucent.push_back({uint8_t(k * 4), uint8_t(255 - k * 4), uint8_t(k * 37), levels[k % 5]});
  // 16-bit colours keep five bits a channel: these lose none.
  const Colour recoloured = {40, 200, 96, 255};
  return {
      {"one colour recoloured, 32-bit palette", Format::Pal32, 512, 1, "STF.BIN", true, {recoloured}, 0, 1},
      {"one colour recoloured, 16-bit palette", Format::Pal16, 512, 1, "STF.BIN", true, {recoloured}, 0, 1},
      {"one colour recoloured, 4-bit", Format::Nibble, 256, 3, "I10.BIN", true, {recoloured}, 0, 1},
      {"60 colours of five alpha levels, 32-bit palette", Format::Pal32, 512, 1, "STF.BIN", false, translucent, {}, {}},
  };
}

// A file of other colours put back with a new palette (--palette new):
// walked again, every pixel shows the file's colour, and its alpha as the
// extractor writes it where the palette stores alpha. A picture whose only
// change is its palette is written all the same, with no pixel changed.
TEST(PutBackResult, ANewPaletteShowsEveryPixelsColourAndAlpha) {
  if (const std::string why = quantiser_unavailable(); !why.empty()) GTEST_SKIP() << why;
  for (const NewPaletteCase& c : new_palette_cases()) {
    std::vector<Entry> entries;
    for (int t = 0; t < c.tiles; ++t) {
      const std::string name = "T_0" + std::to_string(t) + ".X";
      const bool nibble = c.format == Format::Nibble;
      entries.push_back(c.one_index ? fixture::make_entry(name, c.format, c.side,
                                                          Bytes(size_t{c.side} * c.side / (nibble ? 2 : 1), 0),
                                                          std::vector<fixture::Rgb>(nibble ? 16 : 256, {8, 16, 24}))
                                    : tile(name, c.format, c.side, 3));
    }
    const Bytes archive = fixture::build_archive(entries);
    const std::vector<ExtractedPicture> pictures = walk(archive, c.file, std::nullopt);
    ASSERT_EQ(pictures.size(), 1u) << c.what;
    const ExtractedPicture& p = pictures[0];

    DecodedPicture rgba;
    rgba.width = p.width, rgba.height = p.height, rgba.bpp = 32;
    const size_t n = size_t{p.width} * p.height;
    rgba.pixels.resize(n * 4);
    for (size_t i = 0; i < n; ++i) std::copy_n(c.colours[i % c.colours.size()].begin(), 4, &rgba.pixels[4 * i]);
    Bytes patched = archive;
    const PutBackResult r = put_back(p, rgba, PaletteChoice::New, patched);
    EXPECT_EQ(r.verdict, PutBackResult::Verdict::Changed)
        << c.what << " (" << r.pixels_changed << " pixels, " << r.palette_entries_changed << " palette entries) "
        << r.reason;
    if (c.pixels_changed) {
      EXPECT_EQ(r.pixels_changed, *c.pixels_changed) << c.what;
    }
    if (c.entries_changed) {
      EXPECT_EQ(r.palette_entries_changed, *c.entries_changed) << c.what;
    }

    const std::vector<ExtractedPicture> walked = walk(patched, c.file, std::nullopt);
    ASSERT_EQ(walked.size(), 1u) << c.what;
    const ExtractedPicture& again = walked[0];
    const std::vector<uint8_t> alpha = again.palette.stored_alpha
                                           ? png_transparency({again.palette.alpha.data(), again.palette.colours})
                                           : std::vector<uint8_t>{};
    size_t wrong = 0;
    std::string first;
    for (size_t i = 0; i < n; ++i) {
      const uint8_t byte = again.pixels[again.bpp == 8 ? i : i / 2];
      const uint8_t index = again.bpp == 8 ? byte : (i % 2 == 0 ? byte >> 4 : byte & 0x0F);
      const uint8_t* bgr = &again.palette.bgr0[4 * index];
      const Colour shown = {bgr[2], bgr[1], bgr[0], index < alpha.size() ? alpha[index] : uint8_t{255}};
      Colour want = c.colours[i % c.colours.size()];
      if (!again.palette.stored_alpha) want[3] = 255;
      // A pixel that shows nothing shows no colour either.
      if (want[3] == 0 ? shown[3] == 0 : shown == want) continue;
      if (wrong++ == 0)
        first = "pixel " + std::to_string(i) + " (index " + std::to_string(index) + ") shows " + text(shown) +
                ", the file " + text(want);
    }
    EXPECT_EQ(wrong, 0u) << c.what << ": " << first;
  }
}

TEST(PutBackResult, WrongSidesAreRefusedWithTheSidesExpected) {
  const Bytes archive = fixture::build_archive({tile("A.X", Format::Pal32, 512)});
  const ExtractedPicture p = walk(archive, "STF.BIN", 1).at(0);
  DecodedPicture d = as_file(p);
  d.width = 256;
  Bytes patched = archive;
  const PutBackResult r = put_back(p, d, PaletteChoice::Keep, patched);
  EXPECT_EQ(r.verdict, PutBackResult::Verdict::Refused);
  EXPECT_EQ(r.reason, "its sides are 256 x 512, the picture's 512 x 512");
  EXPECT_EQ(patched, archive);
}

TEST(CdSectorCodes, EdcAndBothProductCodesCheckOut) {
  for (bool mode2 : {false, true}) {
    Bytes sector = noise(kCdRawSector, mode2 ? 2 : 1);
    sector[15] = mode2 ? 2 : 1;
    cd_sector_codes(sector, mode2);
    EXPECT_TRUE(cd_codes::sector_codes_sound(sector, mode2)) << mode2;
    EXPECT_EQ(cd_codes::edc(std::span(sector).first(2064)), cd_edc(std::span(sector).first(2064)));
    sector[100] ^= 1;
    EXPECT_FALSE(cd_codes::product_codes_sound(sector)) << "a changed byte must break a code word";
    EXPECT_FALSE(cd_codes::sector_codes_sound(sector, mode2)) << mode2;
  }
}

}  // namespace
