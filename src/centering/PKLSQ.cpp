#include "centering/PKLSQ.h"

#include <cmath>
#include <algorithm>
#include <fstream>
#include <limits>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "centering/PROFILE.h"
#include "orientation/UBCALCS.h"
#include "kit/FILES.h"
#include "kit/fortran_format.h"
#include "state/files.h"

namespace kelvor {

namespace {

constexpr float DEGREES = 57.29578f;   // degrees per radian of the profile fit
constexpr int NMAX = 6;                // leading dimension of the normal matrix

// Scales A (order n, leading dimension ld) to unit diagonal, inverts it in
// place and scales it back.  False when a diagonal element is below 1e-20 or
// not a number, or the inverse is singular.
bool invert_scaled(float* a, int ld, int n) {
    float sav[NMAX];
    for (int j = 0; j < n; ++j) {
        const float d = a[j + j * ld];
        if (!(d >= 1.0e-20f) || !std::isfinite(d)) return false;
        sav[j] = 1.0f / std::sqrt(d);
    }
    for (int j = 0; j < n; ++j)
        for (int l = 0; l < n; ++l) a[j + l * ld] *= sav[j] * sav[l];
    float det = 0.0f;
    int32_t err = 0;
    MINV(a, a, ld, n, det, err);
    if (err != 0) return false;
    for (int j = 0; j < n; ++j)
        for (int l = 0; l < n; ++l) a[j + l * ld] *= sav[j] * sav[l];
    return true;
}

// A fit whose residuals have vanished against the counting statistics
// (goodness of fit GOF), or whose variance VAR of a parameter is no number.
bool exact_fit(float gof, float var) { return gof < 1.0e-3f || !(var > 0.0f) || !std::isfinite(var); }

// The range a parameter of the profile can take; MIN_STEP above 0 bounds the
// background at 0 and the width at MIN_STEP from below.
struct Bounds {
    float lo, hi;
};
Bounds bounds_of(int p, float min_step) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    if (p == VAL_ETA) return {0.0f, 1.0f};
    if (p == VAL_FWHM && min_step > 0.0f) return {min_step, inf};
    if (p == VAL_BACKGROUND && min_step > 0.0f) return {0.0f, inf};
    return {-inf, inf};
}

}  // namespace

float mean_step(const float* XD, int32_t N) {
    return N > 1 ? std::fabs(XD[N - 1] - XD[0]) / static_cast<float>(N - 1) : 0.0f;
}


bool alpha2_offset(float WL1, float WL2, float TTH, float SHIFT, float& DELTA) {
    const float s = std::sin(TTH * 0.5f / DEGREES);
    const float arg = WL2 / WL1 * s;
    if (!(std::fabs(arg) <= 1.0f)) return false;
    DELTA = (std::asin(arg) * DEGREES - TTH * 0.5f) + SHIFT;
    return true;
}

void PKLSQ(const float* XD, const float* COUNTS, int32_t NPTS, const float WL[2], float SHIFT, float TTH,
           VALS_t& VALS, const IPREF_t& IPREF, float* YC, SIGVAL_t& SIGVAL, float& R, float& CHI2,
           int32_t& IERR, bool BOUNDED) {
    // The fit works on counts + 1 throughout, so no point has weight zero.
    const int32_t n = NPTS > 0 ? NPTS : 0;
    std::vector<float> y(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        y[static_cast<size_t>(i)] = COUNTS[i] + 1.0f;
        YC[i] = 1.0f;
    }

    // Two components when a second wavelength is given and its reflection
    // exists at this 2theta.
    float rl = 0.0f, delta = 0.0f;
    const bool doublet = WL[1] >= 0.1f && alpha2_offset(WL[0], WL[1], TTH, SHIFT, delta);
    if (doublet)
        rl = WL[1] / WL[0];
    else
        VALS(VAL_RATIO) = 0.0f;

    int refined[NMAX];
    int nvar = 0;
    for (int p = 1; p <= 6; ++p)
        if (IPREF(p) == 1 && (p != VAL_RATIO || doublet)) refined[nvar++] = p;
    IERR = PKLSQ_NOTHING_TO_FIT;
    if (nvar == 0 || nvar >= NPTS) return;

    IERR = PKLSQ_CONVERGED;
    const float min_step = BOUNDED ? mean_step(XD, NPTS) : 0.0f;
    float work[NMAX];
    for (int j = 0; j < nvar; ++j) work[j] = VALS(refined[j]);
    bool not_converged = true;
    for (int k = 1;; ++k) {
        const float f = std::min(0.1f * static_cast<float>(k), 0.7f);
        if (k > 200) {
            IERR = PKLSQ_NO_CONVERGENCE;
            break;
        }
        float a[NMAX * NMAX] = {};
        float bb[NMAX] = {};
        float s1 = 0.0f, s2 = 0.0f;
        const float b = VALS(VAL_BACKGROUND), w = VALS(VAL_FWHM), inten = VALS(VAL_INTENSITY);
        const float x0 = VALS(VAL_POSITION), eta = VALS(VAL_ETA), q = VALS(VAL_RATIO);
        // How fast the alpha2 position follows X0, taken as the Bragg
        // condition's rate at the scan position.
        const float fac = doublet ? rl * std::cos(x0 / DEGREES) / std::cos((x0 + delta) / DEGREES) : 0.0f;
        for (int32_t i = 0; i < n; ++i) {
            float d1x0 = 0.0f, d1w = 0.0f, d1eta = 0.0f;
            float d2x0 = 0.0f, d2w = 0.0f, d2eta = 0.0f;
            const float p1 = PSVOIGT(XD[i], x0, eta, w, d1x0, d1w, d1eta);
            float p2 = 0.0f, p = p1;
            if (doublet) {
                p2 = PSVOIGT(XD[i], x0 + delta, eta, w, d2x0, d2w, d2eta);
                p = p1 + q * p2;
            }
            YC[i] = inten * p + b + 1.0f;
            float all[NMAX + 1];
            all[VAL_BACKGROUND] = 1.0f;
            all[VAL_FWHM] = inten * (d1w + q * d2w);
            all[VAL_INTENSITY] = p;
            all[VAL_POSITION] = inten * (d1x0 + q * d2x0 * fac);
            all[VAL_ETA] = inten * (d1eta + q * d2eta);
            all[VAL_RATIO] = inten * p2;
            float d[NMAX];
            for (int j = 0; j < nvar; ++j) d[j] = all[refined[j]];
            const float yi = y[static_cast<size_t>(i)];
            const float r = yi - YC[i];
            const float wt = yi > 0.0f ? 1.0f / yi : 1.0f;
            for (int j = 0; j < nvar; ++j) {
                bb[j] += wt * r * d[j];
                for (int l = 0; l < nvar; ++l) a[j + l * NMAX] += wt * d[j] * d[l];
            }
            s1 += wt * r * r;
            s2 += wt * yi * yi;
        }
        R = std::sqrt(s1 / s2);
        CHI2 = s1 / static_cast<float>(NPTS - nvar);

        // The previous cycle's shifts were all within their tolerance: this
        // cycle only evaluated the profile at the final values.
        if (!not_converged) break;

        // Eta is a mixing fraction, from 0 (Gaussian) to 1 (Lorentzian): a
        // shift that would take it beyond stops it at the bound, and at a
        // bound that the full shift pushes against it is held for the cycle.
        float saved_a[NMAX * NMAX];
        std::copy(a, a + NMAX * NMAX, saved_a);
        if (!invert_scaled(a, NMAX, nvar)) {
            IERR = PKLSQ_SINGULAR;
            break;
        }
        float bsol[NMAX];
        const auto solve = [&] {
            for (int j = 0; j < nvar; ++j) {
                bsol[j] = 0.0f;
                for (int l = 0; l < nvar; ++l) bsol[j] += a[j + l * NMAX] * bb[l];
            }
        };
        solve();
        // Held this cycle: a bounded parameter at its bound that the full
        // shift pushes against; the cycle is solved again without them, until
        // the shifts push no other against its bound (one held parameter
        // can turn another's shift outward).
        bool held[NMAX] = {};
        bool singular = false;
        for (;;) {
            bool more = false;
            for (int j = 0; j < nvar; ++j) {
                const Bounds bd = bounds_of(refined[j], min_step);
                if (!held[j] && ((work[j] <= bd.lo && bsol[j] < 0.0f) || (work[j] >= bd.hi && bsol[j] > 0.0f)))
                    held[j] = more = true;
            }
            if (!more) break;
            std::copy(saved_a, saved_a + NMAX * NMAX, a);
            for (int j = 0; j < nvar; ++j) {
                if (!held[j]) continue;
                for (int l = 0; l < nvar; ++l) a[j + l * NMAX] = a[l + j * NMAX] = 0.0f;
                a[j + j * NMAX] = 1.0f;
                bb[j] = 0.0f;
            }
            if (!invert_scaled(a, NMAX, nvar)) {
                singular = true;
                break;
            }
            solve();
        }
        if (singular) {
            IERR = PKLSQ_SINGULAR;
            break;
        }
        not_converged = false;
        const float c2 = std::max(CHI2, 1.0f);
        float sig[NMAX];

        for (int j = 0; j < nvar; ++j) {
            if (held[j]) {
                sig[j] = 0.0f;
                continue;
            }
            work[j] += f * bsol[j];
            const float ajj = a[j + j * NMAX];
            // An exact fit: the residuals have vanished (counts made from
            // the model).  The goodness of fit, not the variance, tells it:
            // the position of a strong sharp peak is known to 1e-4 degree.
            if (exact_fit(CHI2, ajj)) {
                IERR = PKLSQ_SINGULAR;
                break;
            }
            sig[j] = std::sqrt(c2 * ajj);
            // A shift within the spacing of 4-byte reals at the value cannot
            // move it (the position of a strong sharp peak, known to a few
            // of those spacings): it is no shift.
            const float spacing = std::nextafter(std::fabs(work[j]), HUGE_VALF) - std::fabs(work[j]);
            if (std::fabs(bsol[j] / sig[j]) > 0.01f && std::fabs(bsol[j]) > spacing) not_converged = true;
        }
        if (IERR != PKLSQ_CONVERGED) break;
        for (int j = 0; j < nvar; ++j) {
            const Bounds bd = bounds_of(refined[j], min_step);
            work[j] = std::clamp(work[j], bd.lo, bd.hi);
        }

        for (int p = 1; p <= 6; ++p) SIGVAL(p) = 0.0f;
        for (int j = 0; j < nvar; ++j) {
            VALS(refined[j]) = work[j];
            SIGVAL(refined[j]) = sig[j];
        }
    }
    for (int32_t i = 0; i < n; ++i) YC[i] -= 1.0f;
}

namespace {

void dump_no_convergence(const float* XD, const float* Y, int32_t N, const float X[4]) {
    std::ofstream f(FILECOM.WORKING_DIR + "fort.98", std::ios::app);
    if (!f) return;
    f << " No Convergence in PKLSQ_ONE\n";
    Line p;
    for (int j = 0; j < 4; ++j) p.e(X[j], 14, 6);
    f << p.str() << '\n';
    for (int32_t i = 0; i < N; ++i) f << Line(" ").e(XD[i], 14, 6).e(Y[i], 14, 6).str() << '\n';
}

}  // namespace

void pklsq_one(const float* XD, const float* Y, float* YC, int32_t N, float X[4], int32_t& IERR, float* SIGX,
               bool& REPORTED, const float* LOW, std::string* SAID) {
    IERR = 1;
    REPORTED = false;
    const auto say = [&](const char* text) {
        REPORTED = true;
        if (SAID)
            *SAID = text;
        else
            WRITE_OUT(text);
    };
    // Four parameters need a fifth point for a goodness of fit.
    if (N < 5) return;
    for (int k = 1;; ++k) {
        if (k > 100) {
            say(" No Convergence in PKLSQ_ONE");
            dump_no_convergence(XD, Y, N, X);
            return;
        }
        float a[16] = {};
        float bb[4] = {};
        float s = 0.0f;
        const float b = X[0], sg = X[1], p = X[2], x0 = X[3];
        for (int32_t i = 0; i < N; ++i) {
            const float d = XD[i] - x0;
            const float u = d / sg;
            const float g = std::exp(-u * u / 2.0f);
            YC[i] = p / sg * g + b;
            const float r = Y[i] - YC[i];
            const float w = Y[i] > 0.0f ? 1.0f / Y[i] : 1.0f;
            const float as = std::fabs(sg);
            const float deriv[4] = {1.0f, p * g / (sg * sg) * (u * u - 1.0f), g / sg,
                                    p / (as * as * as) * d * g * (sg < 0.0f ? -1.0f : 1.0f)};
            for (int j = 0; j < 4; ++j) {
                bb[j] += w * r * deriv[j];
                for (int l = 0; l < 4; ++l) a[j + l * 4] += w * deriv[j] * deriv[l];
            }
            s += w * r * r;
        }
        s /= static_cast<float>(N - 4);
        float saved_a[16];
        std::copy(a, a + 16, saved_a);
        if (!invert_scaled(a, 4, 4)) {
            say(" Singularity in PKLSQ_ONE");
            return;
        }
        float bsol[4];
        const auto solve = [&] {
            for (int j = 0; j < 4; ++j) {
                bsol[j] = 0.0f;
                for (int l = 0; l < 4; ++l) bsol[j] += a[l + j * 4] * bb[l];
            }
        };
        solve();
        bool held[4] = {};
        while (LOW) {
            bool more = false;
            for (int j = 0; j < 4; ++j) {
                if (held[j] || !(X[j] + 0.7f * bsol[j] < LOW[j])) continue;
                // On the bound: the residuals change by the move there.
                for (int l = 0; l < 4; ++l) bb[l] -= saved_a[l + j * 4] * (LOW[j] - X[j]);
                X[j] = LOW[j];
                held[j] = more = true;
            }
            if (!more) break;
            std::copy(saved_a, saved_a + 16, a);
            for (int j = 0; j < 4; ++j) {
                if (!held[j]) continue;
                for (int l = 0; l < 4; ++l) a[l + j * 4] = a[j + l * 4] = 0.0f;
                a[j + j * 4] = 1.0f;
                bb[j] = 0.0f;
            }
            if (!invert_scaled(a, 4, 4)) {
                say(" Singularity in PKLSQ_ONE");
                return;
            }
            solve();
        }
        bool converged = true;
        float sig[4] = {};
        for (int j = 0; j < 4; ++j) {
            if (held[j]) continue;
            X[j] += 0.7f * bsol[j];
            if (LOW) X[j] = std::max(X[j], LOW[j]);
            const float ajj = a[j + j * 4];
            if (exact_fit(s, ajj)) return;
            sig[j] = std::sqrt(s * ajj);
            if (std::fabs(bsol[j] / sig[j]) > 0.02f) converged = false;
        }
        if (converged) {
            if (SIGX)
                for (int j = 0; j < 4; ++j) SIGX[j] = sig[j];
            IERR = 0;
            return;
        }
    }
}

void PKLSQ_ONE(const float* XD, const float* Y, float* YC, int32_t N, float X[4], int32_t& IERR, float* SIGX) {
    bool reported = false;
    pklsq_one(XD, Y, YC, N, X, IERR, SIGX, reported);
}

}  // namespace kelvor
