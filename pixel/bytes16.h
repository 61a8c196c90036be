// Sixteen bytes as one value of the compiler's vector extension (GCC and
// Clang). The unswizzles are written with the byte interleaves and masks
// below, which every vector unit has (SSE2 on any x86-64, NEON on ARM), so
// one plain source compiles to vector code everywhere, with no
// processor-specific path.
#pragma once

#include <cstdint>
#include <cstring>

using Bytes16 = uint8_t __attribute__((vector_size(16)));

inline Bytes16 load16(const uint8_t* at) {
  Bytes16 v;
  std::memcpy(&v, at, sizeof v);
  return v;
}

inline void store16(uint8_t* at, Bytes16 v) { std::memcpy(at, &v, sizeof v); }

// a0 b0 a1 b1 ... a7 b7
inline Bytes16 zip_low(Bytes16 a, Bytes16 b) {
  return __builtin_shufflevector(a, b, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
}

// a8 b8 a9 b9 ... a15 b15
inline Bytes16 zip_high(Bytes16 a, Bytes16 b) {
  return __builtin_shufflevector(a, b, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
}
