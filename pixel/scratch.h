// Scratch memory of one transform call, freed on every way out.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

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

// True when [a, a + a_len) and [b, b + b_len) share a byte.
inline bool overlaps(const void* a, uint64_t a_len, const void* b, uint64_t b_len) {
  const auto pa = reinterpret_cast<uintptr_t>(a), pb = reinterpret_cast<uintptr_t>(b);
  return pa < pb + b_len && pb < pa + a_len;
}
