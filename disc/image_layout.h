// Where an image's 2048-byte blocks lie in the files of the host, decided
// once for both directions: the readers take the blocks from there, and the
// way back writes changed bytes there in a patched copy. An ISO image holds
// the blocks one after another; a CD dump (a cue sheet and its .bin, or a
// bare .bin) holds each inside a 2352-byte sector.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "disc/cd_sector.h"

struct ImageLayout {
  // Every file the image is read from, links resolved: the cue sheet first
  // and then each file it names, or the one image file.
  std::vector<std::string> files;
  // The file that holds the blocks (the image, or the sheet's first file).
  std::string data_file;
  bool raw = false;    // 2352-byte sectors
  bool mode2 = false;  // raw sectors of Mode 2 Form 1 (else Mode 1)

  bool from_sheet() const { return files.front() != data_file; }
  // A patched copy of a dump gets a cue sheet beside it; a plain ISO image
  // does not.
  bool wants_sheet() const { return raw || from_sheet(); }
  uint64_t sector_bytes() const { return raw ? kCdRawSector : kCdBlock; }
  // Where a block's data begins inside its sector.
  uint64_t data_at() const { return !raw ? 0 : mode2 ? kCdMode2DataAt : kCdMode1DataAt; }
};

// The layout of the image at host_path (links resolved; a cue sheet is told
// by its suffix in any case): nullopt for a sheet that cannot be used, for a
// dump whose sector 16 names no data mode, or a file that cannot be read.
std::optional<ImageLayout> image_layout(const std::string& host_path);

// For the readers' explanations: whether a resolved path names a cue sheet,
// and the layout of the sheet at a resolved path, or nullopt with the reason
// in why ("a cue sheet longer than 64 KiB").
bool is_cue_sheet_path(const std::string& resolved_path);
std::optional<ImageLayout> sheet_layout(const std::string& sheet_path, std::string* why);
