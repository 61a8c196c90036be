// Where an image's 2048-byte blocks are read from, and the copy of them
// that libcdio reads.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "disc/iso_records.h"
#include "host/source_file.h"

// Where an image's 2048-byte blocks are read from: an ISO image file holds
// them one after another; a raw CD image holds each inside a 2352-byte
// sector, after its sync, header and (Mode 2) subheader.
class ImageBlocks {
 public:
  // bytes: of the blocks the medium holds (for a raw image, 2048 per sector).
  ImageBlocks(std::unique_ptr<SourceFile> file, uint64_t bytes, uint64_t sector_bytes, uint64_t data_at)
      : file_(std::move(file)), bytes_(bytes), sector_bytes_(sector_bytes), data_at_(data_at) {}

  // The bytes of all blocks.
  uint64_t bytes() const { return bytes_; }

  // out.size() bytes from a byte offset of the blocks; false (errno set)
  // when they do not all read.
  bool read(uint64_t at, std::span<uint8_t> out) const {
    if (at > bytes_ || out.size() > bytes_ - at) {
      errno = EIO;
      return false;
    }
    if (sector_bytes_ == iso_records::kBlock) return read_raw(at, out);
    std::vector<uint8_t> sectors;
    while (!out.empty()) {
      const uint64_t first = at / iso_records::kBlock, skip = at % iso_records::kBlock;
      const uint64_t count = std::min<uint64_t>(kRawRun, iso_records::blocks_of(skip + out.size()));
      sectors.resize(count * sector_bytes_);
      if (!read_raw(first * sector_bytes_, sectors)) return false;
      for (uint64_t i = 0; i < count && !out.empty(); ++i) {
        const uint64_t from = i == 0 ? skip : 0;
        const size_t take = static_cast<size_t>(std::min<uint64_t>(iso_records::kBlock - from, out.size()));
        std::memcpy(out.data(), sectors.data() + i * sector_bytes_ + data_at_ + from, take);
        out = out.subspan(take);
        at += take;
      }
    }
    return true;
  }

  // Whether the page cache holds the length bytes of the blocks from at; a
  // raw image never tells.
  bool in_memory(uint64_t at, uint64_t length) const {
    return sector_bytes_ == iso_records::kBlock && at <= bytes_ && length <= bytes_ - at &&
           file_->in_memory(at, length);
  }

  bool read_blocks(uint64_t block, size_t count, uint8_t* out) const {
    return block <= INT32_MAX && read(block * iso_records::kBlock, std::span(out, count * iso_records::kBlock));
  }

  // libcdio reads the image through a copy of it that holds only the blocks
  // it is given (see copy_for_libcdio), each sector that does not read left
  // zero: one bad sector then costs only what lies in it, where libcdio,
  // reading many sectors at a time, would refuse the whole image or folder.
  // Empty when no copy can be made (libcdio then reads the image itself).
  std::string path_for_libcdio() const { return make_copy() ? copy_->path() : std::string(); }
  // Puts the blocks [first, first + count) into libcdio's copy, with the
  // rest of each window of the copy they lie in. libcdio reads through a
  // stdio buffer (128 KiB, at offsets that are multiples of its size) that
  // it keeps across seeks: a block copied once libcdio had buffered its
  // part of the copy would read as the zeros that stood there before, as a
  // folder beyond the UDF structures of a bridge image did. A window is
  // copied whole before libcdio reads any of it, so whatever it buffers is
  // final.
  void copy_for_libcdio(uint64_t first, uint64_t count) const {
    if (count == 0 || !make_copy()) return;
    const uint64_t from = first * sector_bytes_ / kCopyWindow;
    const uint64_t to = ((first + count) * sector_bytes_ + kCopyWindow - 1) / kCopyWindow;
    for (uint64_t window = from; window < to; ++window)
      if (copied_windows_.insert(window).second) copy_window(window);
  }

 private:
  // Raw sectors read at a time: over 1 MiB, as a drive streams best in
  // long requests.
  static constexpr uint64_t kRawRun = 512;
  // A power of two above any stdio buffer libcdio may read through.
  static constexpr uint64_t kCopyWindow = 1 << 20;

  // The sectors of the copy's window: read at once, or where that fails
  // one by one, a sector that does not read left zero.
  void copy_window(uint64_t window) const {
    const uint64_t sectors = bytes_ / iso_records::kBlock;
    const uint64_t first = window * kCopyWindow / sector_bytes_;
    const uint64_t end = std::min(sectors, ((window + 1) * kCopyWindow + sector_bytes_ - 1) / sector_bytes_);
    if (first >= end) return;
    std::vector<uint8_t> run((end - first) * sector_bytes_);
    if (file_->read_fully(first * sector_bytes_, run) == static_cast<int64_t>(run.size())) {
      copy_->write_at(first * sector_bytes_, run);
      return;
    }
    const std::span<uint8_t> sector(run.data(), sector_bytes_);
    for (uint64_t s = first; s < end; ++s)
      if (file_->read_fully(s * sector_bytes_, sector) == static_cast<int64_t>(sector.size()))
        copy_->write_at(s * sector_bytes_, sector);
  }

  // The copy, as long as the image, every byte zero until copied.
  bool make_copy() const {
    if (!copy_ && !copy_tried_) {
      copy_tried_ = true;
      copy_ = ScratchCopy::make(sector_bytes_ == iso_records::kBlock ? bytes_
                                                                     : bytes_ / iso_records::kBlock * sector_bytes_);
    }
    return copy_ != nullptr;
  }

  bool read_raw(uint64_t at, std::span<uint8_t> out) const {
    const int64_t got = file_->read_fully(at, out);
    if (got >= 0 && static_cast<size_t>(got) < out.size()) errno = EIO;  // the file shrank
    return got == static_cast<int64_t>(out.size());
  }

  std::unique_ptr<SourceFile> file_;
  uint64_t bytes_;
  uint64_t sector_bytes_;
  uint64_t data_at_;
  mutable std::unique_ptr<ScratchCopy> copy_;
  mutable bool copy_tried_ = false;
  mutable std::set<uint64_t> copied_windows_;
};
