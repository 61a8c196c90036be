// Windows: picture files written to a temporary file and moved into place.
#include <windows.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "host/ascii.h"
#include "host/host.h"
#include "host/partial_files.h"
#include "host/partial_files_windows.h"
#include "host/utf16_windows.h"

namespace {

// Must run before other calls into the system, since it reads the thread's last error. The system
// ends its message with a full stop and a line break, which are trimmed so that the text can stand
// inside a longer message.
std::string windows_reason() {
  char text[512] = {};
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, GetLastError(), 0,
                                 text, sizeof text, nullptr);
  std::string reason(text, n);
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == '.')) reason.pop_back();
  return reason.empty() ? "system error " + std::to_string(GetLastError()) : reason;
}

// The system opens these names, with any extension and trailing spaces before
// it, as devices: "CON.bmp" would print the picture on the console, "NUL.bmp"
// throw it away.
bool is_device_name(std::string_view name) {
  // Traced for "out\lpt1 .txt": the folder goes, then everything from the first dot, then the
  // trailing space, which leaves "lpt1" to be compared in upper case as "LPT1".
  const size_t slash = name.find_last_of("\\/");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  std::string base(name.substr(0, name.find('.')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (char& c : base) c = upper_ascii(c);
  if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL") return true;
  // The length test keeps longer names usable: "COM1" is refused, while "COM10" and "COMET" pass.
  return base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")) && base[3] >= '1' && base[3] <= '9';
}

// Before the '"' the system's quoting left in a path: what should have been
// typed to end the path there.
std::string quote_problem(std::string before) {
  while (!before.empty() && before.back() == '\\') before.pop_back();
  return "a '\\' before a closing quote escapes it: write \"" + before + "\" or \"" + before + "\\\\\"";
}

// The names between the separators, the drive ("C:") left out.
std::vector<std::string> components_of(const std::string& path) {
  std::vector<std::string> names;
  size_t start = path.size() >= 2 && path[1] == ':' ? 2 : 0;
  while (start <= path.size()) {
    const size_t end = std::min(path.find_first_of("\\/", start), path.size());
    if (end > start) names.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

std::string in_folder(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  // "R:\" and "C:/out/" already end in a separator.
  return folder.back() == '\\' || folder.back() == '/' ? folder + name : folder + "\\" + name;
}

class WindowsOutputFile : public OutputFile {
 public:
  // The temporary name is held for the console handler before the file is
  // made, so that an event in between cannot leave it behind.
  WindowsOutputFile(std::string temp, std::string final_path)
      : temp_(std::move(temp)), final_(std::move(final_path)), slot_(partial_files::hold(temp_.c_str())) {}
  ~WindowsOutputFile() override {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    if (made_ && !committed_) DeleteFileW(wide_of(temp_).c_str());
    partial_files::release(slot_);
  }

  // False, with the reason in GetLastError, when the file cannot be made.
  bool create() {
    const partial_files::EndingGuard guard(&file_);
    file_ = partial_files::create_temporary(temp_, GENERIC_WRITE);
    made_ = file_ != INVALID_HANDLE_VALUE;
    if (made_ && partial_files::ending.load()) abandon();
    return made_;
  }

  bool write(std::span<const uint8_t> bytes) override {
    if (partial_files::ending.load()) abandon_and_park();
    while (ok_ && !bytes.empty()) {
      const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
      DWORD written = 0;
      const bool wrote = WriteFile(file_, bytes.data(), chunk, &written, nullptr);
      if (wrote && written > 0) {
        bytes = bytes.subspan(written);
        continue;
      }
      fail(wrote ? "no byte could be written" : windows_reason());
      ok_ = false;
    }
    return ok_;
  }

  // The file stays open until it is committed or dropped: another run's
  // clean-up cannot delete it meanwhile.
  bool close() override { return ok_; }

  // Only the destination changes; the temporary file stays where it was made. The move in
  // close_and_move() does not allow copying, so the new path must be on the same volume.
  void retarget(std::string final_path) override { final_ = std::move(final_path); }

  bool commit() override {
    if (!ok_) return false;
    const partial_files::EndingGuard guard(&file_);
    committed_ = close_and_move();
    if (!committed_) {
      fail(windows_reason());
      ok_ = false;
    }
    return committed_;
  }

 private:
  bool close_and_move() {
    // The handle is closed before the move because the file is shared with nobody, even for a
    // rename. file_ is reset at once so that the destructor does not close the handle a second
    // time.
    const bool closed = CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
    return closed && MoveFileExW(wide_of(temp_).c_str(), wide_of(final_).c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
  }

  void abandon() {
    CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
    DeleteFileW(wide_of(temp_).c_str());
    made_ = false;
  }
  [[noreturn]] void abandon_and_park() {
    abandon();
    partial_files::park();
  }

  std::string temp_, final_;
  HANDLE file_ = INVALID_HANDLE_VALUE;
  partial_files::Slot slot_;
  bool made_ = false;
  bool ok_ = true;
  bool committed_ = false;
};

// A held temporary file, or a held temporary folder with what it holds; true
// when nothing of it is left but files that go when the process ends.
bool remove_held(const char* path) {
  const std::wstring wide = wide_of(path);
  if (DeleteFileW(wide.c_str())) return true;
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return true;
  std::error_code ec;
  std::filesystem::remove_all(std::filesystem::path(wide), ec);
  return !ec;
}

// The system runs this on a thread of its own while the others go on: it
// waits for those giving a file a name, and a held folder is removed once
// the files being written in it are closed.
[[noreturn]] void remove_in_flight_and_exit(UINT status) {
  partial_files::ending.store(true);
  for (int waited = 0; waited < 1000 && partial_files::busy.load() > 0; ++waited) Sleep(1);
  bool gone = false;
  for (int pass = 0; pass < 200 && !gone; ++pass) {
    if (pass > 0) Sleep(5);
    gone = true;
    partial_files::remove_all_held([&gone](const char* path) { gone = remove_held(path) && gone; });
  }
  TerminateProcess(GetCurrentProcess(), status);
  partial_files::park();
}

// The statuses a Linux shell gives a program ended by SIGINT and SIGHUP.
constexpr UINT kInterrupted = 128 + 2, kHungUp = 128 + 1;

BOOL WINAPI on_console_event(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      remove_in_flight_and_exit(kInterrupted);
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      remove_in_flight_and_exit(kHungUp);
    default:
      return FALSE;
  }
}

void on_signal(int sig) { remove_in_flight_and_exit(128 + static_cast<UINT>(sig)); }

// Removes the temporary file at path unless a live run holds it: opened with
// no sharing, the open fails while any other handle to it is open.
void remove_if_abandoned(const std::string& path) {
  const HANDLE file = CreateFileW(wide_of(path).c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
  CloseHandle(file);
}

}  // namespace

std::unique_ptr<OutputFile> host_create_output(const std::string& folder, const std::string& name, std::string& why) {
  if (is_device_name(name)) {
    why = "the name is a device of the system";
    return nullptr;
  }
  for (int attempt = 0; attempt < 16; ++attempt) {
    auto file = std::make_unique<WindowsOutputFile>(
        in_folder(folder, partial_files::prefix_for(name) + partial_files::random_suffix() +
                              std::string(partial_files::kEnding)),
        in_folder(folder, name));
    if (file->create()) return file;
    if (GetLastError() != ERROR_FILE_EXISTS) break;
  }
  why = windows_reason();
  return nullptr;
}

bool host_names_ignore_case() { return true; }

char host_separator() { return '\\'; }

char host_separator_in(std::string_view typed) {
  const size_t last = typed.find_last_of("\\/");
  return last == std::string_view::npos ? '\\' : typed[last];
}

std::string host_path_problem(const std::string& path, bool written) {
  if (const size_t quote = path.find('"'); quote != std::string::npos) return quote_problem(path.substr(0, quote));
  // "\\?\" paths reach the file system as they are.
  if (!written || path.starts_with("\\\\?\\")) return {};
  for (const std::string& name : components_of(path)) {
    if (is_device_name(name))
      return "'" + name + "' is a device of the system (CON, PRN, AUX, NUL, COM1-9 and LPT1-9, with any extension)";
    if (name != "." && name != ".." && (name.back() == '.' || name.back() == ' '))
      return "the system drops the dot or space that ends '" + name + "'";
  }
  return {};
}

std::string host_output_path(const std::string& folder, const std::string& name) { return in_folder(folder, name); }

bool host_file_exists(const std::string& folder, const std::string& name) {
  return GetFileAttributesW(wide_of(in_folder(folder, name)).c_str()) != INVALID_FILE_ATTRIBUTES;
}

void host_remove_partials(const std::string& folder) {
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW(wide_of(in_folder(folder, ".*")).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::string name = utf8_of(found.cFileName);
    if (!(found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) &&
        partial_files::is_partial_name(name))
      remove_if_abandoned(in_folder(folder, name));
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

void host_guard_signals() {
  // Ctrl-C and Ctrl-Break come as console events (a SIGINT sent under Wine
  // too); a Ctrl-C that whoever started us ignores never reaches the handler.
  SetConsoleCtrlHandler(on_console_event, TRUE);
  const auto old = std::signal(SIGTERM, on_signal);
  if (old == SIG_IGN) std::signal(SIGTERM, SIG_IGN);  // ignored by whoever started us
}

int host_exit_status(int status) {
  if (partial_files::ending.load()) partial_files::park();  // the console handler ends the program
  return status;
}
