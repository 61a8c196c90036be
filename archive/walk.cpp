#include <algorithm>
#include <cstring>

#include "archive/archive.h"
#include "pixel/pixel.h"
#include "report/report.h"

namespace {

uint16_t read_u16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | (at[1] << 8)); }
uint32_t read_u32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) | (static_cast<uint32_t>(at[2]) << 16) |
         (static_cast<uint32_t>(at[3]) << 24);
}

enum class StoredClut { Clut32x256, Clut16x256, Clut16x16 };

struct KnownFormat {
  uint8_t pix_code;
  uint8_t clut_code;
  bool width_exactly_256;
  uint16_t bpp;
  uint32_t clut_len;
  StoredClut palette;
};

constexpr KnownFormat kKnownFormats[] = {
    {0x6C, 0x09, false, 8, 1024, StoredClut::Clut32x256},
    {0x6A, 0x08, false, 8, 512, StoredClut::Clut16x256},
    {0x66, 0x08, true, 4, 32, StoredClut::Clut16x16},
};

// The stored palette as the bmp palette, with a 32-bit palette's alpha kept
// beside it in the same order.
void convert_palette(StoredClut kind, std::span<const uint8_t> stored, Palette& palette) {
  palette.stored_alpha = kind == StoredClut::Clut32x256;
  palette.colours = kind == StoredClut::Clut16x16 ? 16 : 256;
  palette.alpha.fill(0x80);
  switch (kind) {
    case StoredClut::Clut32x256:
      clut32_cnv(stored, palette.bgr0, 256);
      unswiz_clut(palette.bgr0);
      clut32_alpha(stored, palette.alpha, 256);
      unswiz_clut_alpha(palette.alpha);
      break;
    case StoredClut::Clut16x256:
      clut16_cnv(stored, palette.bgr0, 256);
      unswiz_clut(palette.bgr0);
      break;
    case StoredClut::Clut16x16:
      clut16_cnv(stored, palette.bgr0, 16);
      break;
  }
}

enum class FirstTile { Accepted, Skipped, OutsideData };

// The archive's bytes up to end are there; else the archive ends at `ends`.
bool holds(ArchiveBytes& bytes, uint64_t end, uint64_t& ends) {
  ends = bytes.reach(end);
  return ends >= end;
}
bool holds(ArchiveBytes& bytes, uint64_t end) { return bytes.reach(end) >= end; }

// The first-tile rules, in order; on acceptance fmt holds the group format and
// palette the converted palette of the tile.
FirstTile examine_first_tile(ArchiveBytes& bytes, uint64_t p, uint8_t g, GroupFormat& fmt, Palette& palette,
                             uint64_t& ends) {
  const uint8_t* image = bytes.data().data() + p + kEntryHeaderBytes;
  const uint8_t clut_code = image[24];
  const uint8_t pix_code = image[25];
  const uint32_t width = read_u16(image + 28);
  const uint32_t height = read_u16(image + 30);
  if (width != height || width < 256) return FirstTile::Skipped;

  const KnownFormat* known = nullptr;
  for (const KnownFormat& f : kKnownFormats)
    if (f.pix_code == pix_code && f.clut_code == clut_code && (!f.width_exactly_256 || width == 256)) known = &f;
  if (!known) return FirstTile::Skipped;

  const uint64_t palette_at = p + kEntryHeaderBytes + kImageHeaderBytes;
  if (!holds(bytes, palette_at + known->clut_len, ends)) return FirstTile::OutsideData;
  convert_palette(known->palette, bytes.data().subspan(palette_at, known->clut_len), palette);

  if (g < 3 && width < 512) return FirstTile::Skipped;
  fmt = {width, height, known->bpp, known->clut_len};
  return FirstTile::Accepted;
}

EntryRecord read_entry(const uint8_t* entry) {
  EntryRecord rec{};
  rec.size = read_u32(entry + 12);
  std::memcpy(rec.name, entry + 16, kEntryNameBytes);
  rec.name[kEntryNameBytes] = '\0';
  return rec;
}

// True when [begin, end) shares a byte with an unreadable range.
bool touches(std::span<const ByteRange> unreadable, uint64_t begin, uint64_t end) {
  for (const ByteRange& r : unreadable)
    if (r.begin < end && begin < r.end) return true;
  return false;
}

std::string sides(const GroupFormat& fmt) {
  return std::to_string(fmt.width) + " x " + std::to_string(fmt.height) + " " + std::to_string(fmt.bpp) + "-bit";
}

std::string size_too_small(uint32_t size, uint64_t needed, const GroupFormat& fmt) {
  return "its size field says " + std::to_string(size) + " bytes, but its headers, palette and " + sides(fmt) +
         " pixels take " + std::to_string(needed);
}

}  // namespace

namespace {

// Bytes already in memory.
class BytesInMemory : public ArchiveBytes {
 public:
  BytesInMemory(std::span<uint8_t> data, std::span<const ByteRange> unreadable)
      : data_(data), unreadable_(unreadable) {}
  uint64_t reach(uint64_t end) override { return std::min<uint64_t>(end, data_.size()); }
  std::span<uint8_t> data() override { return data_; }
  std::span<const ByteRange> unreadable() const override { return unreadable_; }

 private:
  std::span<uint8_t> data_;
  std::span<const ByteRange> unreadable_;
};

}  // namespace

int walk_archive(std::span<uint8_t> data, const std::string& file, const std::string& label,
                 std::optional<uint8_t> group, PictureSink& sink, std::span<const ByteRange> unreadable) {
  BytesInMemory bytes(data, unreadable);
  return walk_archive(bytes, file, label, group, sink);
}

int walk_archive(ArchiveBytes& bytes, const std::string& file, const std::string& label, std::optional<uint8_t> group,
                 PictureSink& sink) {
  if (!holds(bytes, kArchiveHeaderBytes + 1)) return kOk;

  if (touches(bytes.unreadable(), 0, kArchiveHeaderBytes)) {
    report_reason("its header could not be read from the disc (input/output error)");
    return sink.report(kReadFailed, "dec_svr");
  }
  const uint32_t count = read_u32(bytes.data().data() + 8);
  uint8_t g = group.value_or(static_cast<uint8_t>(count & 0xFF));
  Palette palette;
  GroupFormat fmt{};
  uint64_t p = kArchiveHeaderBytes;
  uint64_t w = 0;
  uint64_t k = 0;
  uint64_t ends = 0;  // where the archive ends, once a check finds its end
  bool group_unreadable = false, lost_any = false;
  std::vector<TileEntry> entries;  // of the group's tiles so far

  // Any entry needs its headers inside the data; a tile also its palette and
  // pixels, and a `size` that covers them, so that decoded tiles never reach
  // the next entry.
  for (uint32_t e = 0; e < count && holds(bytes, p + 1); ++e) {
    report_scope().entry = e;
    report_scope().entry_name.clear();
    if (!holds(bytes, p + kEntryHeaderBytes + kImageHeaderBytes, ends)) {
      report_reason("its headers at byte " + std::to_string(p) + " run past the archive's end at byte " +
                    std::to_string(ends));
      return sink.report(kNotSupported, label.c_str());
    }
    // Without its header the walk cannot know where the next entry starts:
    // the archive fails as one that could not be read at all.
    if (touches(bytes.unreadable(), p, p + kEntryHeaderBytes + kImageHeaderBytes)) {
      report_reason("its header could not be read from the disc (input/output error)");
      return sink.report(kReadFailed, "dec_svr");
    }
    EntryRecord rec = read_entry(bytes.data().data() + p);
    report_scope().entry_name = rec.name;

    if (k == 0) {
      const FirstTile verdict = examine_first_tile(bytes, p, g, fmt, palette, ends);
      if (verdict == FirstTile::OutsideData) {
        report_reason("its palette runs past the archive's end at byte " + std::to_string(ends));
        return sink.report(kNotSupported, label.c_str());
      }
      if (verdict == FirstTile::Skipped) {
        // A zero step would revisit this same entry for every remaining count.
        if (rec.size == 0) return kOk;
        p += rec.size;
        continue;
      }
    }

    const uint64_t tile_bytes = uint64_t{fmt.width} * fmt.height * fmt.bpp / 8;
    const uint64_t pixels_at = kEntryHeaderBytes + kImageHeaderBytes + fmt.clut_len;
    if (rec.size < pixels_at + tile_bytes || !holds(bytes, p + pixels_at + tile_bytes, ends)) {
      report_reason(rec.size < pixels_at + tile_bytes
                        ? size_too_small(rec.size, pixels_at + tile_bytes, fmt)
                        : "its " + sides(fmt) + " pixels run past the archive's end at byte " + std::to_string(ends));
      return sink.report(kNotSupported, label.c_str());
    }

    // The tile is decoded below its own entry: into the bytes already walked.
    const std::span<uint8_t> data = bytes.data();
    const std::span<const uint8_t> pixels = data.subspan(p + pixels_at, tile_bytes);
    const std::span<uint8_t> to = data.subspan(w, p + pixels_at + tile_bytes - w);
    const int r =
        fmt.bpp == 8 ? unswiz_8b(pixels, to, fmt.width, fmt.height) : unswiz_4b(pixels, to, fmt.width, fmt.height);
    if (sink.report(r, fmt.bpp == 8 ? "unswiz_8b" : "unswiz_4b") != kOk) return kReported;
    w += tile_bytes;
    ++k;
    entries.push_back({e, rec.name, p, rec.size});
    group_unreadable = group_unreadable || touches(bytes.unreadable(), p, p + pixels_at + tile_bytes);

    const bool group_complete = k == g || chk_pair(rec.name, g) != 0;
    if (group_complete) {
      const int r =
          grp_out(data.first(w), palette, rec.name, file, g, fmt, sink, group_unreadable ? &label : nullptr, entries);
      if (r == kPictureLost)
        lost_any = true;
      else if (r != kOk)
        return kReported;
      w = 0;
      k = 0;
      group_unreadable = false;
      entries.clear();
    }
    p += rec.size;
  }
  report_scope().entry = -1;
  return lost_any ? kReported : kOk;
}
