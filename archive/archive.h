// Archive decoding: the image archive format, the walk over its entries, and
// the naming and emission of each picture.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "host/host.h"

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

// Part of an archive's bytes, [begin, end).
struct ByteRange {
  uint64_t begin, end;
  bool operator==(const ByteRange&) const = default;
};

// Decodes one archive of the drive: dir (a folder ending in '\') receives the file name,
// size is the read limit (0: the default), group the tile group size (0: the
// archive's `count` sets it). 0, -1 (reported) or an unreported error code.
int dec_svr(const Drive* drive, std::string& dir, const std::string& file, uint32_t size, uint8_t group);

// Reads up to length bytes of the file at path on the drive from offset into
// buffer. Count mode (mode non-zero) answers the number of bytes read; exact
// mode 0 or -601. A read error gives -601, unless unreadable is given: then
// the loader reads on sector by sector, fills what does not read with zeros,
// records those parts (positions in buffer, merged, in order) and answers as
// if they had read.
int load_bin(const Drive* drive, const char* path, std::span<uint8_t> buffer, uint8_t mode, uint32_t length,
             uint64_t offset, std::vector<ByteRange>* unreadable = nullptr);

// Names, joins, crops and writes one complete group; 0 or -1 (reported).
int grp_out(uint8_t* buffer, const uint8_t* palette, char* name, const std::string& file, uint8_t g, uint32_t width,
            uint32_t height, uint16_t bpp);

// After a tile that did not complete a group of 2: -1 (and g lowered to 1)
// when the tile's name does not announce a pair.
int chk_pair(const char* name, uint8_t& g);

// Output name of a picture (out: 20 bytes); name is cut at its separator.
int get_o_name(char* name, char* out, uint8_t g);

// 0 when text is a usable bare file name shorter than limit; -1 or -501.
int chk_fname(const char* text, uint32_t limit);
