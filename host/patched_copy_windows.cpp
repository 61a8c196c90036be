// Windows: the copy is made by plain reads and writes into a temporary file
// that the console handler can delete while it is open.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "host/partial_files.h"
#include "host/partial_files_windows.h"
#include "host/patched_copy.h"
#include "host/utf16_windows.h"

namespace {

// The suffix of a temporary name: six characters, as the names of partial files have.
std::string six_digits(unsigned long n) {
  char text[8];
  // Keeps the last six digits and pads shorter numbers with zeros: 1234567 gives "234567" and 42
  // gives "000042". With the terminating zero that is seven characters, within the buffer.
  std::snprintf(text, sizeof text, "%06lu", n % 1000000);
  return text;
}

OVERLAPPED at_offset(uint64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return at;
}

// All of bytes at offset; false when any could not be written.
bool write_all_at(HANDLE file, uint64_t offset, std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
    OVERLAPPED at = at_offset(offset);
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), chunk, &written, &at) || written == 0) return false;
    bytes = bytes.subspan(written);
    offset += written;
  }
  return true;
}

// The whole of source into file.
bool copy_into(const std::string& source, HANDLE file) {
  const HANDLE from = CreateFileW(wide_of(source).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (from == INVALID_HANDLE_VALUE) return false;
  std::vector<uint8_t> chunk(1 << 20);
  bool ok = true;
  for (uint64_t at = 0; ok;) {
    DWORD read = 0;
    ok = ReadFile(from, chunk.data(), static_cast<DWORD>(chunk.size()), &read, nullptr);
    if (!ok || read == 0) break;
    ok = write_all_at(file, at, std::span(chunk).first(read));
    at += read;
  }
  CloseHandle(from);
  return ok;
}

class WindowsPatchedCopy : public PatchedCopy {
 public:
  // The temporary name is held for the console handler before the file is
  // made, so that an event in between cannot leave it behind.
  WindowsPatchedCopy(std::string temp, std::string target)
      : temp_(std::move(temp)), target_(std::move(target)), slot_(partial_files::hold(temp_.c_str())) {}
  ~WindowsPatchedCopy() override {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    if (made_ && !committed_) DeleteFileW(wide_of(temp_).c_str());
    partial_files::release(slot_);
  }
  bool make(const std::string& source) {
    {
      const partial_files::EndingGuard guard(&file_);
      file_ = partial_files::create_temporary(temp_, GENERIC_READ | GENERIC_WRITE);
      // Left by an earlier run of this process number, which has ended.
      if (file_ == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS && DeleteFileW(wide_of(temp_).c_str()))
        file_ = partial_files::create_temporary(temp_, GENERIC_READ | GENERIC_WRITE);
      made_ = file_ != INVALID_HANDLE_VALUE;
    }
    return made_ && copy_into(source, file_);
  }
  bool read_at(uint64_t offset, std::span<uint8_t> out) override {
    OVERLAPPED at = at_offset(offset);
    DWORD read = 0;
    if (ReadFile(file_, out.data(), static_cast<DWORD>(out.size()), &read, &at) && read == out.size()) return true;
    fail("the copy cannot be read back");
    return false;
  }
  bool write_at(uint64_t offset, std::span<const uint8_t> bytes) override {
    if (write_all_at(file_, offset, bytes)) return true;
    fail("the copy cannot be written");
    return false;
  }
  bool commit() override {
    const partial_files::EndingGuard guard(&file_);
    const bool closed = CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
    if (!closed || !MoveFileExW(wide_of(temp_).c_str(), wide_of(target_).c_str(), MOVEFILE_REPLACE_EXISTING)) {
      fail("the copy cannot be put in place");
      return false;
    }
    committed_ = true;
    return true;
  }

 private:
  std::string temp_, target_;
  HANDLE file_ = INVALID_HANDLE_VALUE;
  partial_files::Slot slot_;
  bool made_ = false;
  bool committed_ = false;
};

std::string utf8_path(const std::filesystem::path& path) { return utf8_of(path.wstring()); }

}  // namespace

std::unique_ptr<PatchedCopy> host_patched_copy(const std::string& source, const std::string& target, std::string& why) {
  // The program's paths are UTF-8; a path made from plain chars would be
  // read in the ANSI code page.
  const std::filesystem::path to(wide_of(target));
  const std::string temp = utf8_path(to.parent_path() / wide_of(partial_files::prefix_for(utf8_path(to.filename())) +
                                                                six_digits(GetCurrentProcessId())));
  auto copy = std::make_unique<WindowsPatchedCopy>(temp, target);
  if (!copy->make(source)) {
    why = "cannot copy " + source;
    return nullptr;
  }
  return copy;
}

bool host_same_file(const std::string& a, const std::string& b) {
  std::error_code ignored;
  return std::filesystem::equivalent(std::filesystem::path(wide_of(a)), std::filesystem::path(wide_of(b)), ignored);
}
