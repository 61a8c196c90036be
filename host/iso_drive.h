// Linux: a drive that is an ISO 9660 image, a file or the block device of a
// disc drive, read without mounting it. Paths resolve with the rules of a
// mounted folder (host/drive_names.h); a damaged image reads as a drive whose
// damaged parts do not exist or cannot be read, never as a crash or a hang.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/host.h"

struct ImageEntry {
  std::string name;  // as shown: the Rock Ridge name, else Joliet, else ISO 9660 without ";1"
  bool folder;
  uint32_t size;
};

// The entries of the folder at the components below the image's root;
// nullopt when the image or the folder cannot be read.
std::optional<std::vector<ImageEntry>> iso_list(const std::string& image, const std::vector<std::string>& folder);

// The file at the components, open for binary reading: a read that meets an
// unreadable part of the image sets the stream's error indicator. Null when
// the path leads to nothing or to a folder.
FileHandle iso_open_read(const std::string& image, const std::vector<std::string>& file);
