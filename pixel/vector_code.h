// The two builds of the unswizzles' vector code: Plain, 16-byte vectors for
// any processor, and Avx2, 32-byte vectors (two groups of bytes at once) for
// x86-64 processors that have AVX2, chosen at run time. Both give the same
// bytes; the unswizzles and the swizzles use the best one, tests run both.
#pragma once

#include <cstdint>
#include <span>

enum class VectorCode { Plain, Avx2 };

// Avx2 when this processor and the system run it, else Plain.
inline VectorCode best_vector_code() {
#if defined(__x86_64__) || defined(__i386__)
  static const VectorCode best = __builtin_cpu_supports("avx2") ? VectorCode::Avx2 : VectorCode::Plain;
  return best;
#else
  return VectorCode::Plain;
#endif
}

int unswiz_8b_using(VectorCode code, std::span<const uint8_t> src, std::span<uint8_t> dst, uint32_t width,
                    uint32_t height);
int unswiz_4b_using(VectorCode code, std::span<const uint8_t> src, std::span<uint8_t> dst, uint32_t width,
                    uint32_t height);
int swiz_8b_using(VectorCode code, std::span<const uint8_t> src, std::span<uint8_t> dst, uint32_t width,
                  uint32_t height);
int swiz_4b_using(VectorCode code, std::span<const uint8_t> src, std::span<uint8_t> dst, uint32_t width,
                  uint32_t height);
