// Scratch memory of one transform call, freed on every way out.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "report/report.h"

using Scratch = std::unique_ptr<uint8_t[]>;

// Null when the memory is not available; zeroed on request.
inline Scratch make_scratch(uint64_t bytes, bool zeroed) {
  if (bytes > SIZE_MAX) return nullptr;
  Scratch s(new (std::nothrow) uint8_t[static_cast<size_t>(bytes)]);
  if (s && zeroed) std::memset(s.get(), 0, static_cast<size_t>(bytes));
  return s;
}

// Copies len bytes from from[src_at] to to[dst_at], leaving out every byte
// whose read or write would fall outside src_size or dst_size.
inline void copy_clipped(const uint8_t* from, uint64_t src_at, uint64_t src_size, uint8_t* to, uint64_t dst_at,
                         uint64_t dst_size, uint64_t len) {
  if (src_at + len <= src_size && dst_at + len <= dst_size) {
    std::memcpy(to + dst_at, from + src_at, len);
    return;
  }
  for (uint64_t t = 0; t < len; ++t)
    if (src_at + t < src_size && dst_at + t < dst_size) to[dst_at + t] = from[src_at + t];
}

// Scratch for a copy of `bytes` bytes of src, placed at the same offset from a
// 64-byte boundary as src: some memcpy implementations crawl when the
// destination runs a few bytes ahead of the source modulo the page size.
struct SourceCopy {
  Scratch memory;
  uint8_t* at = nullptr;  // null when the memory is not available
};

inline SourceCopy make_source_copy(const uint8_t* src, uint64_t bytes) {
  SourceCopy copy{make_scratch(bytes + 64, false)};
  if (copy.memory) {
    const auto gap = (reinterpret_cast<uintptr_t>(src) - reinterpret_cast<uintptr_t>(copy.memory.get())) & 63;
    copy.at = copy.memory.get() + gap;
  }
  return copy;
}

// Runs transform(k, from, to) for the `bands` bands of `band` bytes of a
// transform whose destination band k depends on source band k alone. src and
// dst may overlap: the bands run forward when dst lies before src and
// backward otherwise, so that the writes of band k can only reach source
// bands already done, or band k itself when the two lie less than a band
// apart; then each band is copied aside before it is transformed. -503 when
// that copy has no memory, else 0.
template <class Transform>
int by_bands(const uint8_t* src, uint8_t* dst, uint64_t band, uint64_t bands, Transform transform) {
  const auto s = reinterpret_cast<uintptr_t>(src), d = reinterpret_cast<uintptr_t>(dst);
  const bool forward = d <= s;
  SourceCopy aside;
  if ((forward ? s - d : d - s) < band) {
    aside = make_source_copy(src, band);
    if (!aside.at) return kNoMemory;
  }
  for (uint64_t i = 0; i < bands; ++i) {
    const uint64_t k = forward ? i : bands - 1 - i;
    const uint8_t* from = src + k * band;
    if (aside.at) from = static_cast<const uint8_t*>(std::memcpy(aside.at, from, band));
    transform(k, from, dst + k * band);
  }
  return kOk;
}

// True when [a, a + a_len) and [b, b + b_len) share a byte.
inline bool overlaps(const void* a, uint64_t a_len, const void* b, uint64_t b_len) {
  const auto pa = reinterpret_cast<uintptr_t>(a), pb = reinterpret_cast<uintptr_t>(b);
  return pa < pb + b_len && pb < pa + a_len;
}
