// Changed bytes of an image's files put into the patched bytes of the file
// that holds its blocks (a patched copy, or the changes a delta is made of). In a CD dump each changed sector must be a
// data sector of the image's mode, and it gets its error codes anew.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "disc/image_layout.h"
#include "host/patched_copy.h"

class ImagePatch {
 public:
  // shown: the copy's name in messages.
  ImagePatch(const ImageLayout& layout, PatchedBytes& copy, std::string shown)
      : layout_(layout), copy_(copy), shown_(std::move(shown)) {}

  // The bytes at a byte offset of the image's blocks (block * 2048 + offset
  // within). Empty on success, else the reason.
  std::string put(uint64_t at, std::span<const uint8_t> bytes);
  // Writes the changed raw sectors with their codes; empty or the reason.
  std::string finish();

 private:
  std::string put_raw(uint64_t at, std::span<const uint8_t> bytes);

  const ImageLayout& layout_;
  PatchedBytes& copy_;
  std::string shown_;
  std::map<uint64_t, std::vector<uint8_t>> sectors_;  // each changed raw sector, by its number
};
