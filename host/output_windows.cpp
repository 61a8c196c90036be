// Windows: picture files written to a temporary file and moved into place.
#include <windows.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "host/ascii.h"
#include "host/host.h"
#include "host/partial_files.h"
#include "host/utf16_windows.h"

namespace {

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
  const size_t slash = name.find_last_of("\\/");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  std::string base(name.substr(0, name.find('.')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (char& c : base) c = upper_ascii(c);
  if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL") return true;
  return base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")) && base[3] >= '1' && base[3] <= '9';
}

std::string in_folder(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + "\\" + name;
}

class WindowsOutputFile : public OutputFile {
 public:
  WindowsOutputFile(std::string temp, std::string final_path, HANDLE file)
      : temp_(std::move(temp)), final_(std::move(final_path)), file_(file), slot_(partial_files::hold(temp_.c_str())) {}
  ~WindowsOutputFile() override {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    if (!committed_) DeleteFileW(wide_of(temp_).c_str());
    partial_files::release(slot_);
  }

  bool write(std::span<const uint8_t> bytes) override {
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

  // The file stays open, shared with nobody, until it is committed or
  // dropped: another run's clean-up cannot delete it meanwhile.
  bool close() override { return ok_; }

  void retarget(std::string final_path) override { final_ = std::move(final_path); }

  bool commit() override {
    if (!ok_) return false;
    committed_ = close_and_move();
    if (!committed_) {
      fail(windows_reason());
      ok_ = false;
    }
    return committed_;
  }

 private:
  bool close_and_move() {
    const bool closed = CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
    return closed && MoveFileExW(wide_of(temp_).c_str(), wide_of(final_).c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
  }

  std::string temp_, final_;
  HANDLE file_;
  partial_files::Slot slot_;
  bool ok_ = true;
  bool committed_ = false;
};

void remove_in_flight_and_end(int sig) {
  partial_files::ending.store(true);
  // The system runs this on a thread of its own: a held folder can be
  // removed with what it holds as anywhere else.
  partial_files::remove_all_held([](const char* path) {
    if (DeleteFileW(wide_of(path).c_str())) return;
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(wide_of(path)), ec);
  });
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

}  // namespace

std::unique_ptr<OutputFile> host_create_output(const std::string& folder, const std::string& name, std::string& why) {
  if (is_device_name(name)) {
    why = "the name is a device of the system";
    return nullptr;
  }
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string temp = in_folder(
        folder, partial_files::prefix_for(name) + partial_files::random_suffix() + std::string(partial_files::kEnding));
    // CREATE_NEW never opens what is already there, a link included; shared
    // with nobody, so no other run can open or delete it while it is ours.
    const HANDLE file =
        CreateFileW(wide_of(temp).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE)
      return std::make_unique<WindowsOutputFile>(std::move(temp), in_folder(folder, name), file);
    if (GetLastError() != ERROR_FILE_EXISTS) break;
  }
  why = windows_reason();
  return nullptr;
}

bool host_names_ignore_case() { return true; }

char host_separator() { return '\\'; }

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
      // Fails on a file that a live run holds open.
      DeleteFileW(wide_of(in_folder(folder, name)).c_str());
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

void host_guard_signals() {
  for (int sig : {SIGINT, SIGTERM}) {
    const auto old = std::signal(sig, remove_in_flight_and_end);
    if (old == SIG_IGN) std::signal(sig, SIG_IGN);  // ignored by whoever started us
  }
}
