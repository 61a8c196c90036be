// The way back as a delta instead of a patched copy: the changed bytes of
// the file that holds an image's blocks are kept in memory over the file,
// and written as a VCDIFF delta from it, which reads the file once more,
// window by window, for the bytes the delta's checksums cover. Nothing of
// the image is copied.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/patched_copy.h"
#include "host/source_file.h"

class ImageDelta : public PatchedBytes {
 public:
  // Null, with the reason in why, when the file cannot be read.
  static std::unique_ptr<ImageDelta> open(const std::string& path, std::string& why);

  bool read_at(uint64_t offset, std::span<uint8_t> out) override;
  bool write_at(uint64_t offset, std::span<const uint8_t> bytes) override;

  uint64_t size() const { return size_; }
  // Writes the delta to out and closes it (not committed), its length in
  // written; false with the reason in failure() (a failure of out is out's
  // own).
  bool write_to(OutputFile& out, uint64_t& written);

 private:
  static constexpr uint64_t kPage = 4096;
  ImageDelta(std::unique_ptr<SourceFile> file, uint64_t size) : file_(std::move(file)), size_(size) {}
  bool read_source(uint64_t offset, std::span<uint8_t> out);
  std::vector<uint8_t>* page(uint64_t number);

  std::unique_ptr<SourceFile> file_;
  uint64_t size_;
  std::map<uint64_t, std::vector<uint8_t>> pages_;  // each page written, as it now is, by its number
};
