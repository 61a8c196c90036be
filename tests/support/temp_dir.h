// A temporary folder for one test, removed with everything in it afterwards.
#pragma once

#ifndef _WIN32
#include <sys/resource.h>

#include <csignal>
#endif

#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixture/scoped_cwd.h"

class TempDir {
 public:
  // A new folder of a random name; create_directory fails on a name taken by
  // another test running at the same time, which then tries another.
  TempDir() {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
      path_ = std::filesystem::temp_directory_path() / ("skyrune-test-" + std::to_string(random()));
      if (std::filesystem::create_directory(path_)) return;
    }
    throw std::runtime_error("no temporary folder");
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string operator/(const std::string& rel) const { return (path_ / rel).string(); }

 private:
  std::filesystem::path path_;
};

// Sets an environment variable for the lifetime of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    set(name, value.c_str());
  }
  ~ScopedEnv() { set(name_, had_ ? old_.c_str() : nullptr); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  // value null: the variable is removed.
  static void set(const char* name, const char* value) {
#ifdef _WIN32
    ::_putenv_s(name, value ? value : "");
#else
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
#endif
  }

  const char* name_;
  std::string old_;
  bool had_ = false;
};

// Runs the test body in another working directory.
using fixture::ScopedCwd;

// Captures console output while alive.
#include "host/host.h"

class ConsoleCapture {
 public:
  explicit ConsoleCapture(bool utf8 = false) { con_capture(&text_, utf8); }
  ~ConsoleCapture() { con_capture(nullptr, false); }
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;
  const std::string& text() const { return text_; }
  void clear() { text_.clear(); }

 private:
  std::string text_;
};

#ifndef _WIN32
// Files of this process may grow to at most `bytes` while it lives: a write
// past it fails as on a full disc (SIGXFSZ is ignored meanwhile).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit old_{};
  void (*old_handler_)(int) = nullptr;
};
#endif

// The console's ways of printing the system's texts: converted to UTF-8 and
// as the stored Shift_JIS bytes. The Windows console always gets the stored
// bytes.
inline std::vector<bool> console_utf8_modes() {
#ifdef _WIN32
  return {false};
#else
  return {true, false};
#endif
}
