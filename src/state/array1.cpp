/*
 * Holds the fault routine that every Arr1, Arr2 and Arr3 index check calls.
 */
#include "state/array1.h"

#include <cstdio>
#include <cstdlib>

namespace kelvor {

void array_index_fault(const char* what, long index, long bound) {
    std::fprintf(stderr, "kelvor: internal error: %s index %ld outside 1..%ld\n", what, index, bound);
    // Aborting here keeps the noreturn promise, so callers never see a bad index.
    std::abort();
}

}  // namespace kelvor
