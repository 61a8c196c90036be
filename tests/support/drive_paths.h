// Tests name files on a drive by drive-path texts ("e:\IMAGE\OPT.BIN"), as
// messages do: these open and search them through the disc layer. The letter
// in the text is only text; a null drive holds nothing.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "archive/load.h"
#include "disc/disc.h"

inline std::unique_ptr<DiscFile> open_at(const Drive* drive, const std::string& drive_path) {
  const auto path = split_drive_path(drive_path);
  return drive && path ? open_on(*drive, path->components) : nullptr;
}

// "X:\folder\pattern": false when the folder cannot be read or nothing matches.
inline bool find_at(const Drive* drive, const std::string& pattern_path, std::vector<DirMatch>& matches) {
  matches.clear();
  const size_t cut = pattern_path.rfind('\\');
  if (!drive || cut == std::string::npos) return false;
  const auto folder = split_drive_path(pattern_path.substr(0, cut + 1));
  return folder && find_on(*drive, folder->components, pattern_path.substr(cut + 1), matches);
}

// The archive at a drive path, named in messages by that path.
inline ArchiveRef archive_at(const Drive* drive, const std::string& drive_path, const std::string& file,
                             uint32_t read_limit, std::optional<uint8_t> group) {
  const auto path = split_drive_path(drive_path);
  return {drive ? drive : &no_disc(), path ? path->components : DiscPath{}, file, drive_path, read_limit, group};
}

// load_bin on the file at a drive path, labelled by that path.
inline int load_at(const Drive* drive, const std::string& drive_path, std::span<uint8_t> buffer, uint8_t mode,
                   uint32_t length, uint64_t offset, std::vector<ByteRange>* unreadable = nullptr) {
  const auto path = split_drive_path(drive_path);
  return load_bin(drive ? *drive : no_disc(), path ? path->components : DiscPath{"?"}, buffer, mode, length, offset,
                  drive_path, unreadable);
}
