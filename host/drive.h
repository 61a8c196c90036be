// Linux: the two kinds of drive behind the host layer's drive value, a folder
// and an ISO 9660 image, and the descriptor-backed file both hand out.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"

class Drive {
 public:
  virtual ~Drive() = default;
  // The entries of the folder at the components below the drive's root that
  // match the pattern, unsorted; false when the folder cannot be read.
  virtual bool find(const std::vector<std::string>& folder, std::string_view pattern,
                    std::vector<DirMatch>& matches) const = 0;
  // The file at the components; null for nothing or a folder.
  virtual std::unique_ptr<HostFile> open(const std::vector<std::string>& file) const = 0;
};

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
