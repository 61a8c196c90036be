// A disc folder of one test and the drive path of its root. On Linux drive e:
// is mapped onto the folder through a Wine-style prefix of the test. A Windows
// program cannot map a drive letter for itself, so there the root is the
// folder's own absolute path: "C:\...\disc\".
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "disc/disc.h"
#include "tests/support/drive_paths.h"
#include "tests/support/temp_dir.h"

#ifdef _WIN32
#include <windows.h>
#endif

class TestDisc {
 public:
  TestDisc() : folder_(tmp_.path() / "disc") {
    std::filesystem::create_directories(folder_);
#ifdef _WIN32
    root_ = std::filesystem::absolute(folder_).make_preferred().string() + "\\";
#else
    const std::filesystem::path prefix = tmp_.path() / "prefix";
    std::filesystem::create_directories(prefix / "dosdevices");
    std::filesystem::create_directory_symlink(folder_, prefix / "dosdevices" / "e:");
    prefix_env_.emplace("WINEPREFIX", prefix.string());
    root_ = "e:\\";
#endif
  }

  // Host path of the disc's root folder.
  const std::filesystem::path& folder() const { return folder_; }
  // Drive path of the root, ending in '\'.
  const std::string& root() const { return root_; }
  // Room of the test beside the disc.
  const std::filesystem::path& room() const { return tmp_.path(); }

  // The drive value of the root's letter.
  std::shared_ptr<const Drive> drive() const { return open_letter(root_[0]); }

  // The root's path with another drive letter.
  std::string root_on(char letter) const { return letter + root_.substr(1); }
  // A drive letter that holds nothing.
  static char empty_letter() {
#ifdef _WIN32
    const DWORD drives = GetLogicalDrives();
    for (char letter = 'Z'; letter > 'A'; --letter)
      if (!(drives & (1u << (letter - 'A')))) return letter;
    return '\0';
#else
    return 'q';
#endif
  }

 private:
  TempDir tmp_;
  std::filesystem::path folder_;
  std::string root_;
#ifndef _WIN32
  std::optional<ScopedEnv> prefix_env_;
#endif
};
