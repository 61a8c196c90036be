#include "disc/image_delta.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "disc/vcdiff.h"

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
  errno = 0;
  if (file_->read_fully(offset, out) == static_cast<int64_t>(out.size())) return true;
  fail(errno ? std::strerror(errno) : "the file became shorter");
  return false;
}

std::vector<uint8_t>* ImageDelta::page(uint64_t number) {
  auto [it, fresh] = pages_.try_emplace(number);
  if (fresh) {
    it->second.resize(static_cast<size_t>(std::min(kPage, size_ - number * kPage)));
    if (!read_source(number * kPage, it->second)) {
      pages_.erase(it);
      return nullptr;
    }
  }
  return &it->second;
}

bool ImageDelta::read_at(uint64_t offset, std::span<uint8_t> out) {
  if (!read_source(offset, out)) return false;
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

bool ImageDelta::write_to(OutputFile& out, uint64_t& written) {
  std::vector<uint8_t> bytes = vcdiff::header(), source, target;
  written = 0;
  for (uint64_t at = 0; at < size_; at += vcdiff::kWindow) {
    const size_t length = static_cast<size_t>(std::min<uint64_t>(vcdiff::kWindow, size_ - at));
    source.resize(length);
    if (!read_source(at, source)) return false;
    target = source;
    for (auto it = pages_.lower_bound(at / kPage); it != pages_.end() && it->first * kPage < at + length; ++it)
      std::copy(it->second.begin(), it->second.end(),
                target.begin() + static_cast<std::ptrdiff_t>(it->first * kPage - at));
    vcdiff::append_window(at, source, target, bytes);
    if (!out.write(bytes)) return false;
    written += bytes.size();
    bytes.clear();
  }
  if (!out.write(bytes)) return false;
  written += bytes.size();
  return out.close();
}
