// Windows: drive paths are the system's own and go to it as they are. The
// paths the Linux build refuses are refused here too, and a search keeps the
// names that the Linux build's matching keeps, so both builds take the same
// archives.
#include <windows.h>

#include <cstring>

#include "host/host.h"

namespace {

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// "X:\..." without '/' and without "." or ".." components, so that a name read
// from the disc cannot climb out of the drive.
bool is_plain_drive_path(std::string_view path) {
  if (path.size() < 3 || !is_ascii_letter(path[0]) || path[1] != ':' || path[2] != '\\') return false;
  if (path.find('/') != std::string_view::npos) return false;
  size_t start = 3;
  while (start <= path.size()) {
    size_t end = path.find('\\', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view component = path.substr(start, end - start);
    if (component == "." || component == "..") return false;
    start = end + 1;
  }
  return true;
}

// Without this an empty disc drive answers a search with a dialogue box that
// waits for the user.
class NoDriveDialogs {
 public:
  NoDriveDialogs() { SetThreadErrorMode(SEM_FAILCRITICALERRORS, &old_); }
  ~NoDriveDialogs() { SetThreadErrorMode(old_, nullptr); }
  NoDriveDialogs(const NoDriveDialogs&) = delete;
  NoDriveDialogs& operator=(const NoDriveDialogs&) = delete;

 private:
  DWORD old_ = 0;
};

bool is_dot_entry(const char* name) { return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0; }

}  // namespace

bool host_find(const std::string& pattern_path, std::vector<DirMatch>& matches) {
  matches.clear();
  const size_t cut = pattern_path.rfind('\\');
  if (cut == std::string::npos || !is_plain_drive_path(pattern_path)) return false;
  const std::string_view pattern = std::string_view(pattern_path).substr(cut + 1);

  NoDriveDialogs quiet;
  WIN32_FIND_DATAA found;
  const HANDLE search = FindFirstFileA(pattern_path.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  do {
    // The system's own matching is looser: its '?' also matches nothing
    // before a dot, and it tries the short 8.3 names too.
    if (is_dot_entry(found.cFileName) || !host_name_matches(pattern, found.cFileName)) continue;
    const bool folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    matches.push_back({found.cFileName, folder ? 0 : static_cast<uint32_t>(found.nFileSizeLow)});
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return !matches.empty();
}

FileHandle host_open_read(const std::string& drive_path) {
  if (!is_plain_drive_path(drive_path)) return nullptr;
  NoDriveDialogs quiet;
  const DWORD attributes = GetFileAttributesA(drive_path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return nullptr;
  return FileHandle(std::fopen(drive_path.c_str(), "rb"));
}
