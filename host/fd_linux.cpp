#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

#include "host/fd.h"

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

int64_t pread_fully(int fd, uint64_t offset, std::span<uint8_t> out) {
  size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(done);
}

namespace {

uint64_t page_bytes() { return static_cast<uint64_t>(::sysconf(_SC_PAGESIZE)); }

// Whether every page of the mapping's span is resident; start page-aligned.
bool all_resident(void* start, size_t span) {
  const uint64_t page = page_bytes();
  std::vector<unsigned char> pages((span + page - 1) / page);
  return ::mincore(start, span, pages.data()) == 0 &&
         std::all_of(pages.begin(), pages.end(), [](unsigned char p) { return (p & 1) != 0; });
}

}  // namespace

bool pages_resident(int fd, uint64_t offset, uint64_t length) {
  if (length == 0) return true;
  const uint64_t begin = offset / page_bytes() * page_bytes();
  const size_t span = static_cast<size_t>(offset + length - begin);
  void* map = ::mmap(nullptr, span, PROT_READ, MAP_SHARED, fd, static_cast<off_t>(begin));
  if (map == MAP_FAILED) return false;
  const bool resident = all_resident(map, span);
  ::munmap(map, span);
  return resident;
}

ResidentPages::~ResidentPages() {
  if (map_) ::munmap(map_, bytes_);
}

bool ResidentPages::resident(uint64_t offset, uint64_t length) {
  if (length == 0) return true;
  if (!tried_) {
    tried_ = true;
    struct stat st {};
    if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
      void* map = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_SHARED, fd_, 0);
      if (map != MAP_FAILED) {
        map_ = map;
        bytes_ = static_cast<uint64_t>(st.st_size);
      }
    }
  }
  // A device, or a file that could not be mapped whole (an address-space
  // limit): one mapping per look.
  if (!map_) return pages_resident(fd_, offset, length);
  if (offset > bytes_ || length > bytes_ - offset) return false;
  const uint64_t begin = offset / page_bytes() * page_bytes();
  return all_resident(static_cast<uint8_t*>(map_) + begin, static_cast<size_t>(offset + length - begin));
}
