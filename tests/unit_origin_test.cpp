// The origin the walk gives each picture: the entries of its tiles, their
// layout, the pixel depth, the palette and the crop of pairs.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "fixture/archive_writer.h"
#include "tests/support/tiles.h"

using fixture::Bytes;
using fixture::Entry;
using fixture::Format;

namespace {

// What picture() was handed, copied so that the test can examine it after walk_archive has
// returned.
struct Kept {
  std::string name;
  uint32_t width, height;
  PictureOrigin origin;
};

// Keeps the pictures in the order the walk hands them over, so kept.back() is the last group's.
// report() raises a code below kReported to kReported and passes a higher one through.
class OriginSink : public PictureSink {
 public:
  int picture(const Picture& p) override {
    kept.push_back({p.name, p.width, p.height, p.origin});
    return 0;
  }
  int report(int code, const char*) override { return code < kReported ? kReported : code; }
  std::vector<Kept> kept;
};

// One archive to build and walk. The indices are positions in entries, so putting an entry in
// front of the tiles shifts them: the small entry of the first case moves its three tiles to 1, 2
// and 3.
struct OriginCase {
  const char* what;
  const char* file;
  std::vector<Entry> entries;
  std::optional<uint8_t> group;
  // The picture expected from the last group, and the archive entries it
  // comes from.
  std::vector<uint32_t> indices;
  // tiles counts the entries taken for the picture, even those that get no place in it: the
  // five-tile case expects 5 tiles but 3 columns and 1 row. side is both the width and the height
  // of a tile.
  uint32_t tiles, columns, rows, side;
  uint16_t bpp;
  PaletteKind palette;
  std::optional<Crop> crop;
  // The size after the crop: two tiles of side 512 make 1024 x 512, of which the pairs keep 640 x
  // 480. Without a crop it is columns and rows times side, as 4 x 256 = 1024 by 2 x 256 = 512.
  uint32_t width, height;
};

// The names run ROW_00, ROW_01, ROW_02. The zero is fixed text, so the number keeps two digits
// only while n is at most 10.
std::vector<Entry> tiles_named(const std::string& stem, int n, Format format, uint16_t side) {
  std::vector<Entry> entries;
  for (int i = 0; i < n; ++i) entries.push_back(tile(stem + "_0" + std::to_string(i), format, side, i));
  return entries;
}

std::vector<Entry> joined(std::vector<Entry> a, const std::vector<Entry>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Where each entry's header starts in the archive the writer makes.
std::vector<uint64_t> entry_offsets(const std::vector<Entry>& entries) {
  std::vector<uint64_t> offsets;
  uint64_t at = kArchiveHeaderBytes;
  for (const Entry& e : entries) {
    offsets.push_back(at);
    // An entry that states its own size moves the next one by that size; otherwise the step is
    // both headers plus the palette and pixel bytes. This sum must follow the layout build_archive
    // writes, or every later offset is wrong.
    at += e.size.value_or(kEntryHeaderBytes + kImageHeaderBytes + e.palette.size() + e.pixels.size());
  }
  return offsets;
}

// Built once, on the first call; the reference stays valid until the program ends.
const std::vector<OriginCase>& origin_cases() {
  static const std::vector<OriginCase> cases = {
      {"three tiles across, after a small entry that is skipped",
       "I07.BIN",
       joined({tile("SMALL.BIN", Format::Pal32, 64)}, tiles_named("ROW", 3, Format::Pal32, 256)),
       3,
       {1, 2, 3},
       3,
       3,
       1,
       256,
       8,
       PaletteKind::Rgba32,
       std::nullopt,
       768,
       256},
      {"a pair, cropped to 640 x 480",
       "OPT.BIN",
       tiles_named("PAIR", 2, Format::Pal32, 512),
       2,
       {0, 1},
       2,
       2,
       1,
       512,
       8,
       PaletteKind::Rgba32,
       Crop{0, 0, 640, 480},
       640,
       480},
      {"the second picture of an archive of 16-bit pairs",
       "PB.BIN",
       joined(tiles_named("ONE", 2, Format::Pal16, 512), tiles_named("TWO", 2, Format::Pal16, 512)),
       2,
       {2, 3},
       2,
       2,
       1,
       512,
       8,
       PaletteKind::Rgb16,
       Crop{0, 0, 640, 480},
       640,
       480},
      {"eight tiles of I05 in four columns",
       "I05.BIN",
       tiles_named("WIDE", 8, Format::Pal32, 256),
       std::nullopt,
       {0, 1, 2, 3, 4, 5, 6, 7},
       8,
       4,
       2,
       256,
       8,
       PaletteKind::Rgba32,
       std::nullopt,
       1024,
       512},
      {"five tiles: three columns, the rest dropped",
       "I11.BIN",
       tiles_named("FIVE", 5, Format::Pal16, 256),
       std::nullopt,
       {0, 1, 2, 3, 4},
       5,
       3,
       1,
       256,
       8,
       PaletteKind::Rgb16,
       std::nullopt,
       768,
       256},
      {"4-bit tiles with a palette of 16 colours",
       "I08.BIN",
       tiles_named("NIB", 3, Format::Nibble, 256),
       3,
       {0, 1, 2},
       3,
       3,
       1,
       256,
       4,
       PaletteKind::Rgb16,
       std::nullopt,
       768,
       256},
  };
  return cases;
}

TEST(PictureOrigin, NamesTheEntriesLayoutAndPaletteOfEachPicture) {
  for (const OriginCase& c : origin_cases()) {
    SCOPED_TRACE(c.what);
    Bytes archive = fixture::build_archive(c.entries);
    OriginSink sink;
    ASSERT_EQ(walk_archive(archive, c.file, c.file, c.group, sink), 0);
    // back() on an empty vector is undefined, so a walk that gave no picture must stop the test
    // here.
    ASSERT_FALSE(sink.kept.empty());
    const Kept& last = sink.kept.back();
    const PictureOrigin& o = last.origin;
    const std::vector<uint64_t> offsets = entry_offsets(c.entries);
    std::vector<TileEntry> expected;
    // An entry's size is the distance to the next header, and for the last entry the distance to
    // the end of the archive. In a pair, entry 0 ends at offsets[1] and entry 1 at archive.size().
    for (uint32_t i : c.indices) {
      const Entry& e = c.entries[i];
      const auto size =
          static_cast<uint32_t>(offsets.size() > i + 1 ? offsets[i + 1] - offsets[i] : archive.size() - offsets[i]);
      expected.push_back({i, e.name, offsets[i], size});
    }
    EXPECT_EQ(o.entries, expected);
    EXPECT_EQ(o.tiles, c.tiles);
    EXPECT_EQ(o.columns, c.columns);
    EXPECT_EQ(o.rows, c.rows);
    EXPECT_EQ(o.tile_width, c.side);
    EXPECT_EQ(o.tile_height, c.side);
    EXPECT_EQ(o.bpp, c.bpp);
    EXPECT_EQ(o.palette, c.palette);
    // Only the 32-bit palette carries alpha; the 16-bit cases, the 4-bit tiles among them, expect
    // none.
    EXPECT_EQ(o.palette_alpha, c.palette == PaletteKind::Rgba32);
    EXPECT_EQ(o.crop, c.crop);
    EXPECT_EQ(last.width, c.width);
    EXPECT_EQ(last.height, c.height);
  }
}

// The group asks for two tiles and the side is that of the pairs above, yet one tile must give one
// picture with its full width of 512 and no crop to 640.
TEST(PictureOrigin, ATileThatAnnouncesNoPairStandsAlone) {
  Bytes archive = fixture::build_archive({tile("LONE_05.BIN", Format::Pal32, 512)});
  OriginSink sink;
  ASSERT_EQ(walk_archive(archive, "T00.BIN", "T00.BIN", 2, sink), 0);
  ASSERT_EQ(sink.kept.size(), 1u);
  const PictureOrigin& lone = sink.kept[0].origin;
  EXPECT_EQ(sink.kept[0].name, std::string("LONE_05.bmp"));
  const std::vector<TileEntry> expected{
      {0, "LONE_05.BIN", kArchiveHeaderBytes, static_cast<uint32_t>(archive.size() - kArchiveHeaderBytes)}};
  EXPECT_EQ(lone.entries, expected);  // the name as stored, before the picture was named
  EXPECT_EQ(lone.tiles, 1u);
  EXPECT_EQ(lone.columns * lone.rows, 1u);
  EXPECT_EQ(lone.crop, std::nullopt);
  EXPECT_EQ(sink.kept[0].width, 512u);
}

}  // namespace
