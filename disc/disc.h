// The disc: one Drive interface for whatever a SOURCE or a drive letter
// stands for (a folder, an ISO 9660 image, a CD dump), the one place that
// picks the reader, and the rules for names on a disc. Files on a drive are
// addressed by their path components below the drive's root
// ({"IMAGE", "ILLUST", "I05.BIN"}); the drive-path text "E:\IMAGE\..." is
// made only for messages.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/ascii.h"

// Path components below a drive's root.
using DiscPath = std::vector<std::string>;

// One entry yielded by a search: its real name and its size in bytes (low
// 32 bits; 0 for a folder).
struct DirMatch {
  std::string name;
  uint32_t size;
};

// A file open for reading at offsets, so that a reader can read straight into
// its own buffer and go on past a part that does not read.
class DiscFile {
 public:
  virtual ~DiscFile() = default;
  // Bytes read into out from offset: fewer than out.size() only at the end of
  // the file; -1 on a read error (errno kept).
  virtual int64_t read_at(uint64_t offset, std::span<uint8_t> out) = 0;
  // The file's size in bytes; kUnknownSize for a pipe.
  virtual uint64_t size() const = 0;
  // The bytes from the start that hold data: the size, or less where a
  // sparse file holds nothing further (its first hole), so that reading
  // ahead stops there.
  virtual uint64_t data_bytes() const { return size(); }
  // Whether the system holds the length bytes from offset in memory (all
  // their pages but for a few single ones), so that reading them asks next
  // to nothing of the device; false where the reader cannot tell.
  virtual bool in_memory(uint64_t /*offset*/, uint64_t /*length*/) const { return false; }
  static constexpr uint64_t kUnknownSize = UINT64_MAX;
  // For a file of an image: the 2048-byte block of the image where its bytes
  // start, one after another. None for a file of a folder.
  virtual std::optional<uint64_t> first_block() const { return std::nullopt; }
};

// A folder of a drive that could not be read, and the system's reason.
struct UnreadableFolder {
  DiscPath folder;
  std::string reason;
};

// What a drive letter or a SOURCE stands for, opened once, with the caches of
// one run. Safe to share between threads.
class Drive {
 public:
  virtual ~Drive() = default;
  // The folders found unreadable so far, in the order met.
  virtual std::vector<UnreadableFolder> unreadable_folders() const { return {}; }
  // The entries of the folder that match the pattern ('?' one character, '*'
  // any run, ASCII case ignored), in the order the batch takes them; false
  // when the folder cannot be read.
  virtual bool find(const DiscPath& folder, std::string_view pattern, std::vector<DirMatch>& matches) const = 0;
  // The file at the components; null for nothing or a folder.
  virtual std::unique_ptr<DiscFile> open(const DiscPath& file) const = 0;
  // Where the file's bytes begin on the disc, so that a batch can read its
  // files in the order a drive's head passes them; none when the drive
  // cannot tell (a folder) or has no such file.
  virtual std::optional<uint64_t> disc_position(const DiscPath&) const { return std::nullopt; }
};

// A drive that holds nothing: every search and every open fails.
const Drive& no_disc();

// The drive a letter maps onto; null when it maps onto nothing.
std::shared_ptr<const Drive> open_letter(char letter);
// The host path a drive letter leads to (a folder, an image or a device);
// none when it leads nowhere.
std::optional<std::string> letter_host_path(char letter);
// A folder, an image file or a block device given by its host path; null when
// nothing usable is there.
std::shared_ptr<const Drive> open_source(const std::string& host_path);

// Plain English for why a letter or a source path gave no drive, naming
// what was looked at ("e: is not mapped: looked at ...").
std::string explain_no_letter(char letter);
std::string explain_no_source(const std::string& host_path);

// The matches of the pattern in the folder, as Drive::find gives them; false
// when the folder cannot be read or nothing matches.
bool find_on(const Drive& drive, const DiscPath& folder, std::string_view pattern, std::vector<DirMatch>& matches);
// The file at the components; null when a component could climb out of the
// drive or be taken for a separator ("", ".", "..", '/', '\'), or when the
// drive has nothing there.
std::unique_ptr<DiscFile> open_on(const Drive& drive, const DiscPath& file);

// Splits "dir\name.ext". Each output may be null; dir holds 256 characters,
// name 64, ext 16 (terminators included). dir may be path itself.
int split_path(const char* path, char* dir, char* name, char* ext);

// "X:\A\B" split into its letter and components; empty components (doubled
// or trailing backslashes) are dropped. "." and ".." are refused so that a
// name read from the disc cannot climb out of the drive, and '/' because a
// host would take it as a separator.
struct DrivePath {
  char letter;
  DiscPath components;
};
std::optional<DrivePath> split_drive_path(std::string_view path);

// The drive-path text of a file, for messages: "E:\IMAGE\OPT.BIN".
std::string drive_path_text(char letter, const DiscPath& path);

// Wildcard test of one name against one pattern, ASCII case ignored.
inline bool name_matches(std::string_view pattern, std::string_view name) {
  return wildcard_matches(pattern, name, false);
}
