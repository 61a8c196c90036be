// Windows: how many files and how much memory a batch may take.
#include <windows.h>

#include "host/host.h"

// Handles are limited only by memory; this keeps the files waiting for their
// turn to a sensible number.
size_t host_descriptor_budget() { return 16384; }

uint64_t host_memory_budget() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) return uint64_t{1} << 30;
  return status.ullTotalPhys / 4;
}

void host_before_threads() {}
