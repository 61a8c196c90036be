// A folder seen through tests/support/eio_fs.py: chosen byte ranges of its
// files and the listings of chosen folders fail with EIO. Linux only; needs
// /dev/fuse, fusermount and python3-fusepy.
#pragma once

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/run_program.h"

namespace eio_fixture {

inline bool mounted_over(const std::filesystem::path& mount_point) {
  struct stat here {
  }, parent{};
  return ::stat(mount_point.c_str(), &here) == 0 && ::stat(mount_point.parent_path().c_str(), &parent) == 0 &&
         here.st_dev != parent.st_dev;
}

// Why the view cannot be mounted here, or empty when it can be tried.
inline std::string unavailable() {
  if (!std::filesystem::exists("/dev/fuse")) return "no /dev/fuse on this machine";
  if (std::string(FUSERMOUNT_PATH).empty()) return "fusermount not found (Debian: fuse3)";
  const RunResult r = run_program(PYTHON3_PATH, {"-c", "import fusepy"}, "", {}, ".");
  if (r.status != 0) return "python3-fusepy not installed";
  return "";
}

// Runs body while the FUSE view that the Python script of view_args (its
// arguments after python3) mounts at mount_point is up, then unmounts it;
// false (body not run) when the view did not come up.
inline bool with_view(const std::vector<std::string>& view_args, const std::filesystem::path& mount_point,
                      const std::function<void()>& body) {
  std::filesystem::create_directories(mount_point);
  bool ran = false;
  run_program(PYTHON3_PATH, view_args, "", {}, ".", [&](pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!mounted_over(mount_point) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (mounted_over(mount_point)) {
      body();
      ran = true;
      run_program(FUSERMOUNT_PATH, {"-u", mount_point.string()}, "", {}, ".");
    } else {
      ::kill(pid, SIGTERM);
    }
  });
  return ran;
}

// Runs body with the failing view of source mounted at mount_point; false
// (body not run) when the view did not come up.
inline bool with_failing_view(const std::filesystem::path& source, const std::filesystem::path& mount_point,
                              const std::vector<std::string>& faults, const std::function<void()>& body) {
  std::vector<std::string> args = {EIO_FS_PATH, source.string(), mount_point.string()};
  args.insert(args.end(), faults.begin(), faults.end());
  return with_view(args, mount_point, body);
}

}  // namespace eio_fixture
