// The two builds of the unswizzles' vector code: Plain, 16-byte vectors for
// any processor, and Avx2, 32-byte vectors (two groups of bytes at once) for
// x86-64 processors that have AVX2, chosen at run time. Both give the same
// bytes; the unswizzles and the swizzles use the best one, tests run both.
#pragma once

#include <cstdint>
#include <span>

// The C library's header is written in C (_Bool), which GCC also takes in
// C++ and clang does not.
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GLIBC__) && !defined(__clang__) && \
    __has_include(<sys/platform/x86.h>)
#include <sys/platform/x86.h>
#define SKYRUNE_CPU_FEATURES_OF_THE_C_LIBRARY 1
#endif

enum class VectorCode { Plain, Avx2 };

// Avx2 when this processor and the system run it, else Plain. Where the C
// library tells what it found at the program's start, it is asked: the
// compiler's own check asks the processor a dozen questions more, each a
// trap of several microseconds in a virtual machine.
inline VectorCode best_vector_code() {
#if defined(SKYRUNE_CPU_FEATURES_OF_THE_C_LIBRARY)
  static const VectorCode best = CPU_FEATURE_ACTIVE(AVX2) ? VectorCode::Avx2 : VectorCode::Plain;
  return best;
#elif defined(__x86_64__) || defined(__i386__)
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
