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

// Whether a fitted profile YC describes the counts Y of its N points as well
// as counting statistics allow, NVAR parameters having been fitted.  The
// test quantity is chi-square in counts, each count's Poisson variance taken
// as the larger of the count and the profile there, at least 1 (the larger,
// so that a single empty point under a background of ten does not weigh as
// if its variance were 1).  With NU = N - NVAR degrees of freedom chi-square
// has the mean NU and the standard deviation sqrt(2 NU); a fit is refused
// beyond ten of those, where an ordinary peak essentially never lies, while
// a curve that has left the counts lies orders of magnitude above.  GOF
// returns chi-square per degree of freedom, LIMIT its bound.
bool fits_the_counts(const float* Y, const float* YC, int32_t N, int32_t NVAR, float& GOF, float& LIMIT) {
    const int32_t nu = N - NVAR;
    double chi2 = 0.0;
    for (int32_t i = 0; i < N; ++i) {
        const double r = static_cast<double>(Y[i]) - YC[i];
        chi2 += r * r / std::max({static_cast<double>(Y[i]), static_cast<double>(YC[i]), 1.0});
    }
    GOF = static_cast<float>(chi2 / nu);
    LIMIT = static_cast<float>(1.0 + 10.0 * std::sqrt(2.0 / nu));
    return GOF <= LIMIT;   // false for a profile that is no number
}

// Line of a fit refused by fits_the_counts.
std::string misses_the_counts(const char* fit, float gof, float limit) {
    return Line(fit).a("misses the counts, goodness of fit").e(gof, 11, 4).a(" above").f(limit, 7, 2).str();
}

// The chi fit's Gaussian on its background at X (parameters as PKLSQ_ONE's).
float chi_profile(const float X[4], float x) {
    const float u = (x - X[3]) / X[1];
    return X[2] / X[1] * std::exp(-u * u / 2.0f) + X[0];
}

// The range a parameter of the profile can take.
struct Bounds {
    float lo, hi;
};
Bounds bounds_of(int p) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    if (p == VAL_ETA) return {0.0f, 1.0f};
    return {-inf, inf};
}

}  // namespace

bool alpha2_offset(float WL1, float WL2, float TTH, float SHIFT, float& DELTA) {
    const float s = std::sin(TTH * 0.5f / DEGREES);
    const float arg = WL2 / WL1 * s;
    if (!(std::fabs(arg) <= 1.0f)) return false;
    DELTA = (std::asin(arg) * DEGREES - TTH * 0.5f) + SHIFT;
    return true;
}

void PKLSQ(const float* XD, const float* COUNTS, int32_t NPTS, const float WL[2], float SHIFT, float TTH,
           VALS_t& VALS, const IPREF_t& IPREF, float* YC, SIGVAL_t& SIGVAL, float& R, float& CHI2,
           int32_t& IERR) {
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
        // shift pushes against; the cycle is solved again without them.
        bool held[NMAX] = {};
        bool any_held = false;
        for (int j = 0; j < nvar; ++j) {
            const Bounds bd = bounds_of(refined[j]);
            if ((work[j] <= bd.lo && bsol[j] < 0.0f) || (work[j] >= bd.hi && bsol[j] > 0.0f)) held[j] = any_held = true;
        }
        if (any_held) {
            std::copy(saved_a, saved_a + NMAX * NMAX, a);
            for (int j = 0; j < nvar; ++j) {
                if (!held[j]) continue;
                for (int l = 0; l < nvar; ++l) a[j + l * NMAX] = a[l + j * NMAX] = 0.0f;
                a[j + j * NMAX] = 1.0f;
                bb[j] = 0.0f;
            }
            if (!invert_scaled(a, NMAX, nvar)) {
                IERR = PKLSQ_SINGULAR;
                break;
            }
            solve();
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
            if (std::fabs(bsol[j] / sig[j]) > 0.01f) not_converged = true;
        }
        if (IERR != PKLSQ_CONVERGED) break;
        for (int j = 0; j < nvar; ++j) {
            const Bounds bd = bounds_of(refined[j]);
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

namespace {

// PKLSQ_ONE; REPORTED tells whether a failure wrote its console line.
void pklsq_one(const float* XD, const float* Y, float* YC, int32_t N, float X[4], int32_t& IERR, float* SIGX,
               bool& REPORTED) {
    IERR = 1;
    REPORTED = false;
    // Four parameters need a fifth point for a goodness of fit.
    if (N < 5) return;
    for (int k = 1;; ++k) {
        if (k > 100) {
            WRITE_OUT(" No Convergence in PKLSQ_ONE");
            REPORTED = true;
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
        if (!invert_scaled(a, 4, 4)) {
            WRITE_OUT(" Singularity in PKLSQ_ONE");
            REPORTED = true;
            return;
        }
        bool converged = true;
        float sig[4];
        for (int j = 0; j < 4; ++j) {
            float bsol = 0.0f;
            for (int l = 0; l < 4; ++l) bsol += a[l + j * 4] * bb[l];
            X[j] += 0.7f * bsol;
            const float ajj = a[j + j * 4];
            if (exact_fit(s, ajj)) return;
            sig[j] = std::sqrt(s * ajj);
            if (std::fabs(bsol / sig[j]) > 0.02f) converged = false;
        }
        if (converged) {
            if (SIGX)
                for (int j = 0; j < 4; ++j) SIGX[j] = sig[j];
            IERR = 0;
            return;
        }
    }
}

}  // namespace

void PKLSQ_ONE(const float* XD, const float* Y, float* YC, int32_t N, float X[4], int32_t& IERR, float* SIGX) {
    bool reported = false;
    pklsq_one(XD, Y, YC, N, X, IERR, SIGX, reported);
}

PeakStart peak_start(const float* XD, const float* Y, int32_t N) {
    PeakStart p;
    if (N < 1) return p;
    const int32_t last = N - 1;
    const int32_t k = N >= 4 ? 1 : 0;   // two points at each end when there are four
    p.background = std::min((Y[0] + Y[k]) / 2.0f, (Y[last] + Y[last - k]) / 2.0f);
    int32_t top = 0;
    for (int32_t i = 1; i < N; ++i)
        if (Y[i] > Y[top]) top = i;
    p.top = Y[top];
    p.position = XD[top];
    const float half = p.background + (p.top - p.background) / 2.0f;
    // Where the counts cross half height, walking out from the highest point.
    const auto crossing = [&](int32_t dir) {
        int32_t i = top;
        while (i + dir >= 0 && i + dir <= last && Y[i + dir] > half) i += dir;
        if (i + dir < 0 || i + dir > last) return XD[i];
        const float y0 = Y[i], y1 = Y[i + dir];
        const float f = y0 > y1 ? (y0 - half) / (y0 - y1) : 0.0f;
        return XD[i] + f * (XD[i + dir] - XD[i]);
    };
    p.fwhm = std::fabs(crossing(+1) - crossing(-1));
    const float step = N > 1 ? std::fabs(XD[last] - XD[0]) / static_cast<float>(last) : 0.0f;
    p.fwhm = std::max(p.fwhm, 0.5f * step);
    return p;
}

namespace {

// The scan's lowest and highest position and its range.
struct ScanSpan {
    float lo, hi;
    float range() const { return hi - lo; }
    bool holds(float x) const { return x >= lo && x <= hi; }
};
ScanSpan span_of(const float* XD, int32_t N) {
    const auto [lo, hi] = std::minmax_element(XD, XD + N);
    return {*lo, *hi};
}

}  // namespace

bool fit_chi_peak(const float* XD, const float* Y, float* YC, int32_t N, float X[4], float& SIGPOS, std::string& WHY) {
    WHY.clear();
    const PeakStart s = peak_start(XD, Y, N);
    const float sigma = s.fwhm / 2.3548f;
    X[0] = s.background;
    X[1] = sigma;
    X[2] = (s.top - s.background) * sigma;
    X[3] = s.position;
    float sig[4] = {};
    int32_t ierr = 1;
    bool reported = false;
    pklsq_one(XD, Y, YC, N, X, ierr, sig, reported);
    if (ierr != 0) {
        // A singular or unconverged fit has said so; the others end silently.
        if (!reported)
            WHY = N >= 5 ? " Chi fit failed: no uncertainty (an exact fit)" : " Chi fit failed: too few points";
        return false;
    }
    SIGPOS = sig[3];
    // The same curve with both signs turned.
    if (X[1] < 0.0f && X[2] < 0.0f) {
        X[1] = -X[1];
        X[2] = -X[2];
    }
    const ScanSpan scan = span_of(XD, N);
    Line why(" Chi fit rejected: ");
    if (!(X[1] > 0.0f && X[2] > 0.0f))
        WHY = why.a("sigma").f(X[1], 10, 4).a(" height").e(X[2] / X[1], 11, 4).a(" not both positive").str();
    else if (!(X[1] < scan.range()))
        WHY = why.a("sigma").f(X[1], 10, 4).a(" not below the scan's range").f(scan.range(), 10, 4).str();
    else if (!scan.holds(X[3]))
        WHY = why.a("centre").f(X[3], 10, 4).a(" outside the scan").f(scan.lo, 10, 4).a(" to").f(scan.hi, 10, 4).str();
    if (!WHY.empty()) return false;
    // YC is the profile before the last shift, and a fit far from the counts
    // may end on a large one (its uncertainties, swollen by the misfit, make
    // the shift look small): judge the curve at the final values.
    std::vector<float> fitted(static_cast<size_t>(N));
    for (int32_t i = 0; i < N; ++i) fitted[static_cast<size_t>(i)] = chi_profile(X, XD[i]);
    float gof = 0.0f, limit = 0.0f;
    if (!fits_the_counts(Y, fitted.data(), N, 4, gof, limit))
        WHY = misses_the_counts(" Chi fit rejected: ", gof, limit);
    return WHY.empty();
}

bool fit_omega_peak(const float* XD, const float* COUNTS, int32_t NPTS, const float WL[2], float SHIFT, float TTH,
                    VALS_t& VALS, const IPREF_t& IPREF, float* YC, SIGVAL_t& SIGVAL, float& CHI2, int32_t& IERR,
                    std::string& WHY) {
    const PeakStart s = peak_start(XD, COUNTS, NPTS);
    const float eta = std::clamp(VALS(VAL_ETA), 0.0f, 1.0f);
    // The profile's height per unit area at its centre, times the width.
    const float peak = eta * 0.6366198f + (1.0f - eta) * 0.9394373f;
    // A doublet's highest point lies between its components, nearer the
    // stronger alpha1, and its width includes their separation.
    float delta = 0.0f, q = 0.0f;
    const bool doublet = WL[1] >= 0.1f && alpha2_offset(WL[0], WL[1], TTH, SHIFT, delta);
    if (doublet) q = std::max(VALS(VAL_RATIO), 0.0f);
    const float pull = delta * q / (1.0f + q);
    const float w0 = std::max(s.fwhm - std::fabs(pull), s.fwhm / 2.0f);
    VALS(VAL_BACKGROUND) = s.background;
    VALS(VAL_FWHM) = w0;
    VALS(VAL_INTENSITY) = (s.top - s.background) * w0 / peak / (1.0f + q);
    VALS(VAL_POSITION) = s.position - pull;
    VALS(VAL_ETA) = eta;
    float r = 0.0f;
    PKLSQ(XD, COUNTS, NPTS, WL, SHIFT, TTH, VALS, IPREF, YC, SIGVAL, r, CHI2, IERR);
    switch (IERR) {
    case PKLSQ_CONVERGED: WHY.clear(); break;
    case PKLSQ_NO_CONVERGENCE: WHY = " Omega fit failed: no convergence in 200 cycles"; return false;
    case PKLSQ_NOTHING_TO_FIT: WHY = " Omega fit failed: too few points"; return false;
    default: WHY = " Omega fit failed: singular (no peak, or an exact fit)"; return false;
    }
    // The same curve with both signs turned.
    if (VALS(VAL_FWHM) < 0.0f && VALS(VAL_INTENSITY) < 0.0f) {
        VALS(VAL_FWHM) = -VALS(VAL_FWHM);
        VALS(VAL_INTENSITY) = -VALS(VAL_INTENSITY);
    }
    const ScanSpan scan = span_of(XD, NPTS);
    const float w = VALS(VAL_FWHM), x0 = VALS(VAL_POSITION);
    Line why(" Omega fit rejected: ");
    std::string& text = WHY;
    if (!(w > 0.0f && VALS(VAL_INTENSITY) > 0.0f))
        text = why.a("width").f(w, 10, 4).a(" intensity").e(VALS(VAL_INTENSITY), 11, 4).a(" not both positive").str();
    else if (!(w < scan.range()))
        text = why.a("width").f(w, 10, 4).a(" not below the scan's range").f(scan.range(), 10, 4).str();
    else if (!scan.holds(x0))
        text = why.a("centre").f(x0, 10, 4).a(" outside the scan").f(scan.lo, 10, 4).a(" to").f(scan.hi, 10, 4).str();
    if (text.empty()) {
        // PKLSQ's refined parameters (the ratio only with an alpha2 peak); YC
        // is the profile at the final values.
        int32_t nvar = 0;
        for (int p = 1; p <= 6; ++p)
            if (IPREF(p) == 1 && (p != VAL_RATIO || doublet)) ++nvar;
        float gof = 0.0f, limit = 0.0f;
        if (!fits_the_counts(COUNTS, YC, NPTS, nvar, gof, limit))
            text = misses_the_counts(" Omega fit rejected: ", gof, limit);
    }
    if (!text.empty()) IERR = PKLSQ_SINGULAR;
    return text.empty();
}

}  // namespace kelvor
