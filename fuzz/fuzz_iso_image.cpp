// The host layer on a drive that is an ISO 9660 image of arbitrary bytes.
// The input is the image from block 16 on (the system area before it is
// never read; it is written as zeros). The image is held in memory (a memfd,
// opened through its /proc/self/fd path) and opened as a drive once per
// input. The drive is searched folder by folder to a bounded depth and every
// file found is read: searches yield names in the host layer's order and
// never ".", ".." or a name with '/'; a file read without an error holds the
// size its search gave, and a read at an offset gives the bytes the whole
// read gave there.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "host/host.h"

namespace {

constexpr size_t kSystemArea = 16 * 2048;
constexpr int kMaxDepth = 4;
constexpr int kMaxLookups = 48;  // searches and opens per input

// The one memfd that every input is written to, and its path.
struct MemoryImage {
  int fd;
  std::string path;
};

const MemoryImage& memory_image() {
  static const MemoryImage image = [] {
    const int fd = ::memfd_create("fuzz_iso_image", MFD_CLOEXEC);
    if (fd < 0) std::abort();
    return MemoryImage{fd, "/proc/self/fd/" + std::to_string(fd)};
  }();
  return image;
}

void write_image(const uint8_t* data, size_t size) {
  const int fd = memory_image().fd;
  // Cut or grown to the size, not emptied first, so that its pages are kept
  // from one input to the next; the system area is never written.
  if (::ftruncate(fd, static_cast<off_t>(kSystemArea + size)) != 0) std::abort();
  for (size_t done = 0; done < size;) {
    const ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(kSystemArea + done));
    if (n <= 0) std::abort();
    done += static_cast<size_t>(n);
  }
}

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

void check_names(const std::vector<DirMatch>& matches) {
  for (size_t i = 0; i < matches.size(); ++i) {
    const std::string& name = matches[i].name;
    fuzz::require(!name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos,
                  "search yielded a name that no path can hold");
    if (i == 0) continue;
    const std::string& before = matches[i - 1].name;
    fuzz::require(upper(before) < upper(name) || (upper(before) == upper(name) && before <= name),
                  "search results out of order");
  }
}

void check_file(HostFile& f, uint32_t listed_size) {
  std::vector<uint8_t> bytes;
  uint8_t chunk[1500];
  for (int64_t n; (n = f.read_at(bytes.size(), chunk)) != 0;) {
    if (n < 0) return;
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  fuzz::require(bytes.size() == listed_size, "file read whole is not the size its search gave");
  if (bytes.empty()) return;
  const size_t at = bytes.size() / 3;
  const int64_t n = f.read_at(at, chunk);
  fuzz::require(n >= 0, "read at an offset failed where the whole read did not");
  fuzz::require(static_cast<size_t>(n) == std::min(sizeof chunk, bytes.size() - at) &&
                    std::equal(chunk, chunk + n, bytes.begin() + static_cast<std::ptrdiff_t>(at)),
                "read at an offset gave other bytes");
}

// Opening a name that two entries share opens the first, whatever its size.
bool unique(const std::vector<DirMatch>& matches, const std::string& name) {
  return std::count_if(matches.begin(), matches.end(), [&](const DirMatch& m) { return m.name == name; }) == 1;
}

void walk(const Drive* drive, const std::string& folder, int depth, int& lookups) {
  if (--lookups < 0) return;
  std::vector<DirMatch> matches;
  const bool found = host_find(drive, folder + "*", matches);
  fuzz::require(found == !matches.empty(), "search answer and matches disagree");
  check_names(matches);
  for (const DirMatch& m : matches) {
    if (--lookups < 0) return;
    const std::string path = folder + m.name;
    const auto f = host_open_read(drive, path);
    if (f && unique(matches, m.name))
      check_file(*f, m.size);
    else if (!f && depth < kMaxDepth)
      walk(drive, path + "\\", depth + 1, lookups);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  write_image(data, size);
  const auto drive = host_drive_at(memory_image().path);
  int lookups = kMaxLookups;
  if (drive) walk(drive.get(), "e:\\", 0, lookups);
  return 0;
}
