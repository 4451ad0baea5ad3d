#include "centering/PKLSQ_evidence.h"

#include <algorithm>
#include <cmath>

#include "centering/PKLSQ.h"
#include "centering/PROFILE.h"
#include "kit/fortran_format.h"

namespace kelvor {

namespace {

constexpr int BACKGROUND = 0, HEIGHT = 1, CENTRE = 2;

// A parameter on its bound stays there: it is no free parameter of the fit.
void hold_on_bound(ModelParams& mp, int j, double low) {
    if (std::isfinite(low) && mp.p[j] <= low + 1.0e-6 * std::fabs(low)) mp.held[j] = true;
}

double lowest(const float* XD, int32_t N) { return N > 0 ? *std::min_element(XD, XD + N) : 0.0; }
double highest(const float* XD, int32_t N) { return N > 0 ? *std::max_element(XD, XD + N) : 0.0; }

// A box of half width A convolved with a Gaussian of sigma S, at D from its
// centre, over its value at the centre.
double flat_top(double d, double a, double s) {
    const double k = 1.0 / (std::sqrt(2.0) * s);
    const double top = std::erf(a * k);
    if (!(top > 0.0)) return d == 0.0 ? 1.0 : 0.0;
    return 0.5 * (std::erf((d + a) * k) - std::erf((d - a) * k)) / top;
}

// The chi-square of the better of a rising and a falling step in the
// background (an error-function edge) fitted to the counts.
double background_step_chi2(const float* XD, const float* Y, int32_t N) {
    if (N < 6) return HUGE_VAL;
    const double lo = lowest(XD, N), hi = highest(XD, N), step = mean_step(XD, N);
    double best = HUGE_VAL;
    for (double dir : {1.0, -1.0}) {
        const PeakModel model = [dir](double x, const double* p) {
            return p[0] + p[1] * 0.5 * (1.0 + std::erf(dir * (x - p[2]) / (std::sqrt(2.0) * p[3])));
        };
        // From the means of the three points at either end.
        double first = 0.0, last = 0.0;
        for (int k = 0; k < 3; ++k) {
            first += Y[k] / 3.0;
            last += Y[N - 1 - k] / 3.0;
        }
        ModelParams mp;
        mp.n = 4;
        const double start[4] = {dir > 0 ? first : last, dir > 0 ? last - first : first - last, 0.5 * (lo + hi), step};
        std::copy(start, start + 4, mp.p);
        mp.step[2] = mp.step[3] = 1.0e-4 * std::max(step, 1.0e-3);
        const double low[MODEL_MAX_PARAMS] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL, 0.2 * step, -HUGE_VAL, -HUGE_VAL};
        double chi2 = HUGE_VAL;
        if (fit_model(model, XD, Y, N, mp, low, chi2)) best = std::min(best, chi2);
    }
    return best;
}

}  // namespace

PeakCurve gaussian_curve(const float X[4], float MIN_SIGMA, const float* XD, const float* Y, int32_t N) {
    PeakCurve c;
    c.model = [](double x, const double* p) {
        const double u = (x - p[CENTRE]) / p[3];
        return p[BACKGROUND] + p[HEIGHT] * std::exp(-u * u / 2.0);
    };
    c.params.n = 4;
    const double p[4] = {X[0], X[2] / X[1], X[3], X[1]};
    std::copy(p, p + 4, c.params.p);
    hold_on_bound(c.params, BACKGROUND, 0.0);
    hold_on_bound(c.params, 3, MIN_SIGMA);
    c.min_fwhm = 2.3548 * MIN_SIGMA;
    c.chi2 = model_chi2(c.model, XD, Y, N, c.params.p);
    return c;
}

bool flat_top_curve(const float* XD, const float* Y, int32_t N, const PeakCurve& GAUSS, PeakCurve& FLAT) {
    FLAT = PeakCurve{};
    FLAT.model = [](double x, const double* p) {
        return p[BACKGROUND] + p[HEIGHT] * flat_top(x - p[CENTRE], p[3], p[4]);
    };
    const double step = mean_step(XD, N);
    const double fwhm = 2.3548 * GAUSS.params.p[3];
    FLAT.params.n = 5;
    const double start[5] = {GAUSS.params.p[BACKGROUND], GAUSS.params.p[HEIGHT], GAUSS.params.p[CENTRE], 0.4 * fwhm,
                             std::max(0.12 * fwhm, 0.3 * step)};
    std::copy(start, start + 5, FLAT.params.p);
    // The edges no sharper than three tenths of a step: the two or three
    // points of an edge do not resolve sharper ones, and an edge that may
    // turn sharp between them leaves the centre to wander with the sampling.
    const double low[MODEL_MAX_PARAMS] = {0.0, -HUGE_VAL, -HUGE_VAL, 0.0, 0.3 * step, -HUGE_VAL};
    FLAT.params.step[CENTRE] = FLAT.params.step[3] = FLAT.params.step[4] = 1.0e-4 * std::max(step, 1.0e-3);
    if (!fit_model(FLAT.model, XD, Y, N, FLAT.params, low, FLAT.chi2)) return false;
    for (int j = 0; j < 5; ++j) hold_on_bound(FLAT.params, j, low[j]);
    FLAT.min_fwhm = GAUSS.min_fwhm;
    return FLAT.params.p[HEIGHT] > 0.0 && std::isfinite(FLAT.chi2);
}

PeakCurve profile_curve(const VALS_t& VALS, const IPREF_t& IPREF, bool DOUBLET, float DELTA, float MIN_FWHM,
                        const float* XD, const float* Y, int32_t N) {
    PeakCurve c;
    // Background, height, centre, width, eta, ratio: the intensity is the
    // height over the profile's value at its centre.
    c.model = [DOUBLET, DELTA](double x, const double* p) {
        const float w = static_cast<float>(p[3]), eta = static_cast<float>(p[4]), x0 = static_cast<float>(p[CENTRE]);
        const float centre = eta * 0.6366198f / w + (1.0f - eta) * 0.9394373f / w;
        float d1 = 0, d2 = 0, d3 = 0;
        double v = PSVOIGT(static_cast<float>(x), x0, eta, w, d1, d2, d3);
        if (DOUBLET) v += p[5] * PSVOIGT(static_cast<float>(x), x0 + DELTA, eta, w, d1, d2, d3);
        return p[BACKGROUND] + p[HEIGHT] * v / centre;
    };
    const float w = VALS(VAL_FWHM), eta = VALS(VAL_ETA);
    const float centre = eta * 0.6366198f / w + (1.0f - eta) * 0.9394373f / w;
    c.params.n = 6;
    const double p[6] = {VALS(VAL_BACKGROUND), VALS(VAL_INTENSITY) * centre, VALS(VAL_POSITION), w, eta,
                         VALS(VAL_RATIO)};
    std::copy(p, p + 6, c.params.p);
    const int of[6] = {VAL_BACKGROUND, VAL_INTENSITY, VAL_POSITION, VAL_FWHM, VAL_ETA, VAL_RATIO};
    for (int j = 0; j < 6; ++j) c.params.held[j] = IPREF(of[j]) != 1 || (j == 5 && !DOUBLET);
    hold_on_bound(c.params, BACKGROUND, 0.0);
    hold_on_bound(c.params, 3, MIN_FWHM);
    if (eta <= 0.0f || eta >= 1.0f) c.params.held[4] = true;
    c.params.step[CENTRE] = c.params.step[3] = 1.0e-3 * w;
    c.params.step[4] = 1.0e-3;
    c.min_fwhm = MIN_FWHM;
    c.chi2 = model_chi2(c.model, XD, Y, N, c.params.p);
    return c;
}

bool half_height_points(const PeakCurve& C, double LO, double HI, double& LEFT, double& RIGHT) {
    const double* p = C.params.p;
    const double half = p[BACKGROUND] + 0.5 * p[HEIGHT];
    const double dx = std::max(C.min_fwhm, 1.0e-6) / 50.0;
    const auto walk = [&](double dir, double end, double& at) {
        double x = p[CENTRE];
        while (C.model(x, p) > half) {
            x += dir * dx;
            if (dir * (x - end) > 0.0) return false;
        }
        at = x;
        return true;
    };
    const bool left = walk(-1.0, LO, LEFT), right = walk(+1.0, HI, RIGHT);
    return left && right;
}

std::string no_peak_there(const float* XD, const float* Y, int32_t N, const PeakCurve& C) {
    const double* p = C.params.p;
    if (N < 1) return "no peak, no counts";
    // The height the scan shows: the curve at the scan's point where it is
    // highest over the curve at the point where it is lowest.  Where the scan does not
    // reach the background, that lies within the counts, and the background
    // beyond them, which the curve only extrapolates, does not swell it.
    int32_t top = 0, low = 0;
    for (int32_t i = 1; i < N; ++i) {
        if (C.model(XD[i], p) > C.model(XD[top], p)) top = i;
        if (C.model(XD[i], p) < C.model(XD[low], p)) low = i;
    }
    const double xt = XD[top], xl = XD[low];
    const auto shown = [&](const double* q) { return C.model(xt, q) - C.model(xl, q); };
    ModelMatrix cov;
    const double height = shown(p);
    const double sigma = model_covariance(C.model, XD, Y, N, C.params, cov) ? derived_uncertainty(shown, C.params, cov)
                                                                            : HUGE_VAL;
    if (!(height > 0.0 && height >= 3.0 * sigma))
        return Line("no peak, height").e(height, 11, 4).a(" below 3 uncertainties of").e(sigma, 11, 4).str();
    const double lo = lowest(XD, N), hi = highest(XD, N);
    double left = 0.0, right = 0.0;
    if (!half_height_points(C, lo, hi, left, right))
        return Line("no peak, centre").f(p[CENTRE], 10, 4).a(" not bracketed by the counts").str();
    // Counts that come down on one side only: a step in the background
    // explains them within 3 standard errors (chi-square 9) as well.
    const double step_chi2 = background_step_chi2(XD, Y, N);
    if (!(step_chi2 - C.chi2 >= 9.0))
        return Line("no peak, the counts fit a step in the background as well").str();
    // One count above half the highest over the background.
    const int32_t highest_count = static_cast<int32_t>(std::max_element(Y, Y + N) - Y);
    int above = 0;
    for (int32_t i = 0; i < N; ++i)
        above += Y[i] - p[BACKGROUND] > 0.5 * (Y[highest_count] - p[BACKGROUND]) ? 1 : 0;
    if (right - left <= 1.05 * C.min_fwhm && above <= 1)
        return Line("no peak, a single point at").f(p[CENTRE], 10, 4).str();
    return {};
}

}  // namespace kelvor
