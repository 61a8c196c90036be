// Files and folders of the host named by the program's UTF-8 paths, for the
// way back: the folder of pictures read, and a patched folder built under a
// temporary name and put in place once complete. (On Windows a path made
// from plain chars would be read in the ANSI code page.)
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/partial_files.h"

bool host_is_folder(const std::string& path);
// A new file (or one emptied) for writing with stdio; null, errno set, when
// it cannot be made.
std::FILE* host_open_for_writing(const std::string& path);
// The absolute form of path (made from the current folder, "." and ".."
// taken out, links left as they are), with '/' between its components
// ("/home/a/out", "C:/Users/a/out"); empty when it cannot be made.
std::string host_absolute_path(const std::string& path);
// True when anything has the name path (a link too, wherever it leads).
bool host_exists(const std::string& path);
// True when path is folder or lies inside it, links resolved.
bool host_path_within(const std::string& path, const std::string& folder);

// The names of the regular files in folder, and of its subfolders; false when
// it cannot be listed.
bool host_list_folder(const std::string& folder, std::vector<std::string>& files, std::vector<std::string>& folders);

// The whole file into bytes (grown as needed, never shrunk; its size in
// size). Empty, or why not: "it cannot be opened", "it is larger than LIMIT
// bytes", "it cannot be read".
std::string host_read_file(const std::string& path, uint64_t limit, std::vector<uint8_t>& bytes, size_t& size);

// A new folder for target, made beside it under a temporary name; commit()
// puts it in place of target (whatever is there is replaced, and removed
// only then). Removed with what it holds when not committed, and by the
// signals host_guard_signals handles.
class PatchedFolder : public FirstFailure {
 public:
  // Null, with the reason in why, when the folder cannot be made.
  static std::unique_ptr<PatchedFolder> make(const std::string& target, std::string& why);
  ~PatchedFolder();
  PatchedFolder(const PatchedFolder&) = delete;
  PatchedFolder& operator=(const PatchedFolder&) = delete;
  // The temporary folder's path, to write into.
  const std::string& path() const { return temp_; }
  // The host path of a file below it by its components.
  std::string path_of(const std::vector<std::string>& components) const;
  bool commit();

 private:
  PatchedFolder(std::string target, std::string temp);
  std::string target_, temp_;
  partial_files::Slot slot_;
  bool committed_ = false;
};
