#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

bool pages_resident(int fd, uint64_t offset, uint64_t length) {
  if (length == 0) return true;
  const uint64_t page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
  const uint64_t begin = offset / page * page;
  const size_t span = static_cast<size_t>(offset + length - begin);
  void* map = ::mmap(nullptr, span, PROT_READ, MAP_SHARED, fd, static_cast<off_t>(begin));
  if (map == MAP_FAILED) return false;
  std::vector<unsigned char> pages((span + page - 1) / page);
  const bool resident = ::mincore(map, span, pages.data()) == 0 &&
                        std::all_of(pages.begin(), pages.end(), [](unsigned char p) { return (p & 1) != 0; });
  ::munmap(map, span);
  return resident;
}
