#include <cstring>
#include <memory>
#include <new>

#include "archive/archive.h"
#include "pixel/pixel.h"
#include "report/report.h"

namespace {

uint16_t read_u16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | (at[1] << 8)); }
uint32_t read_u32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) | (static_cast<uint32_t>(at[2]) << 16) |
         (static_cast<uint32_t>(at[3]) << 24);
}

enum class PaletteKind { Clut32x256, Clut16x256, Clut16x16 };

struct KnownFormat {
  uint8_t pix_code;
  uint8_t clut_code;
  bool width_exactly_256;
  uint16_t bpp;
  uint32_t clut_len;
  PaletteKind palette;
};

constexpr KnownFormat kKnownFormats[] = {
    {0x6C, 0x09, false, 8, 1024, PaletteKind::Clut32x256},
    {0x6A, 0x08, false, 8, 512, PaletteKind::Clut16x256},
    {0x66, 0x08, true, 4, 32, PaletteKind::Clut16x16},
};

void convert_palette(PaletteKind kind, const uint8_t* stored, uint8_t* palette) {
  switch (kind) {
    case PaletteKind::Clut32x256:
      clut32_cnv(stored, palette, 256);
      unswiz_clut(palette);
      break;
    case PaletteKind::Clut16x256:
      clut16_cnv(stored, palette, 256);
      unswiz_clut(palette);
      break;
    case PaletteKind::Clut16x16:
      clut16_cnv(stored, palette, 16);
      break;
  }
}

enum class FirstTile { Accepted, Skipped, OutsideData };

// The first-tile rules, in order; on acceptance fmt holds the group format and
// palette the converted palette of the tile.
FirstTile examine_first_tile(const uint8_t* data, uint64_t n, uint64_t p, uint8_t g, GroupFormat& fmt,
                             uint8_t* palette) {
  const uint8_t* image = data + p + kEntryHeaderBytes;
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
  if (palette_at + known->clut_len > n) return FirstTile::OutsideData;
  convert_palette(known->palette, data + palette_at, palette);

  if (g < 3 && width < 512) return FirstTile::Skipped;
  fmt = {width, height, known->bpp, known->clut_len};
  return FirstTile::Accepted;
}

// The archive buffer, kept from one archive to the next and grown to the
// largest of them: a fresh allocation per archive would have every page of
// it faulted in again, which costs about as much as reading the archive.
// Nothing of one archive is ever read by the next: the walk reads only the
// bytes that load_bin has just put there. It starts on a page boundary, as
// the file's pages do: some processors copy several times slower when the
// destination runs a few bytes ahead of the source within a page, and the
// system copies every byte read from the file. Null when the memory is not
// available.
uint8_t* archive_buffer(uint32_t bytes) {
  constexpr std::align_val_t kPage{4096};
  struct Free {
    void operator()(uint8_t* p) const { ::operator delete[](p, kPage); }
  };
  static std::unique_ptr<uint8_t[], Free> buffer;
  static uint32_t capacity = 0;
  if (bytes > capacity) {
    buffer.reset();
    capacity = 0;
    buffer.reset(new (kPage, std::nothrow) uint8_t[bytes]);
    if (buffer) capacity = bytes;
  }
  return buffer.get();
}

EntryRecord read_entry(const uint8_t* entry) {
  EntryRecord rec{};
  rec.size = read_u32(entry + 12);
  std::memcpy(rec.name, entry + 16, kEntryNameBytes);
  rec.name[kEntryNameBytes] = '\0';
  return rec;
}

}  // namespace

int dec_svr(const Drive* drive, std::string& dir, const std::string& file, uint32_t size, uint8_t group) {
  const uint32_t limit = size != 0 ? size : kDefaultReadLimit;
  uint8_t* data = archive_buffer(limit);
  if (!data) return kNoMemory;
  dir += file;

  const int read = load_bin(drive, dir.c_str(), std::span(data, limit), 1, limit, 0);
  if (read < 0) return read;
  const uint64_t n = static_cast<uint64_t>(read);
  if (n <= kArchiveHeaderBytes) return kOk;

  const uint32_t count = read_u32(data + 8);
  uint8_t g = group != 0 ? group : static_cast<uint8_t>(count & 0xFF);
  uint8_t palette[1024] = {};
  GroupFormat fmt{};
  uint64_t p = kArchiveHeaderBytes;
  uint64_t w = 0;
  uint64_t k = 0;

  // Any entry needs its headers inside the data; a tile also its palette and
  // pixels, and a `size` that covers them, so that decoded tiles never reach
  // the next entry.
  for (uint32_t e = 0; e < count && p < n; ++e) {
    if (p + kEntryHeaderBytes + kImageHeaderBytes > n) return errormes(kNotSupported, dir.c_str());
    EntryRecord rec = read_entry(data + p);

    if (k == 0) {
      const FirstTile verdict = examine_first_tile(data, n, p, g, fmt, palette);
      if (verdict == FirstTile::OutsideData) return errormes(kNotSupported, dir.c_str());
      if (verdict == FirstTile::Skipped) {
        // A zero step would revisit this same entry for every remaining count.
        if (rec.size == 0) return kOk;
        p += rec.size;
        continue;
      }
    }

    const uint64_t tile_bytes = uint64_t{fmt.width} * fmt.height * fmt.bpp / 8;
    const uint64_t pixels_at = kEntryHeaderBytes + kImageHeaderBytes + fmt.clut_len;
    if (rec.size < pixels_at + tile_bytes || p + pixels_at + tile_bytes > n)
      return errormes(kNotSupported, dir.c_str());

    const uint8_t* pixels = data + p + pixels_at;
    const int r = fmt.bpp == 8 ? unswiz_8b(pixels, data + w, fmt.width, fmt.height)
                               : unswiz_4b(pixels, data + w, fmt.width, fmt.height);
    if (errormes(r, fmt.bpp == 8 ? "unswiz_8b" : "unswiz_4b") != kOk) return kReported;
    w += tile_bytes;
    ++k;

    const bool group_complete = k == g || chk_pair(rec.name, g) != 0;
    if (group_complete) {
      if (grp_out(data, palette, rec.name, file, g, fmt.width, fmt.height, fmt.bpp) != kOk) return kReported;
      w = 0;
      k = 0;
    }
    p += rec.size;
  }
  return kOk;
}
