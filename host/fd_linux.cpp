#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <optional>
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

#if defined(SYS_cachestat)
constexpr long kCachestat = SYS_cachestat;
#elif defined(__x86_64__) || defined(__aarch64__)
constexpr long kCachestat = 451;  // Linux 6.5, the same on both
#else
constexpr long kCachestat = -1;
#endif

// Whether `held` pages of a span of `pages` count as all of them: a system
// short of memory lets go of single pages of a file it holds, which cost
// next to nothing to read again. One page in 16 may be missing, none of a
// span of fewer than 16 pages.
bool nearly_all(uint64_t held, uint64_t pages) { return held + pages / 16 >= pages; }

// Whether the system's cache holds the pages of [begin, begin + span),
// begin page-aligned, by its count of them (cachestat): no mapping, so no
// lock that page faults of the other threads wait for. None where the
// system has no such call (before Linux 6.5, or a filter refuses it).
std::optional<bool> resident_by_count(int fd, uint64_t begin, uint64_t span) {
  static std::atomic<bool> missing{kCachestat < 0};
  if (missing.load(std::memory_order_relaxed)) return std::nullopt;
  struct {
    uint64_t offset, length;
  } range{begin, span};
  struct {
    uint64_t cached, dirty, writeback, evicted, recently_evicted;
  } counts{};
  if (::syscall(kCachestat, fd, &range, &counts, 0) != 0) {
    if (errno == ENOSYS || errno == EPERM) missing.store(true, std::memory_order_relaxed);
    return std::nullopt;
  }
  return nearly_all(counts.cached, (span + page_bytes() - 1) / page_bytes());
}

// Whether the system tells this process which of the file's pages it
// holds: it tells the file's owner, one who may write it and the
// privileged; the others cachestat refuses, and mincore answers them that
// every page is held, so that asking would take every file for cached.
bool told_of_cache(int fd) {
  if (::geteuid() == 0) return true;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid()) return true;
  return ::faccessat(fd, "", W_OK, AT_EMPTY_PATH | AT_EACCESS) == 0;
}

// Whether the pages of the mapping's span are resident; start page-aligned.
bool all_resident(void* start, size_t span) {
  const uint64_t page = page_bytes();
  std::vector<unsigned char> pages((span + page - 1) / page);
  if (::mincore(start, span, pages.data()) != 0) return false;
  const auto held = std::count_if(pages.begin(), pages.end(), [](unsigned char p) { return (p & 1) != 0; });
  return nearly_all(static_cast<uint64_t>(held), pages.size());
}

}  // namespace

bool pages_resident(int fd, uint64_t offset, uint64_t length) {
  if (length == 0) return true;
  const uint64_t begin = offset / page_bytes() * page_bytes();
  const size_t span = static_cast<size_t>(offset + length - begin);
  if (const auto counted = resident_by_count(fd, begin, span)) return *counted;
  if (!told_of_cache(fd)) return false;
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
  const uint64_t begin = offset / page_bytes() * page_bytes();
  if (const auto counted = resident_by_count(fd_, begin, offset + length - begin)) return *counted;
  if (!tried_) {
    tried_ = true;
    told_ = told_of_cache(fd_);
    struct stat st {};
    if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
      void* map = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_SHARED, fd_, 0);
      if (map != MAP_FAILED) {
        map_ = map;
        bytes_ = static_cast<uint64_t>(st.st_size);
      }
    }
  }
  if (!told_) return false;
  // A device, or a file that could not be mapped whole (an address-space
  // limit): one mapping per look.
  if (!map_) return pages_resident(fd_, offset, length);
  if (offset > bytes_ || length > bytes_ - offset) return false;
  return all_resident(static_cast<uint8_t*>(map_) + begin, static_cast<size_t>(offset + length - begin));
}
