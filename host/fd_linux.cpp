#include <unistd.h>

#include <cerrno>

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
