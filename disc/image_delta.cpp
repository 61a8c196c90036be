/*
 * Holds changed bytes as 4096-byte pages over an unmodified source file and turns them into a
 * VCDIFF delta one window at a time. write_at fills the pages, and read_at lays them over the
 * file's bytes. write_until and drop_until move done_ forward window by window and let go of pages
 * behind it, so changes must arrive before their window is passed; write_to then finishes the
 * delta.
 */
#include "disc/image_delta.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "disc/vcdiff.h"

// write_until copies whole pages into one window's buffer and forget_window erases whole pages: a
// page across two windows would overrun the first and lose changes of the second.
static_assert(vcdiff::kWindow % 4096 == 0, "a page lies inside one window");

std::unique_ptr<ImageDelta> ImageDelta::open(const std::string& path, std::string& why) {
  auto file = SourceFile::open(path);
  const auto size = file ? file->bytes() : std::nullopt;
  if (!size) {
    why = file ? "it is not a regular file" : std::strerror(errno);
    return nullptr;
  }
  return std::unique_ptr<ImageDelta>(new ImageDelta(std::move(file), *size));
}

bool ImageDelta::read_source(uint64_t offset, std::span<uint8_t> out) {
  if (offset > size_ || out.size() > size_ - offset) {
    fail("the bytes lie past the end of the file");
    return false;
  }
  // Cleared first, so that a short read without an error is told from a failed one.
  errno = 0;
  if (file_->read_fully(offset, out) == static_cast<int64_t>(out.size())) return true;
  fail(errno ? std::strerror(errno) : "the file became shorter");
  return false;
}

std::vector<uint8_t>* ImageDelta::page(uint64_t number) {
  auto [it, fresh] = pages_.try_emplace(number);
  if (fresh) {
    // The last page ends with the file: of 10000 bytes, page 2 holds the last 1808.
    it->second.resize(static_cast<size_t>(std::min(kPage, size_ - number * kPage)));
    if (!read_source(number * kPage, it->second)) {
      // An entry left behind would pass for a loaded page and give zeros as the file's bytes.
      pages_.erase(it);
      return nullptr;
    }
  }
  return &it->second;
}

bool ImageDelta::read_at(uint64_t offset, std::span<uint8_t> out) {
  if (!read_source(offset, out)) return false;
  // Starts at the page that holds offset. For 4000 bytes from 5000, page 1 gives its bytes from
  // 904 on (3192 of them) and page 2 its first 808.
  for (auto it = pages_.lower_bound(offset / kPage); it != pages_.end() && it->first * kPage < offset + out.size();
       ++it) {
    const uint64_t begin = std::max(offset, it->first * kPage),
                   end = std::min(offset + out.size(), it->first * kPage + it->second.size());
    std::copy(it->second.begin() + static_cast<std::ptrdiff_t>(begin - it->first * kPage),
              it->second.begin() + static_cast<std::ptrdiff_t>(end - it->first * kPage),
              out.begin() + static_cast<std::ptrdiff_t>(begin - offset));
  }
  return true;
}

bool ImageDelta::write_at(uint64_t offset, std::span<const uint8_t> bytes) {
  if (offset > size_ || bytes.size() > size_ - offset) {
    fail("the bytes lie past the end of the file");
    return false;
  }
  if (offset < done_) {
    fail("the bytes lie in a window already written");
    return false;
  }
  while (!bytes.empty()) {
    std::vector<uint8_t>* p = page(offset / kPage);
    if (!p) return false;
    const size_t within = static_cast<size_t>(offset % kPage), take = std::min(bytes.size(), p->size() - within);
    std::copy_n(bytes.begin(), take, p->begin() + static_cast<std::ptrdiff_t>(within));
    bytes = bytes.subspan(take);
    offset += take;
  }
  return true;
}

const uint64_t ImageDelta::kWindowBytes = vcdiff::kWindow;

void ImageDelta::forget_window() {
  const uint64_t end = done_ + window_at(done_);
  pages_.erase(pages_.begin(), pages_.lower_bound(end / kPage));
  done_ = end;
}

bool ImageDelta::write_until(OutputFile& out, uint64_t end) {
  std::vector<uint8_t> bytes, source, target;
  if (!header_written_) bytes = vcdiff::header();
  while (window_ends_by(end)) {
    const size_t length = static_cast<size_t>(window_at(done_));
    source.resize(length);
    if (!read_source(done_, source)) return false;
    // A window without changes is its source: no copy of it is made.
    const auto first = pages_.lower_bound(done_ / kPage);
    const bool changed = first != pages_.end() && first->first * kPage < done_ + length;
    if (changed) target = source;
    for (auto it = first; it != pages_.end() && it->first * kPage < done_ + length; ++it)
      std::copy(it->second.begin(), it->second.end(),
                target.begin() + static_cast<std::ptrdiff_t>(it->first * kPage - done_));
    vcdiff::append_window(done_, source, changed ? target : source, bytes);
    if (!out.write(bytes)) return false;
    header_written_ = true;
    written_ += bytes.size();
    bytes.clear();
    // Only after the write succeeded: until then the pages are the sole record of the changes.
    forget_window();
  }
  // Bytes are left only when the header was still due and no window ended by end, as for an empty
  // file: the header then goes out alone.
  if (!bytes.empty()) {
    if (!out.write(bytes)) return false;
    header_written_ = true;
    written_ += bytes.size();
  }
  return true;
}

void ImageDelta::drop_until(uint64_t end) {
  while (window_ends_by(end)) forget_window();
}

bool ImageDelta::write_to(OutputFile& out, uint64_t& written) {
  if (!write_until(out, size_)) return false;
  written = written_;
  return out.close();
}
