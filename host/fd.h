// Linux: descriptors owned by their holder, and positioned reads that go on
// until every byte is there.
#pragma once

#include <cstdint>
#include <span>

// An open descriptor, closed with its owner.
class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  ~UniqueFd();
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  UniqueFd& operator=(UniqueFd&&) = delete;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Reads exactly out.size() bytes at offset unless the end comes first;
// bytes read or -1 (errno kept).
int64_t pread_fully(int fd, uint64_t offset, std::span<uint8_t> out);

// Whether the pages of the length bytes at offset are in the system's page
// cache, so that reading them asks next to nothing of the device: all of
// them but for one in 16 at most, as a system short of memory lets go of
// single pages of the files it holds. Looks without
// reading, so no read-ahead starts: by the system's count of the cached
// pages (Linux 6.5), else by mincore on a mapping that is never touched.
// False where the system does not tell this process (a file of another
// user that it may not write, as on a disc mounted by root).
bool pages_resident(int fd, uint64_t offset, uint64_t length);

// The same for many ranges of one large file (an image): where the system
// cannot count, the file is mapped once, never touched, so that each look
// costs no mapping of its own.
class ResidentPages {
 public:
  explicit ResidentPages(int fd) : fd_(fd) {}
  ~ResidentPages();
  ResidentPages(const ResidentPages&) = delete;
  ResidentPages& operator=(const ResidentPages&) = delete;
  // Not to be called from two threads at once.
  bool resident(uint64_t offset, uint64_t length);

 private:
  int fd_;
  bool tried_ = false, told_ = false;
  void* map_ = nullptr;
  uint64_t bytes_ = 0;
};
