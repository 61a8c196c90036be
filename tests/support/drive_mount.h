// A folder seen through tests/support/drive_fs.py, a drive with one head
// that logs every read it serves. Linux only; needs /dev/fuse, fusermount
// and python3-fusepy (eio_fixture::unavailable tells why not).
#pragma once

#include <signal.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/eio_mount.h"
#include "tests/support/run_program.h"

namespace drive_fixture {

// One read the view served: its span on the simulated disc, whether it paid
// for a seek, how many other reads were in the view when it came, and the
// file it read.
struct Read {
  uint64_t begin, end;
  bool seek;
  int others;
  std::string path;
};

inline std::vector<Read> read_log(const std::filesystem::path& log) {
  std::vector<Read> reads;
  std::ifstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    Read r{};
    std::string kind;
    fields >> r.begin >> r.end >> kind >> r.others >> r.path;
    r.seek = kind == "SEEK";
    reads.push_back(r);
  }
  return reads;
}

// Runs body with the drive view of source mounted at mount_point, its reads
// logged to log; false (body not run) when the view did not come up.
inline bool with_drive_view(const std::filesystem::path& source, const std::filesystem::path& mount_point,
                            const std::filesystem::path& log, const std::vector<std::string>& options,
                            const std::function<void()>& body) {
  std::vector<std::string> args = {DRIVE_FS_PATH, "--log", log.string()};
  args.insert(args.end(), options.begin(), options.end());
  args.insert(args.end(), {source.string(), mount_point.string()});
  return eio_fixture::with_view(args, mount_point, body);
}

}  // namespace drive_fixture
