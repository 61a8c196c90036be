// Archive decoding: the image archive format, the walk over its entries, and
// the naming and assembly of each picture.
//
// The walk works on archive bytes in memory. It hands every finished picture
// and every message it causes, in order, to a PictureSink. archive/load.h
// reads an archive from a drive and walks it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "report/report.h"

// Image archive layout (little-endian).
inline constexpr uint32_t kArchiveHeaderBytes = 128;  // `count` at offset 8
inline constexpr uint32_t kEntryHeaderBytes = 128;    // `size` at 12, `name` at 16
inline constexpr uint32_t kImageHeaderBytes = 32;     // codes at 24/25, sides at 28/30
inline constexpr uint32_t kEntryNameBytes = 112;
inline constexpr uint32_t kDefaultReadLimit = 3355392;  // 0x333300

// The walk's own copy of an entry header: the buffer's copy may be overwritten
// by the tile decoded from the entry.
struct EntryRecord {
  uint32_t size;
  char name[kEntryNameBytes + 1];  // always terminated
};

// Width, height, bits per pixel and palette length of a group's first tile,
// used for every tile of the group.
struct GroupFormat {
  uint32_t width;
  uint32_t height;
  uint16_t bpp;
  uint32_t clut_len;
};

// A picture's palette: the bmp palette (B, G, R, 0 entries in index order)
// and the alpha stored with each colour of a 32-bit palette, reordered like
// the colours. 16-bit palettes store no alpha.
struct Palette {
  std::array<uint8_t, 1024> bgr0{};
  std::array<uint8_t, 256> alpha{};
  bool stored_alpha = false;
  uint16_t colours = 256;
};

// One entry of the archive that gave a picture a tile.
struct TileEntry {
  uint32_t index;    // its place among the archive's entries, from 0
  std::string name;  // its stored name, up to the first zero byte
  uint64_t offset;   // of its entry header, in bytes from the archive's start
  uint32_t size;     // its `size`: the step to the next entry
  bool operator==(const TileEntry&) const = default;
};

enum class PaletteKind { Rgba32, Rgb16 };  // 32-bit R, G, B, A or 16-bit colours

// The part of the joined tiles that a picture keeps.
struct Crop {
  uint32_t x, y, width, height;
  bool operator==(const Crop&) const = default;
};

// Where a picture came from and how it was made: the entries of its tiles in
// order, the tiles' layout (columns × rows of tile_width × tile_height; tiles
// past columns × rows are dropped), the pixel depth, the palette's kind and
// whether it stores alpha, and for a pair the crop of the two tiles side by
// side.
struct PictureOrigin {
  std::vector<TileEntry> entries;
  uint32_t tiles = 0;
  uint32_t columns = 0, rows = 0;
  uint32_t tile_width = 0, tile_height = 0;
  uint16_t bpp = 0;
  PaletteKind palette = PaletteKind::Rgba32;
  bool palette_alpha = false;
  std::optional<Crop> crop;
};

// A finished picture: its output name ("ABC.bmp"), its pixels (a linear
// image, rows of width × bpp / 8 bytes), its palette and its origin.
struct Picture {
  const char* name;
  std::span<const uint8_t> pixels;
  uint32_t width;
  uint32_t height;
  uint16_t bpp;
  const Palette& palette;
  const PictureOrigin& origin;
};

// Bytes [begin, end) of an archive that could not be read (they hold zeros).
struct ByteRange {
  uint64_t begin, end;
  bool operator==(const ByteRange&) const = default;
};

// Where the walk's results go, in the order the walk meets them.
class PictureSink {
 public:
  virtual ~PictureSink() = default;
  // A finished picture: 0, or -1 when it could not be kept (already
  // reported); the walk then ends the archive.
  virtual int picture(const Picture& picture) = 0;
  // The result of one of the walk's routines with its label, as errormes
  // takes them; answers what errormes answers.
  virtual int report(int code, const char* label) = 0;
  // A line of plain English on what went wrong, for those who asked for it.
  virtual void add_reason(const std::string& /*line*/) {}
};

// The bytes of an archive as the walk reaches them, so that an archive is
// read only as far as its walk goes.
class ArchiveBytes {
 public:
  virtual ~ArchiveBytes() = default;
  // Makes the archive's bytes [0, end) available, as far as the archive has
  // them; the number available (at most end). May throw std::bad_alloc.
  virtual uint64_t reach(uint64_t end) = 0;
  // The bytes reached so far; valid until the next reach. Decoded tiles
  // overwrite them.
  virtual std::span<uint8_t> data() = 0;
  // The ranges found unreadable so far (ordered, not overlapping).
  virtual std::span<const ByteRange> unreadable() const = 0;
};

// The walk over bytes read as it goes.
int walk_archive(ArchiveBytes& bytes, const std::string& file, const std::string& label, std::optional<uint8_t> group,
                 PictureSink& sink);

// Walks the archive bytes in data (decoded tiles overwrite them). file is the
// archive's bare name (its first three letters choose the mosaic), label the
// path that messages name; group the tiles per picture, or none to take it
// from the archive's `count`. A picture with any byte in an unreadable range
// (ordered, not overlapping) is reported with -601 instead of kept, and the
// walk goes on; an entry header there ends the walk. 0, or -1 (reported).
int walk_archive(std::span<uint8_t> data, const std::string& file, const std::string& label,
                 std::optional<uint8_t> group, PictureSink& sink, std::span<const ByteRange> unreadable = {});

// Names, joins and crops one complete group (its tiles one after another in
// buffer, from the entries given) and hands the picture to sink; 0 or -1
// (reported). A group read with unreadable bytes is named, then reported with
// -601 and the label "<lost_in> (<name>)" instead: kPictureLost.
inline constexpr int kPictureLost = 1;
int grp_out(std::span<uint8_t> buffer, const Palette& palette, char* name, const std::string& file, uint8_t g,
            const GroupFormat& format, PictureSink& sink, const std::string* lost_in = nullptr,
            std::span<const TileEntry> entries = {});

// After a tile that did not complete a group of 2: -1 (and g lowered to 1)
// when the tile's name does not announce a pair.
int chk_pair(const char* name, uint8_t& g);

// Output name of a picture (out: 20 bytes); name is cut at its separator.
int get_o_name(char* name, char* out, uint8_t g);
// Why get_o_name refused the stored name, in plain English.
std::string naming_problem(const std::string& stored_name, uint8_t g);

// 0 when text is a usable bare file name shorter than limit; -1 or -501.
int chk_fname(const char* text, uint32_t limit);
