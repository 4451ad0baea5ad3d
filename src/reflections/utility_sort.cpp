#include "reflections/utility_sort.h"

#include <cmath>
#include <vector>

namespace kelvor {

namespace {

int32_t clamp_count(int32_t n, int32_t ndim) {
    if (n < 0) return 0;
    return n > ndim ? ndim : n;
}

}  // namespace

void SET_SORT(const float* KEY, int32_t N, int32_t NDIM, int32_t* INDX, int32_t IZERO) {
    if (NDIM <= 0) return;
    const int32_t n = clamp_count(N, NDIM);
    std::vector<float> key(KEY, KEY + NDIM);
    std::vector<char> used(static_cast<size_t>(NDIM), 0);
    for (int32_t i = 0; i < NDIM; ++i) INDX[i] = 0;

    int32_t placed = 0;
    for (int32_t i = 1; i <= n; ++i) {
        float smallest = 1.0E30f;
        int32_t found = 0;
        for (int32_t j = 1; j <= n; ++j) {
            if (used[j - 1]) continue;
            const float k = key[j - 1];
            const bool takes_part = IZERO == 1 || std::fabs(k) > 1.0E-8f;
            if (takes_part && k < smallest) {  // strictly smaller: keeps the sort stable
                smallest = k;
                found = j;
            }
        }
        if (found == 0) break;  // the rest never take part
        INDX[i - 1] = found;
        used[found - 1] = 1;
        placed = i;
    }
    // Keys that never took part go last, in their original order, so that
    // every caller gets a full permutation of 1..N.
    for (int32_t j = 1; j <= n && placed < n; ++j) {
        if (!used[j - 1]) {
            INDX[placed++] = j;
            used[j - 1] = 1;
        }
    }
}

void DO_SORT(float* A, int32_t N, int32_t NDIM, const int32_t* INDX, int32_t IDIR) {
    if (NDIM <= 0) return;
    const int32_t n = clamp_count(N, NDIM);
    std::vector<float> work(static_cast<size_t>(NDIM), 0.0f);
    for (int32_t i = 1; i <= n; ++i) {
        const int32_t p = IDIR == -1 ? INDX[n - i] : INDX[i - 1];
        if (p >= 1 && p <= NDIM) work[i - 1] = A[p - 1];
    }
    for (int32_t i = 0; i < NDIM; ++i) A[i] = work[i];
}

}  // namespace kelvor
