// A patched copy of a file: the source is copied into a temporary file
// beside the target (sharing the source's blocks where the file system
// allows), changed bytes are written in place, and commit() renames it over
// the target. A copy that is not committed is removed; the source is only
// read.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "host/host.h"

// The bytes of a file being patched: read as they now are, written over.
class PatchedBytes : public FirstFailure {
 public:
  virtual ~PatchedBytes() = default;
  virtual bool read_at(uint64_t offset, std::span<uint8_t> out) = 0;
  virtual bool write_at(uint64_t offset, std::span<const uint8_t> bytes) = 0;
};

class PatchedCopy : public PatchedBytes {
 public:
  virtual bool commit() = 0;
};

// Null, with the system's reason in why, when the copy cannot be made.
std::unique_ptr<PatchedCopy> host_patched_copy(const std::string& source, const std::string& target, std::string& why);

// True when the two paths name the same file (or folder) of the system.
bool host_same_file(const std::string& a, const std::string& b);
