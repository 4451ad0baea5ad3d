#include "datacollection/Datacol_shell_reach.h"

#include <cmath>

#include "state/datacol.h"
#include "state/kelvor.h"
#include "state/reset.h"

namespace kelvor {

namespace {

// d*-squared of 2theta `tth` in degrees at wavelength `wavel`; beyond the
// reach of the wavelength that of 2theta 180.
double dstar_squared_of(float tth, float wavel) {
    if (!(tth > 0.0f)) return 0.0;
    const double theta = tth / static_cast<double>(TWOTH_PER_RAD);
    const double s = theta >= M_PI / 2.0 ? 1.0 : std::sin(theta);
    const double d = 2.0 * s / wavel;
    return d * d;
}

constexpr double WINDOW_MARGIN = 1.0e-5;

constexpr double UNIT_ROUNDOFF_4 = 5.9604644775390625e-08;  // 2^-24

// How far the 4-byte scattering vector UB h (each element summed from three
// rounded products) may lie from the exact one, relative to its length, in
// units of 3 roundings: the product of the Frobenius norms of |UB| and of
// the inverse of UB.  Infinite for a singular matrix.
double ub_condition() {
    double a[3][3];
    double norm = 0.0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            a[i][j] = UBCOM.UB(i + 1, j + 1);
            norm += a[i][j] * a[i][j];
        }
    double cof[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const int i1 = (i + 1) % 3, i2 = (i + 2) % 3, j1 = (j + 1) % 3, j2 = (j + 2) % 3;
            cof[i][j] = a[i1][j1] * a[i2][j2] - a[i1][j2] * a[i2][j1];
        }
    const double det = a[0][0] * cof[0][0] + a[0][1] * cof[0][1] + a[0][2] * cof[0][2];
    if (!(std::fabs(det) > 0.0) || !std::isfinite(det)) return INFINITY;
    double inv = 0.0;
    for (const auto& row : cof)
        for (const double c : row) inv += c * c;
    const double k = std::sqrt(norm * inv) / std::fabs(det);
    return std::isfinite(k) ? k : INFINITY;
}

}  // namespace

const shell_window& current_shell_window() {
    static shell_window w;
    [[maybe_unused]] static const bool registered = register_reset([] { w = {}; });
    const float wavel = WAVECOM.WAVEL1;
    const int c = DCCOM.ICURSHELL;
    const bool shell_ok = c >= 1 && c <= NSHELL_MAX;
    const float lo = shell_ok ? DCCOM.SHELL(1, c) : 0.0f, hi = shell_ok ? DCCOM.SHELL(2, c) : 0.0f;
    if (w.usable && w.wavel == wavel && w.lo == lo && w.hi == hi) return w;
    w = shell_window{};
    w.wavel = wavel;
    w.lo = lo;
    w.hi = hi;
    if (!shell_ok || !(wavel > 0.0f) || !std::isfinite(wavel) || !std::isfinite(lo) || !std::isfinite(hi)) return w;
    const double qlo = dstar_squared_of(lo, wavel), qhi = dstar_squared_of(hi, wavel);
    w.inside_lo = qlo * (1.0 + WINDOW_MARGIN);
    w.inside_hi = qhi * (1.0 - WINDOW_MARGIN);
    w.outside_lo = qlo * (1.0 - WINDOW_MARGIN);
    w.outside_hi = qhi * (1.0 + WINDOW_MARGIN);
    w.outer = qhi;
    w.inner = qlo;
    w.usable = true;
    return w;
}

sphere_reach reach_of_shell() {
    sphere_reach r;
    const shell_window& w = current_shell_window();
    const DCCOM_t& D = DCCOM;
    r.f = D.IORDER(1) - 1;
    r.m = D.IORDER(2) - 1;
    r.s = D.IORDER(3) - 1;
    if (!w.usable) return r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double v = 0.0;
            for (int k = 1; k <= 3; ++k) v += static_cast<double>(UBCOM.UB(k, i + 1)) * UBCOM.UB(k, j + 1);
            if (!std::isfinite(v)) return r;
            r.g[i][j] = v;
        }
    // A squared length computed from the 4-byte vector lies within twice
    // its relative error (3 roundings times the condition) and the rounding
    // of the sum of squares of the exact one: 16 roundings cover both.
    r.vector_margin = 16.0 * UNIT_ROUNDOFF_4 * ub_condition();
    r.r2 = w.outer * (1.0 + 1.0e-4 + r.vector_margin);
    const double gff = r.g[r.f][r.f];
    const double gmm = r.g[r.m][r.m] - r.g[r.f][r.m] * r.g[r.f][r.m] / gff;
    r.usable = gff > 0.0 && gmm > 0.0 && std::isfinite(gmm) && std::isfinite(r.r2);
    return r;
}

// Whole values x with a x^2 + 2 b x + c <= 0 (a > 0); false when there are
// none.
bool quadratic_reach(double a, double b, double c, int64_t& lo, int64_t& hi) {
    const double disc = b * b - a * c;
    if (!(disc >= 0.0)) return false;
    const double root = std::sqrt(disc);
    const double x0 = (-b - root) / a, x1 = (-b + root) / a;
    if (!(std::fabs(x0) < 1.0e9 && std::fabs(x1) < 1.0e9)) return false;
    lo = static_cast<int64_t>(x0);  // toward zero, then up to the ceiling
    if (static_cast<double>(lo) < x0) ++lo;
    hi = static_cast<int64_t>(x1);  // and down to the floor
    if (static_cast<double>(hi) > x1) --hi;
    return lo <= hi;
}

}  // namespace kelvor
