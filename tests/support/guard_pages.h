// Whole pages of memory whose access can be taken away, so that a test can
// put bytes right against a page that faults when touched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

inline size_t page_bytes() {
#ifdef _WIN32
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwPageSize;
#else
  return static_cast<size_t>(::sysconf(_SC_PAGESIZE));
#endif
}

// Readable and writable pages (bytes: a multiple of page_bytes()).
inline uint8_t* map_pages(size_t bytes) {
#ifdef _WIN32
  void* p = VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (!p) throw std::runtime_error("VirtualAlloc failed");
#else
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::runtime_error("mmap failed");
#endif
  return static_cast<uint8_t*>(p);
}

// Every read or write of these pages faults from now on.
inline void forbid_pages(uint8_t* at, size_t bytes) {
#ifdef _WIN32
  DWORD old = 0;
  VirtualProtect(at, bytes, PAGE_NOACCESS, &old);
#else
  ::mprotect(at, bytes, PROT_NONE);
#endif
}

inline void unmap_pages(uint8_t* base, size_t bytes) {
#ifdef _WIN32
  (void)bytes;
  VirtualFree(base, 0, MEM_RELEASE);
#else
  ::munmap(base, bytes);
#endif
}

// std::vector<uint8_t> that sit right against an inaccessible page, after them or before
// them: a read or write one byte outside faults.
class Fenced {
 public:
  Fenced(size_t n, bool fence_after) : n_(n) {
    page_ = page_bytes();
    span_ = (n + page_ - 1) / page_ * page_;
    base_ = map_pages(span_ + 2 * page_);
    forbid_pages(base_, page_);
    forbid_pages(base_ + page_ + span_, page_);
    data_ = fence_after ? base_ + page_ + span_ - n : base_ + page_;
  }
  ~Fenced() { unmap_pages(base_, span_ + 2 * page_); }
  Fenced(const Fenced&) = delete;
  Fenced& operator=(const Fenced&) = delete;

  uint8_t* data() { return data_; }
  std::span<uint8_t> span() { return {data_, n_}; }
  uint8_t& operator[](size_t i) { return data_[i]; }
  void fill(uint8_t v) { std::memset(data_, v, n_); }
  void assign(const std::vector<uint8_t>& b) {
    if (n_ != 0) std::memcpy(data_, b.data(), n_);
  }
  std::vector<uint8_t> bytes() const { return std::vector<uint8_t>(data_, data_ + n_); }

 private:
  size_t n_, page_ = 0, span_ = 0;
  uint8_t* base_ = nullptr;
  uint8_t* data_ = nullptr;
};
