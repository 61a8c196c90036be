// Windows: a folder as a drive, and the one place that picks the reader of a
// SOURCE or a drive letter. Paths are the system's own and go to it as they
// are; a search keeps the names that the Linux build's matching keeps, so
// both builds take the same archives.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "disc/disc.h"
#include "disc/readers.h"

namespace {

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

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

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// A file read with positioned stdio reads.
class StdioFile : public DiscFile {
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

// A drive is the folder that its paths stand for: the drive letter's own
// root, or a source folder.
class WindowsFolderDrive : public Drive {
 public:
  explicit WindowsFolderDrive(std::string root) : root_(std::move(root)) {}

  bool find(const DiscPath& folder, std::string_view pattern, std::vector<DirMatch>& matches) const override {
    NoDriveDialogs quiet;
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA((system_path(folder) + "\\" + std::string(pattern)).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    do {
      // The system's own matching is looser: its '?' also matches nothing
      // before a dot, and it tries the short 8.3 names too.
      if (is_dot_entry(found.cFileName) || !name_matches(pattern, found.cFileName)) continue;
      const bool is_folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      matches.push_back({found.cFileName, is_folder ? 0 : static_cast<uint32_t>(found.nFileSizeLow)});
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return true;
  }

  std::unique_ptr<DiscFile> open(const DiscPath& file) const override {
    const std::string path = system_path(file);
    NoDriveDialogs quiet;
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return nullptr;
    FileHandle f(std::fopen(path.c_str(), "rb"));
    if (!f) return nullptr;
    return std::make_unique<StdioFile>(std::move(f));
  }

 private:
  // The system path of the components, without a trailing separator.
  std::string system_path(const DiscPath& path) const {
    std::string text = root_;
    for (const auto& c : path) text += "\\" + c;
    return text;
  }

  std::string root_;  // without a trailing separator
};

}  // namespace

std::shared_ptr<const Drive> folder_drive(const std::string& root) {
  std::string trimmed = root;
  if (!trimmed.empty() && (trimmed.back() == '\\' || trimmed.back() == '/')) trimmed.pop_back();
  return std::make_shared<const WindowsFolderDrive>(trimmed);
}

std::shared_ptr<const Drive> open_letter(char letter) {
  if (!is_ascii_letter(letter)) return nullptr;
  return folder_drive(std::string(1, letter) + ":");
}

std::shared_ptr<const Drive> open_source(const std::string& host_path) {
  NoDriveDialogs quiet;
  const DWORD attributes = GetFileAttributesA(host_path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return nullptr;
  return folder_drive(host_path);
}

std::string explain_no_source(const std::string& host_path) {
  const std::string shown = host_path.empty() ? "''" : host_path;
  return shown + ": not a folder that can be read (on Windows SOURCE is a drive letter or a folder)";
}

std::string explain_no_letter(char letter) { return std::string(1, letter) + ": is not a drive letter"; }
