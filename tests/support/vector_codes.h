// The builds of the unswizzles' vector code that this processor runs, for
// tests that compare each of them.
#pragma once

#include <cstdio>
#include <vector>

#include "pixel/vector_code.h"

// The plain build always, the AVX2 one where the processor has it.
inline std::vector<VectorCode> vector_codes() {
  if (best_vector_code() == VectorCode::Avx2) return {VectorCode::Plain, VectorCode::Avx2};
  std::printf("note: this processor has no AVX2; only the plain vector code is compared\n");
  return {VectorCode::Plain};
}

inline const char* name_of(VectorCode code) { return code == VectorCode::Avx2 ? "AVX2" : "plain"; }
