// Byte vectors of the compiler's vector extension (GCC and Clang) for the
// unswizzles and the swizzles, which are written with the byte interleaves,
// lane shuffles and masks below. With 16-byte vectors one plain source
// compiles to vector code on every processor (SSE2 on any x86-64, NEON on
// ARM). The 32-byte versions work lane by lane, each 16-byte lane holding one
// more group, so that the same kernels run twice as wide; they are inlined
// into functions built for AVX2 only (see VectorCode) and never called across
// files, so the ABI of 32-byte vectors without AVX, which the compilers warn
// about, never matters (vectors are passed by reference to keep GCC's note
// about it quiet).
#pragma once

#include <cstdint>
#include <cstring>

#pragma GCC diagnostic ignored "-Wpsabi"

#if defined(__x86_64__) || defined(__i386__)
#define SKYRUNE_AVX2_CODE 1
#define SKYRUNE_AVX2 [[gnu::target("avx2")]]
#else
#define SKYRUNE_AVX2_CODE 0
#endif

// Every helper and kernel goes inline into the function of its build.
#define SKYRUNE_INLINE [[gnu::always_inline]] inline

using Bytes16 = uint8_t __attribute__((vector_size(16)));
using Bytes32 = uint8_t __attribute__((vector_size(32)));
using Lanes8x16 = uint16_t __attribute__((vector_size(16)));   // 16-bit lanes, for shuffles and
using Lanes16x16 = uint16_t __attribute__((vector_size(32)));  // shifts that exist only for them

template <class V>
SKYRUNE_INLINE V load(const uint8_t* at) {
  V v;
  std::memcpy(&v, at, sizeof v);
  return v;
}

template <class V>
SKYRUNE_INLINE void store(uint8_t* at, const V& v) {
  std::memcpy(at, &v, sizeof v);
}

SKYRUNE_INLINE Bytes32 joined(const Bytes16& low, const Bytes16& high) {
  return __builtin_shufflevector(low, high, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                                 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
}

// a0 b0 a1 b1 ... a7 b7 (in each lane)
SKYRUNE_INLINE Bytes16 zip_low(const Bytes16& a, const Bytes16& b) {
  return __builtin_shufflevector(a, b, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
}
SKYRUNE_INLINE Bytes32 zip_low(const Bytes32& a, const Bytes32& b) {
  return __builtin_shufflevector(a, b, 0, 32, 1, 33, 2, 34, 3, 35, 4, 36, 5, 37, 6, 38, 7, 39, 16, 48, 17, 49, 18, 50,
                                 19, 51, 20, 52, 21, 53, 22, 54, 23, 55);
}

// a8 b8 a9 b9 ... a15 b15 (in each lane)
SKYRUNE_INLINE Bytes16 zip_high(const Bytes16& a, const Bytes16& b) {
  return __builtin_shufflevector(a, b, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
}
SKYRUNE_INLINE Bytes32 zip_high(const Bytes32& a, const Bytes32& b) {
  return __builtin_shufflevector(a, b, 8, 40, 9, 41, 10, 42, 11, 43, 12, 44, 13, 45, 14, 46, 15, 47, 24, 56, 25, 57, 26,
                                 58, 27, 59, 28, 60, 29, 61, 30, 62, 31, 63);
}

// Bytes 0-7 of a, then bytes 0-7 of b (in each lane).
SKYRUNE_INLINE Bytes16 low_halves(const Bytes16& a, const Bytes16& b) {
  return __builtin_shufflevector(a, b, 0, 1, 2, 3, 4, 5, 6, 7, 16, 17, 18, 19, 20, 21, 22, 23);
}
SKYRUNE_INLINE Bytes32 low_halves(const Bytes32& a, const Bytes32& b) {
  return __builtin_shufflevector(a, b, 0, 1, 2, 3, 4, 5, 6, 7, 32, 33, 34, 35, 36, 37, 38, 39, 16, 17, 18, 19, 20, 21,
                                 22, 23, 48, 49, 50, 51, 52, 53, 54, 55);
}

// Bytes 12-15, 8-11 of a, then bytes 12-15, 8-11 of b (in each lane).
SKYRUNE_INLINE Bytes16 high_halves_swapped(const Bytes16& a, const Bytes16& b) {
  return __builtin_shufflevector(a, b, 12, 13, 14, 15, 8, 9, 10, 11, 28, 29, 30, 31, 24, 25, 26, 27);
}
SKYRUNE_INLINE Bytes32 high_halves_swapped(const Bytes32& a, const Bytes32& b) {
  return __builtin_shufflevector(a, b, 12, 13, 14, 15, 8, 9, 10, 11, 44, 45, 46, 47, 40, 41, 42, 43, 28, 29, 30, 31, 24,
                                 25, 26, 27, 60, 61, 62, 63, 56, 57, 58, 59);
}

// Each 4-byte quarter with its two 2-byte halves swapped.
SKYRUNE_INLINE Bytes16 swap_halves_of_quarters(const Bytes16& v) {
  const auto lanes = reinterpret_cast<Lanes8x16>(v);
  return reinterpret_cast<Bytes16>(__builtin_shufflevector(lanes, lanes, 1, 0, 3, 2, 5, 4, 7, 6));
}
SKYRUNE_INLINE Bytes32 swap_halves_of_quarters(const Bytes32& v) {
  const auto lanes = reinterpret_cast<Lanes16x16>(v);
  return reinterpret_cast<Bytes32>(
      __builtin_shufflevector(lanes, lanes, 1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14));
}

// Each byte's low nibble moved to its high nibble.
SKYRUNE_INLINE Bytes16 low_nibbles_up(const Bytes16& v) {
  return reinterpret_cast<Bytes16>(reinterpret_cast<Lanes8x16>(v) << 4) & 0xF0;
}
SKYRUNE_INLINE Bytes32 low_nibbles_up(const Bytes32& v) {
  return reinterpret_cast<Bytes32>(reinterpret_cast<Lanes16x16>(v) << 4) & 0xF0;
}

// The two 16-byte lanes of a 32-byte vector.
SKYRUNE_INLINE Bytes16 low_lane(const Bytes32& v) {
  return __builtin_shufflevector(v, v, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
}
SKYRUNE_INLINE Bytes16 high_lane(const Bytes32& v) {
  return __builtin_shufflevector(v, v, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
}

// Each byte's high nibble moved to its low nibble.
SKYRUNE_INLINE Bytes16 high_nibbles_down(const Bytes16& v) {
  return reinterpret_cast<Bytes16>(reinterpret_cast<Lanes8x16>(v) >> 4) & 0x0F;
}
SKYRUNE_INLINE Bytes32 high_nibbles_down(const Bytes32& v) {
  return reinterpret_cast<Bytes32>(reinterpret_cast<Lanes16x16>(v) >> 4) & 0x0F;
}
