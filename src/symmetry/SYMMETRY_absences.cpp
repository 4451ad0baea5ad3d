// Systematic-absence tests against the symmetry record.
#include <cmath>
#include <cstdint>

#include "state/symmetry.h"
#include "symmetry/SYMMETRY.h"

namespace kelvor {

bool LATABS(RealsCref<3> H) {
    for (int i = 1; i <= SYMCOM.NLAT; ++i) {
        float s = 0.0f;
        s += H(1) * SYMCOM.ALAT(1, i);
        s += H(2) * SYMCOM.ALAT(2, i);
        s += H(3) * SYMCOM.ALAT(3, i);
        const float x = std::fabs(s) + 0.01f;
        const float f = x - std::trunc(x);
        if (f > 0.1f) return false;
    }
    return true;
}

namespace {

// Whole-number indices, as data collection generates them.
bool whole_indices(RealsCref<3> H, int64_t (&h)[3]) {
    for (int i = 1; i <= 3; ++i) {
        const float v = H(i);
        if (!std::isfinite(v) || std::fabs(v) > 1.0e6f) return false;
        const float r = std::round(v);
        if (std::fabs(v - r) > 1.0e-4f) return false;
        h[i - 1] = static_cast<int64_t>(r);
    }
    return true;
}

// Exact test: the reflection is absent when an operator (R, t), or in a
// centric group its inversion image (-R, -t), maps h onto itself (h R = h)
// with a phase h.t that is not a whole number.  Structure-factor sums at a
// few trial positions can cancel by accident and lose present reflections,
// so whole-number indices are decided this way.
bool allowed_exactly(const int64_t (&h)[3]) {
    for (int n = 1; n <= SYMCOM.NSYM; ++n) {
        bool same = true;
        bool opposite = true;
        for (int j = 1; j <= 3; ++j) {
            int64_t hr = 0;
            for (int i = 1; i <= 3; ++i) hr += h[i - 1] * std::lround(SYMCOM.SYM(i, j, n));
            if (hr != h[j - 1]) same = false;
            if (hr != -h[j - 1]) opposite = false;
        }
        if (!same && !(opposite && SYMCOM.ICENT == 1)) continue;
        double phase = 0.0;
        for (int i = 1; i <= 3; ++i) phase += static_cast<double>(h[i - 1]) * SYMCOM.TRANS(i, n);
        if (std::fabs(phase - std::round(phase)) > 0.01) return false;
    }
    return true;
}

// Indices that are not whole numbers: structure-factor sums of an atom at
// three trial positions.
bool allowed_by_sums(RealsCref<3> H) {
    static const float X[3][3] = {
        {0.090909f, 0.076923f, 0.058823f},
        {0.076923f, 0.058823f, 0.090909f},
        {0.058823f, 0.090909f, 0.076923f},
    };
    const float TWOPI = 6.283185f;
    float A = 0.0f;
    float B = 0.0f;
    for (int L = 0; L < 3; ++L) {
        for (int n = 1; n <= SYMCOM.NSYM; ++n) {
            float xp[3];
            for (int i = 1; i <= 3; ++i) {
                float s = 0.0f;
                for (int j = 1; j <= 3; ++j) s += SYMCOM.SYM(i, j, n) * X[L][j - 1];
                xp[i - 1] = SYMCOM.TRANS(i, n) + s;
            }
            float p = 0.0f;
            p += H(1) * xp[0];
            p += H(2) * xp[1];
            p += H(3) * xp[2];
            A += std::cos(TWOPI * p);
            if (SYMCOM.ICENT == 0) B += std::sin(TWOPI * p);
        }
        if (A * A + B * B > 0.001f) return true;
    }
    return false;
}

}  // namespace

bool ISPABS(RealsCref<3> H) {
    if (SYMCOM.NSYM <= 0) return true;  // no space group: nothing is absent
    int64_t h[3];
    if (whole_indices(H, h)) return allowed_exactly(h);
    return allowed_by_sums(H);
}

}  // namespace kelvor
