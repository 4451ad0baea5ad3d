/*
 * Evaluates unit-area Gaussian and Lorentzian peaks with their analytic derivatives by position
 * and width, mixes them into a pseudo-Voigt, and fills a calculated scan from fitted values.
 * CALC_PROFILE calls PSVOIGT, which calls both shapes with the same W, so one width serves both
 * parts.
 */
#include "centering/PROFILE.h"

#include <cmath>

namespace kelvor {

namespace {
constexpr float TWO_SQRT_LN2 = 1.6651092f;           // 2 sqrt(ln 2): u = this x dx / W
constexpr float GAUSS_NORM = 0.9394373f;             // 2 sqrt(ln 2 / pi): height x W of unit area
constexpr float LORENTZ_NORM = 0.6366198f;           // 2 / pi
}  // namespace

float GAUSS(float X, float X0, float W, float& DX0, float& DW) {
    const float dx = X - X0;
    // At three widths u is about 5 and exp(-u*u) near 1e-11, so returning zero there changes
    // almost nothing.
    if (std::fabs(dx) / W > 3.0f) {
        DX0 = 0.0f;
        DW = 0.0f;
        return 0.0f;
    }
    const float u = TWO_SQRT_LN2 * dx / W;
    const float g = GAUSS_NORM * std::exp(-u * u) / W;
    // Chain rule through u: dg/dX0 = g x 2u x TWO_SQRT_LN2 / W. At W = 1, X = X0 both derivatives'
    // exponent factor is 1 and DW = -g = -0.939.
    DX0 = 2.0f * TWO_SQRT_LN2 * TWO_SQRT_LN2 * dx * g / (W * W);
    DW = g * (2.0f * u * u - 1.0f) / W;
    return g;
}

float LORENTZ(float X, float X0, float W, float& DX0, float& DW) {
    const float dx = X - X0;
    const float d = 4.0f * dx * dx + W * W;
    // At dx = 0 the height is 0.6366 / W; at dx = W/2, d = 2W*W and the value halves, so W is the
    // full width at half maximum.
    const float l = LORENTZ_NORM * W / d;
    DX0 = 8.0f * LORENTZ_NORM * W * dx / (d * d);
    DW = LORENTZ_NORM * (4.0f * dx * dx - W * W) / (d * d);
    return l;
}

float PSVOIGT(float X, float X0, float ETA, float W, float& DX0, float& DW, float& DETA) {
    float gx0 = 0.0f, gw = 0.0f, lx0 = 0.0f, lw = 0.0f;
    const float g = GAUSS(X, X0, W, gx0, gw);
    const float l = LORENTZ(X, X0, W, lx0, lw);
    DX0 = ETA * lx0 + (1.0f - ETA) * gx0;
    DW = ETA * lw + (1.0f - ETA) * gw;
    // Both value and derivatives are linear in ETA, so DETA is just the difference of the two
    // shapes.
    DETA = l - g;
    return ETA * l + (1.0f - ETA) * g;
}

void CALC_PROFILE(int32_t ICOMP, const float* X, const VALS_t& VALS, int32_t NDIM, int32_t NPTS, float* YC) {
    // Writes stop at NDIM even if NPTS is larger.
    const int32_t n = NPTS < NDIM ? NPTS : NDIM;
    for (int32_t i = 0; i < n; ++i) {
        float dx0 = 0.0f, dw = 0.0f, deta = 0.0f;
        float p = PSVOIGT(X[i], VALS(VAL_POSITION), VALS(VAL_ETA), VALS(VAL_FWHM), dx0, dw, deta);
        // Any ICOMP other than 2 is left unscaled; the background is never scaled.
        if (ICOMP == 2) p *= VALS(VAL_RATIO);
        YC[i] = VALS(VAL_BACKGROUND) + VALS(VAL_INTENSITY) * p;
    }
}

}  // namespace kelvor
