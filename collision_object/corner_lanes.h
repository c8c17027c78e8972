#pragma once
// A triangle's three corners, nine floats in a row, as three SSE vectors of x, y, z (the fourth
// lane holds a neighbouring float and is not to be read). Nothing past the ninth float is
// read: the third corner is loaded one float early and shifted down.

#if defined(__x86_64__)
#include <immintrin.h>

struct CornerLanes {
  __m128 a, b, c;
};

inline CornerLanes LoadCornerLanes(const float* nine) {
  const __m128 early = _mm_loadu_ps(nine + 5);
  return {_mm_loadu_ps(nine), _mm_loadu_ps(nine + 3),
          _mm_shuffle_ps(early, early, _MM_SHUFFLE(3, 3, 2, 1))};
}
#endif
