/*
 * Answers the image readers' questions with Win32 calls: reads at offsets through one handle,
 * questions about paths, and a scratch folder that remembers what it made. Paths come in as UTF-8,
 * pass through wide_of on the way to the system and through utf8_of on the way back.
 * ScratchFolder's state is path_ and entries_: the constructor sets path_ only once the directory
 * exists, write_file and link_file refuse without it and record the names they make, and remove
 * deletes those names before the directory.
 */
#include <windows.h>

#include <cerrno>
#include <random>
#include <vector>

#include "host/source_file.h"
#include "host/utf16_windows.h"

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

class WindowsSourceFile : public SourceFile {
 public:
  explicit WindowsSourceFile(HANDLE file) : file_(file) {}
  ~WindowsSourceFile() override { CloseHandle(file_); }
  // The object owns its handle; a copy would close the same one twice.
  WindowsSourceFile(const WindowsSourceFile&) = delete;
  WindowsSourceFile& operator=(const WindowsSourceFile&) = delete;

  // Each read names its own offset, so that threads can share the file.
  int64_t read_fully(uint64_t offset, std::span<uint8_t> out) const override {
    size_t done = 0;
    while (done < out.size()) {
      const uint64_t at = offset + done;
      // ReadFile starts at the offset given here, not at the handle's shared file position. The
      // offset goes in as two halves: 0x180000000 becomes Offset 0x80000000 and OffsetHigh 1.
      OVERLAPPED where{};
      where.Offset = static_cast<DWORD>(at);
      where.OffsetHigh = static_cast<DWORD>(at >> 32);
      // ReadFile counts in a DWORD, so a large request goes in pieces of at most 1 GiB: 2.5 GiB
      // takes three reads.
      const DWORD chunk = static_cast<DWORD>(std::min<size_t>(out.size() - done, 1u << 30));
      DWORD got = 0;
      if (!ReadFile(file_, out.data() + done, chunk, &got, &where)) {
        // A read that names an offset at or past the end fails with this code instead of giving
        // zero bytes. It is an ordinary end, answered with the bytes read so far.
        if (GetLastError() == ERROR_HANDLE_EOF) break;
        errno = EIO;
        return -1;
      }
      if (got == 0) break;
      done += got;
    }
    return static_cast<int64_t>(done);
  }

  std::optional<uint64_t> bytes() const override {
    LARGE_INTEGER size;
    if (GetFileType(file_) != FILE_TYPE_DISK || !GetFileSizeEx(file_, &size) || size.QuadPart < 0) return std::nullopt;
    return static_cast<uint64_t>(size.QuadPart);
  }

 private:
  HANDLE file_;
};

// "\\?\C:\..." as "C:\...", "\\?\UNC\host\..." as "\\host\...".
std::wstring without_long_prefix(std::wstring path) {
  // For "\\?\UNC\host\x", substr(7) keeps the backslash before "host" and one more goes in front:
  // "\\host\x". This test must come first, as the shorter prefix matches too and would leave
  // "UNC\host\x".
  if (path.starts_with(L"\\\\?\\UNC\\")) return L"\\" + path.substr(7);
  if (path.starts_with(L"\\\\?\\")) return path.substr(4);
  return path;
}

std::string random_name() {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  // One generator per thread, so threads need no lock to draw names. The index below leaves out
  // the terminating NUL that sizeof counts.
  thread_local std::mt19937 random{std::random_device{}()};
  std::string s = "skyrune-cue-";
  for (int i = 0; i < 8; ++i) s += kChars[random() % (sizeof kChars - 1)];
  return s;
}

}  // namespace

std::unique_ptr<SourceFile> SourceFile::open(const std::string& path) {
  // Others may read and write the file while it is open here, but not delete or rename it, as
  // FILE_SHARE_DELETE is not given.
  const HANDLE file = CreateFileW(wide_of(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  return std::make_unique<WindowsSourceFile>(file);
}

std::string host_real_path(const std::string& path) {
  // Access 0 asks for no right to the contents, and FILE_FLAG_BACKUP_SEMANTICS lets a folder be
  // opened as well. Links are followed, so the handle stands for the final target.
  const HANDLE file = CreateFileW(wide_of(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    std::wstring real(MAX_PATH, L'\0');
    DWORD n = GetFinalPathNameByHandleW(file, real.data(), static_cast<DWORD>(real.size()), FILE_NAME_NORMALIZED);
    // A buffer too small is answered with the size needed, terminator included; success gives the
    // length without it. If 300 is needed, the second call returns 299, which passes the n <
    // real.size() test below.
    if (n >= real.size()) {
      real.resize(n);
      n = GetFinalPathNameByHandleW(file, real.data(), static_cast<DWORD>(real.size()), FILE_NAME_NORMALIZED);
    }
    CloseHandle(file);
    if (n > 0 && n < real.size()) return utf8_of(without_long_prefix(real.substr(0, n)));
  }
  // Reached when the path cannot be opened, for instance because nothing is there yet.
  // GetFullPathNameW makes it absolute by its text alone and resolves no links.
  const std::wstring wide = wide_of(path);
  const DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (n == 0) return path;
  std::wstring full(n, L'\0');
  const DWORD written = GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
  if (written == 0 || written >= n) return path;
  return utf8_of(full.substr(0, written));
}

std::string host_folder_of(const std::string& path) {
  const size_t cut = path.find_last_of("\\/");
  // "C:x.cue" gives "C:", the current folder of that drive; "x.cue" gives ".".
  if (cut == std::string::npos) return path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) : ".";
  // "C:\x.cue" lies in "C:\", the root of its drive.
  if (cut == 0 || (cut == 2 && path[1] == ':')) return path.substr(0, cut + 1);
  return path.substr(0, cut);
}

std::string host_path_in(const std::string& folder, const std::string& name) {
  // After a bare "C:" no separator is put in: "C:\x" would name the drive's root instead of its
  // current folder.
  if (!folder.empty() && (is_separator(folder.back()) || (folder.size() == 2 && folder[1] == ':')))
    return folder + name;
  return folder + "\\" + name;
}

// Not a link, a folder, a device ("NUL", "COM1.bin") or a stream of another
// file ("x:y.bin").
bool host_is_plain_file(const std::string& path) {
  // Only the last part is searched for a colon, so that the drive's own passes: "C:\x.bin" goes
  // on, "C:\x:y.bin" is refused.
  const size_t cut = path.find_last_of("\\/");
  if (path.find(':', cut == std::string::npos ? 0 : cut + 1) != std::string::npos) return false;
  const std::wstring wide = wide_of(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)))
    return false;
  // Opened with no access rights, only to ask GetFileType, which tells a file on disk from a
  // character device such as NUL.
  const HANDLE file = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool disk_file = GetFileType(file) == FILE_TYPE_DISK;
  CloseHandle(file);
  return disk_file;
}

static std::string temporary_folder() {
  std::wstring temp(MAX_PATH + 1, L'\0');
  // The result ends in a backslash, which host_path_in does not double.
  const DWORD n = GetTempPathW(static_cast<DWORD>(temp.size()), temp.data());
  if (n == 0 || n > temp.size()) return {};
  return utf8_of(temp.substr(0, n));
}

ScratchFolder::ScratchFolder(const std::string& parent) {
  const std::string base = parent.empty() ? temporary_folder() : parent;
  if (base.empty()) return;
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::string folder = host_path_in(base, random_name());
    if (CreateDirectoryW(wide_of(folder).c_str(), nullptr)) {
      path_ = folder;
      return;
    }
    // Only a name already taken is worth another draw. After any other error path_ stays empty,
    // which callers see through path().
    if (GetLastError() != ERROR_ALREADY_EXISTS) return;
  }
}

ScratchFolder::~ScratchFolder() { remove(); }

void ScratchFolder::remove() {
  if (path_.empty()) return;
  // A name leaves the list once its file is deleted or found gone. The others stay, so that a
  // later call, at the latest the destructor's, tries them again.
  std::erase_if(entries_, [&](const std::string& name) {
    return DeleteFileW(wide_of(host_path_in(path_, name)).c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND;
  });
  // The directory goes only after its entries, as RemoveDirectoryW refuses one that is not empty.
  // Clearing path_ turns further calls into no-ops.
  if (entries_.empty() && RemoveDirectoryW(wide_of(path_).c_str())) path_.clear();
}

bool ScratchFolder::write_file(const std::string& name, std::string_view text) {
  if (path_.empty()) return false;
  // CREATE_NEW fails on a name that exists, so nothing is overwritten and entries_ gets no name
  // twice from here.
  const HANDLE file = CreateFileW(wide_of(host_path_in(path_, name)).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  // Recorded before the text is written, so that remove also deletes a file cut short.
  entries_.push_back(name);
  DWORD written = 0;
  const bool whole =
      WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) && written == text.size();
  // CloseHandle stands first so that it runs even after a failed write.
  return CloseHandle(file) && whole;
}

bool ScratchFolder::link_file(const std::string& name, const std::string& target) {
  if (path_.empty()) return false;
  const std::wstring link = wide_of(host_path_in(path_, name)), to = wide_of(target);
  // A hard link needs no privilege but the same volume; a symbolic link
  // needs the developer mode or the right to make one. A link counts once
  // it is there: Wine answers a symbolic link with success and makes none.
  constexpr DWORD kWithoutPrivilege = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
  const auto there = [&](bool made) { return made && GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES; };
  // Each way is tried only when the one before left no entry. The last call passes no flag, for
  // systems that reject the unprivileged one as unknown.
  if (!there(CreateHardLinkW(link.c_str(), to.c_str(), nullptr)) &&
      !there(CreateSymbolicLinkW(link.c_str(), to.c_str(), kWithoutPrivilege)) &&
      !there(CreateSymbolicLinkW(link.c_str(), to.c_str(), 0)))
    return false;
  // Deleting this entry later removes only the link; the target keeps its own name and contents.
  entries_.push_back(name);
  return true;
}

// libcdio then reads the image itself.
std::unique_ptr<ScratchCopy> ScratchCopy::make(uint64_t) { return nullptr; }
