// Windows: the copy is made by the system's CopyFile; the rest goes through
// the standard library's files.
#include <windows.h>

#include <cstdio>
#include <filesystem>

#include "host/partial_files.h"
#include "host/patched_copy.h"
#include "host/utf16_windows.h"

namespace {

// The suffix of a temporary name: six characters, as the names of partial files have.
std::string six_digits(unsigned long n) {
  char text[8];
  std::snprintf(text, sizeof text, "%06lu", n % 1000000);
  return text;
}

class WindowsPatchedCopy : public PatchedCopy {
 public:
  WindowsPatchedCopy(std::filesystem::path temp, std::filesystem::path target, std::FILE* file)
      : temp_(std::move(temp)), target_(std::move(target)), file_(file) {}
  ~WindowsPatchedCopy() override {
    if (file_) std::fclose(file_);
    std::error_code ignored;
    if (!committed_) std::filesystem::remove(temp_, ignored);
  }
  bool read_at(uint64_t offset, std::span<uint8_t> out) override {
    if (_fseeki64(file_, static_cast<long long>(offset), SEEK_SET) == 0 &&
        std::fread(out.data(), 1, out.size(), file_) == out.size())
      return true;
    fail("the copy cannot be read back");
    return false;
  }
  bool write_at(uint64_t offset, std::span<const uint8_t> bytes) override {
    if (_fseeki64(file_, static_cast<long long>(offset), SEEK_SET) == 0 &&
        std::fwrite(bytes.data(), 1, bytes.size(), file_) == bytes.size())
      return true;
    fail("the copy cannot be written");
    return false;
  }
  bool commit() override {
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!closed || !MoveFileExW(temp_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING)) {
      fail("the copy cannot be put in place");
      return false;
    }
    committed_ = true;
    return true;
  }

 private:
  std::filesystem::path temp_, target_;
  std::FILE* file_;
  bool committed_ = false;
};

}  // namespace

std::unique_ptr<PatchedCopy> host_patched_copy(const std::string& source, const std::string& target, std::string& why) {
  // The program's paths are UTF-8; a path made from plain chars would be
  // read in the ANSI code page.
  const std::filesystem::path to(wide_of(target));
  const std::filesystem::path temp =
      to.parent_path() /
      wide_of(partial_files::prefix_for(utf8_of(to.filename().wstring())) + six_digits(GetCurrentProcessId()));
  if (!CopyFileW(wide_of(source).c_str(), temp.c_str(), FALSE)) {
    why = "cannot copy " + source;
    return nullptr;
  }
  std::FILE* file = _wfopen(temp.c_str(), L"r+b");
  if (!file) {
    why = "cannot open the copy";
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    return nullptr;
  }
  return std::make_unique<WindowsPatchedCopy>(temp, to, file);
}

bool host_same_file(const std::string& a, const std::string& b) {
  std::error_code ignored;
  return std::filesystem::equivalent(std::filesystem::path(wide_of(a)), std::filesystem::path(wide_of(b)), ignored);
}
