// Stable index sort of real keys, and reordering of arrays by such an index.
// Arrays are passed as pointers to their first element, so a caller may hand
// over a column or any part of a larger array; element 1 is ptr[0].
#pragma once

#include <cstdint>

namespace kelvor {

// INDX(1..N) := positions 1..N of KEY in ascending key order, equal keys in
// the order in which they stand; INDX(N+1..NDIM) := 0.  With IZERO other than
// 1, keys of magnitude at most 1.0E-8 do not take part; keys that do not take
// part (also keys that are not numbers or not below 1.0E30) come after all
// others, in their original order, so INDX(1..N) is always a permutation.
void SET_SORT(const float* KEY, int32_t N, int32_t NDIM, int32_t* INDX, int32_t IZERO);

// A(1..N) := A(INDX(1..N)), or with IDIR = -1 the same read backwards;
// A(N+1..NDIM) := 0.  An index outside 1..NDIM yields 0.
void DO_SORT(float* A, int32_t N, int32_t NDIM, const int32_t* INDX, int32_t IDIR);

}  // namespace kelvor
