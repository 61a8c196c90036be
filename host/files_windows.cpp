// Windows: drive paths are the system's own and go to it as they are. The
// paths the Linux build refuses are refused here too, and a search keeps the
// names that the Linux build's matching keeps, so both builds take the same
// archives.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "host/host.h"

// A drive is the folder that its paths' "X:\" stands for: the drive letter's
// own root, or a source folder.
class Drive {
 public:
  explicit Drive(std::string root) : root_(std::move(root)) {}
  // The system path of a plain drive path.
  std::string system_path(const std::string& drive_path) const { return root_ + drive_path.substr(3); }

 private:
  std::string root_;  // ends in '\'
};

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

// A file read with positioned stdio reads.
class StdioFile : public HostFile {
 public:
  explicit StdioFile(FileHandle file) : file_(std::move(file)) {
    if (_fseeki64(file_.get(), 0, SEEK_END) == 0) {
      const int64_t end = _ftelli64(file_.get());
      if (end >= 0) size_ = static_cast<uint64_t>(end);
    }
  }
  int64_t read_at(uint64_t offset, std::span<uint8_t> out) override {
    std::clearerr(file_.get());
    if (_fseeki64(file_.get(), static_cast<int64_t>(offset), SEEK_SET) != 0) return -1;
    size_t done = 0;
    while (done < out.size()) {
      const size_t n = std::fread(out.data() + done, 1, out.size() - done, file_.get());
      if (n == 0) break;
      done += n;
    }
    if (std::ferror(file_.get())) return -1;
    return static_cast<int64_t>(done);
  }
  uint64_t size() const override { return size_; }

 private:
  FileHandle file_;
  uint64_t size_ = kUnknownSize;
};

}  // namespace

std::shared_ptr<const Drive> host_drive(char letter) {
  if (!is_ascii_letter(letter)) return nullptr;
  return std::make_shared<const Drive>(std::string(1, letter) + ":\\");
}

std::shared_ptr<const Drive> host_drive_at(const std::string& host_path) {
  NoDriveDialogs quiet;
  const DWORD attributes = GetFileAttributesA(host_path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return nullptr;
  const bool ends_in_separator = !host_path.empty() && (host_path.back() == '\\' || host_path.back() == '/');
  return std::make_shared<const Drive>(host_path + (ends_in_separator ? "" : "\\"));
}

bool host_find(const Drive* drive, const std::string& pattern_path, std::vector<DirMatch>& matches) {
  matches.clear();
  const size_t cut = pattern_path.rfind('\\');
  if (!drive || cut == std::string::npos || !is_plain_drive_path(pattern_path)) return false;
  const std::string_view pattern = std::string_view(pattern_path).substr(cut + 1);

  NoDriveDialogs quiet;
  WIN32_FIND_DATAA found;
  const HANDLE search = FindFirstFileA(drive->system_path(pattern_path).c_str(), &found);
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

std::unique_ptr<HostFile> host_open_read(const Drive* drive, const std::string& drive_path) {
  if (!drive || !is_plain_drive_path(drive_path)) return nullptr;
  const std::string path = drive->system_path(drive_path);
  NoDriveDialogs quiet;
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return nullptr;
  FileHandle file(std::fopen(path.c_str(), "rb"));
  if (!file) return nullptr;
  return std::make_unique<StdioFile>(std::move(file));
}

std::string host_explain_no_source(const std::string& host_path) {
  return host_path + " is not a folder that can be read (on Windows SOURCE is a drive letter or a folder)";
}

std::string host_explain_no_drive(char letter) { return std::string(1, letter) + ": is not a drive letter"; }
