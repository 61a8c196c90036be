// Linux: how many descriptors and how much memory a batch may take.
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

#include "host/host.h"

size_t host_descriptor_budget() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  // The soft limit is raised as far as the hard one allows (within reason):
  // each picture waiting for its turn holds one descriptor.
  constexpr rlim_t kWanted = 65536;
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < kWanted) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max == RLIM_INFINITY ? kWanted : std::min(kWanted, limit.rlim_max);
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  const rlim_t usable = limit.rlim_cur == RLIM_INFINITY ? kWanted : limit.rlim_cur;
  // Kept for the standard streams, the disc, its folders and the libraries.
  constexpr rlim_t kKept = 64;
  return usable > kKept ? static_cast<size_t>(usable - kKept) : 0;
}

uint64_t host_memory_budget() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page = ::sysconf(_SC_PAGESIZE);
  uint64_t budget = pages > 0 && page > 0 ? uint64_t(pages) * uint64_t(page) / 4 : uint64_t{1} << 30;
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    budget = std::min<uint64_t>(budget, limit.rlim_cur / 4);
  return budget;
}

void host_before_threads() {
  rlimit limit{};
  // Each thread's own heap reserves 64 MiB of address space: under a limit
  // of it, eight of them would leave too little for the pictures.
  if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) ::mallopt(M_ARENA_MAX, 1);
}
