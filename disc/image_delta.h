// The way back as a delta instead of a patched copy: the changed bytes of
// the file that holds an image's blocks are kept in memory over the file
// until their window is written, and written as a VCDIFF delta from it,
// window by window in the file's order, which reads the file once more for
// the bytes the delta's checksums cover. Nothing of the image is copied.
#pragma once

#include <algorithm>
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
  // Writes the delta's header and every window that ends at or before `end`
  // not written yet, and forgets their changes: the bytes before the last
  // window written can change no more. False with the reason in failure()
  // (a failure of out is out's own).
  bool write_until(OutputFile& out, uint64_t end);
  // Forgets the changes of the windows that end at or before `end`, as if
  // they were written (once the delta can no longer be written).
  void drop_until(uint64_t end);
  // Writes the rest of the delta to out and closes it (not committed), the
  // delta's whole length in written; false as write_until.
  bool write_to(OutputFile& out, uint64_t& written);

 private:
  static constexpr uint64_t kPage = 4096;
  ImageDelta(std::unique_ptr<SourceFile> file, uint64_t size) : file_(std::move(file)), size_(size) {}
  bool read_source(uint64_t offset, std::span<uint8_t> out);
  std::vector<uint8_t>* page(uint64_t number);
  // The length of the window at `at`, and whether it ends at or before end.
  uint64_t window_at(uint64_t at) const { return std::min<uint64_t>(kWindowBytes, size_ - at); }
  bool window_ends_by(uint64_t end) const { return done_ < size_ && done_ + window_at(done_) <= end; }
  void forget_window();

  std::unique_ptr<SourceFile> file_;
  uint64_t size_;
  std::map<uint64_t, std::vector<uint8_t>> pages_;  // each page written, as it now is, by its number
  static const uint64_t kWindowBytes;
  uint64_t done_ = 0;  // the windows before are written (or dropped)
  uint64_t written_ = 0;
  bool header_written_ = false;
};
