// Windows: a folder as a drive, and the one place that picks the reader of a
// SOURCE or a drive letter: a folder, or an image file (ISO 9660, .cue or
// .bin) read as on Linux. Paths are the system's own and go to it as they
// are, in UTF-16; a search keeps the names that the Linux build's matching
// keeps, so both builds take the same archives.
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

#include "disc/disc.h"
#include "disc/readers.h"
#include "host/ascii.h"
#include "host/source_file.h"
#include "host/utf16_windows.h"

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

// True when the system has a drive of that letter (an empty disc drive too).
bool is_mapped(char letter) {
  if (!is_ascii_letter(letter)) return false;
  const wchar_t root[] = {static_cast<wchar_t>(upper_ascii(letter)), L':', L'\\', 0};
  NoDriveDialogs quiet;
  return GetDriveTypeW(root) != DRIVE_NO_ROOT_DIR;
}

bool is_dot_entry(const std::string& name) { return name == "." || name == ".."; }

// A file of a folder drive, read at offsets.
class FolderFile : public DiscFile {
 public:
  explicit FolderFile(std::unique_ptr<SourceFile> file) : file_(std::move(file)), size_(file_->bytes()) {}
  int64_t read_at(uint64_t offset, std::span<uint8_t> out) override { return file_->read_fully(offset, out); }
  uint64_t size() const override { return size_ ? *size_ : kUnknownSize; }

 private:
  std::unique_ptr<SourceFile> file_;
  std::optional<uint64_t> size_;
};

// A drive is the folder that its paths stand for: the drive letter's own
// root, or a source folder.
class WindowsFolderDrive : public Drive {
 public:
  explicit WindowsFolderDrive(std::string root) : root_(std::move(root)) {}

  bool find(const DiscPath& folder, std::string_view pattern, std::vector<DirMatch>& matches) const override {
    NoDriveDialogs quiet;
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW(wide_of(system_path(folder) + "\\" + std::string(pattern)).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    do {
      // The system's own matching is looser: its '?' also matches nothing
      // before a dot, and it tries the short 8.3 names too.
      const std::string name = utf8_of(found.cFileName);
      if (is_dot_entry(name) || !name_matches(pattern, name)) continue;
      const bool is_folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      matches.push_back({name, is_folder ? 0 : static_cast<uint32_t>(found.nFileSizeLow)});
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return true;
  }

  std::unique_ptr<DiscFile> open(const DiscPath& file) const override {
    const std::string path = system_path(file);
    NoDriveDialogs quiet;
    const DWORD attributes = GetFileAttributesW(wide_of(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return nullptr;
    auto f = SourceFile::open(path);
    if (!f) return nullptr;
    return std::make_unique<FolderFile>(std::move(f));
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
  if (!is_mapped(letter)) return nullptr;
  return folder_drive(std::string(1, letter) + ":");
}

std::optional<std::string> letter_host_path(char letter) {
  if (!is_mapped(letter)) return std::nullopt;
  return std::string(1, letter) + ":\\";
}

// A folder is a folder drive; a file holds an image.
std::shared_ptr<const Drive> open_source(const std::string& host_path) {
  NoDriveDialogs quiet;
  const DWORD attributes = GetFileAttributesW(wide_of(host_path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DEVICE)) return nullptr;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return folder_drive(host_path);
  return image_drive(host_path);
}

// The texts of the Linux build, for the same cases.
std::string explain_no_source(const std::string& host_path) {
  const std::string shown = host_path.empty() ? "''" : host_path;
  NoDriveDialogs quiet;
  const DWORD attributes = GetFileAttributesW(wide_of(host_path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return shown + ": no such file or folder";
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return shown + ": cannot be read: " + std::strerror(EACCES);
  return shown + ": not a folder, an ISO 9660 image, a CD image or a disc device that can be read";
}

// As the Linux build says of a letter that leads nowhere.
std::string explain_no_letter(char letter) {
  const std::string name = std::string(1, letter) + ":";
  if (!is_ascii_letter(letter)) return name + " is not a drive letter";
  return name + " is not mapped: the system has no drive " + upper_ascii(letter) + ":";
}
