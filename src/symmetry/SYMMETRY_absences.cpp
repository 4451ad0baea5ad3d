// Systematic-absence tests against the symmetry record.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "state/symmetry.h"
#include "symmetry/SYMMETRY.h"
#include "state/reset.h"

namespace kelvor {

namespace {

// Whole numbers of 24ths hold every translation a space group has.
constexpr int32_t DEN = 24;

// The operators of SYMCOM as integers, so that the test of a reflection
// never rounds a stored real.  rot[n][j][i] is SYM(i,j) of operator n+1,
// laid out so that row j of it dotted with h gives (h R)(j).
struct exact_operators {
    int32_t nsym = -1;
    int32_t rot[NSYM_MAX][3][3]{};
    int32_t t24[NSYM_MAX][3]{};
    // The operators whose translation is not a lattice vector: only these
    // can forbid a reflection (a whole translation gives a whole phase).
    int32_t nphase = 0;
    phase_operator phase[NSYM_MAX]{};
};
exact_operators held;
[[maybe_unused]] const bool held_registered = register_reset([] { held = {}; });

// Nearest whole number of a value known to lie well within int64 range.
int64_t nearest(double v) { return static_cast<int64_t>(v + (v >= 0.0 ? 0.5 : -0.5)); }

// Whole-number indices, as data collection generates them.
bool whole_indices(RealsCref<3> H, int64_t (&h)[3]) {
    // Indices that are exactly whole, as generated ones are, convert at once.
    if (std::fabs(H(1)) <= 1.0e6f && std::fabs(H(2)) <= 1.0e6f && std::fabs(H(3)) <= 1.0e6f) {
        const int32_t a = static_cast<int32_t>(H(1)), b = static_cast<int32_t>(H(2)), c = static_cast<int32_t>(H(3));
        if (static_cast<float>(a) == H(1) && static_cast<float>(b) == H(2) && static_cast<float>(c) == H(3)) {
            h[0] = a;
            h[1] = b;
            h[2] = c;
            return true;
        }
    }
    for (int i = 1; i <= 3; ++i) {
        const float v = H(i);
        if (!(std::fabs(v) <= 1.0e6f)) return false;  // also NaN
        const int64_t r = nearest(v);
        if (std::fabs(v - static_cast<float>(r)) > 1.0e-4f) return false;
        h[i - 1] = r;
    }
    return true;
}

// Exact test: the reflection is absent when an operator (R, t), or in a
// centric group its inversion image (-R, -t), maps h onto itself (h R = h)
// with a phase h.t that is not a whole number.  Structure-factor sums at a
// few trial positions can cancel by accident and lose present reflections,
// so whole-number indices are decided this way.
bool allowed_exactly(const int64_t (&h)[3]) {
    const bool centric = SYMCOM.ICENT == 1;
    for (int p = 0; p < held.nphase; ++p) {
        const int32_t (&R)[3][3] = held.phase[p].rot;
        // h R = h, one element at a time: most reflections fail at the first.
        const int64_t a = h[0] * R[0][0] + h[1] * R[0][1] + h[2] * R[0][2];
        bool same = a == h[0];
        if (!same && !(centric && a == -h[0])) continue;
        const int64_t b = h[0] * R[1][0] + h[1] * R[1][1] + h[2] * R[1][2];
        const int64_t c = h[0] * R[2][0] + h[1] * R[2][1] + h[2] * R[2][2];
        same = same && b == h[1] && c == h[2];
        if (!same && !(centric && a == -h[0] && b == -h[1] && c == -h[2])) continue;
        const int32_t (&t)[3] = held.phase[p].t24;
        if ((h[0] * t[0] + h[1] * t[1] + h[2] * t[2]) % DEN != 0) return false;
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

void hold_exact_operators() {
    const int n = SYMCOM.NSYM < 0 ? 0 : (SYMCOM.NSYM > NSYM_MAX ? NSYM_MAX : SYMCOM.NSYM);
    for (int o = 1; o <= n; ++o)
        for (int j = 1; j <= 3; ++j) {
            for (int i = 1; i <= 3; ++i) held.rot[o - 1][j - 1][i - 1] = static_cast<int32_t>(std::lround(SYMCOM.SYM(i, j, o)));
            held.t24[o - 1][j - 1] = static_cast<int32_t>(std::lround(SYMCOM.TRANS(j, o) * DEN));
        }
    held.nsym = n;
    held.nphase = 0;
    for (int o = 0; o < n; ++o) {
        const int32_t (&t)[3] = held.t24[o];
        if (t[0] % DEN != 0 || t[1] % DEN != 0 || t[2] % DEN != 0) {
            phase_operator& p = held.phase[held.nphase++];
            std::memcpy(p.rot, held.rot[o], sizeof p.rot);
            std::memcpy(p.t24, t, sizeof p.t24);
        }
    }
}

phase_operators held_phase_operators() {
    if (SYMCOM.NSYM <= 0) return {};
    if (held.nsym != SYMCOM.NSYM) hold_exact_operators();
    return {held.nphase, held.phase, SYMCOM.ICENT == 1};
}

// The 4-byte sum of LATABS lies within 3e-3 of the exact h.v for indices up
// to 4096 and components within a rounding of k/6 (|k| <= 6): a whole h.v
// then leaves a fraction near 0.01, any other sixth one above 0.15.
centring_sixths held_centring_sixths() {
    centring_sixths c;
    const int n = SYMCOM.NLAT;
    if (n <= 0) return c;
    if (n > NLAT_MAX) {
        c.exact = false;
        return c;
    }
    c.n = n;
    for (int m = 1; m <= n; ++m)
        for (int i = 1; i <= 3; ++i) {
            const float a = SYMCOM.ALAT(i, m);
            if (!(std::fabs(a) <= 1.0f)) {
                c.exact = false;
                continue;
            }
            const int32_t k = static_cast<int32_t>(std::lround(static_cast<double>(a) * 6.0));
            if (a != static_cast<float>(k / 6.0)) c.exact = false;
            c.v[m - 1][i - 1] = k;
        }
    return c;
}

bool LATABS(RealsCref<3> H) {
    for (int i = 1; i <= SYMCOM.NLAT; ++i) {
        float s = 0.0f;
        s += H(1) * SYMCOM.ALAT(1, i);
        s += H(2) * SYMCOM.ALAT(2, i);
        s += H(3) * SYMCOM.ALAT(3, i);
        const float x = std::fabs(s) + 0.01f;
        // The integer part of a value this size is that of its conversion;
        // beyond it (or for NaN) the fraction is 0 (or NaN) and forbids nothing.
        if (!(x < 1.0e9f)) continue;
        const float f = x - static_cast<float>(static_cast<int64_t>(x));
        if (f > 0.1f) return false;
    }
    return true;
}

bool ISPABS(RealsCref<3> H) {
    if (SYMCOM.NSYM <= 0) return true;  // no space group: nothing is absent
    // Operators rewritten without being taken again are taken now.
    if (held.nsym != SYMCOM.NSYM) hold_exact_operators();
    int64_t h[3];
    if (whole_indices(H, h)) return allowed_exactly(h);
    return allowed_by_sums(H);
}

}  // namespace kelvor
