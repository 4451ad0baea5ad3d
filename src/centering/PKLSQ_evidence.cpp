#include "centering/PKLSQ_evidence.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

#include "centering/PKLSQ.h"
#include "centering/PROFILE.h"
#include "kit/fortran_format.h"

namespace kelvor {

namespace {

constexpr int BACKGROUND = 0, HEIGHT = 1, CENTRE = 2;

// A flat top's edges (the sigma of their error functions), in steps: a
// ladder of widths, each 1.2 times the last, from a tenth of a step (an
// edge sharper than that leaves at most one point on it, whose count no
// longer tells the width) to a step and a half.  Where an edge falls between
// two points the counts allow a range of widths; the one nearest a third
// of a step is then taken, as wide as the edges of a slit wider than the
// beam on the example profiles' chi scans.
constexpr double EDGE_MIN = 0.1, EDGE_PREFERRED = 0.3, EDGE_MAX = 1.5, EDGE_RISE = 1.2;

// A parameter on its bound stays there: it is no free parameter of the fit.
void hold_on_bound(ModelParams& mp, int j, double low) {
    if (std::isfinite(low) && mp.p[j] <= low + 1.0e-6 * std::fabs(low)) mp.held[j] = true;
}

double lowest(const float* XD, int32_t N) { return N > 0 ? *std::min_element(XD, XD + N) : 0.0; }
double highest(const float* XD, int32_t N) { return N > 0 ? *std::max_element(XD, XD + N) : 0.0; }

// A box of half width A convolved with a Gaussian of sigma S (its edges),
// scaled to 1 at its centre, on a background: the parameters are the
// background, the height, the centre, A and S.  The value at the centre is
// kept from one call to the next: a fit asks for the curve at every point
// with the same width and edges.
struct FlatTopModel {
    double a = NAN, s = NAN, k = 0.0, top = 0.0;
    double operator()(double x, const double* p) {
        if (p[3] != a || p[4] != s) {
            a = p[3];
            s = p[4];
            k = 1.0 / (std::sqrt(2.0) * s);
            top = std::erf(a * k);
        }
        const double d = x - p[CENTRE];
        const double shape = top > 0.0 ? 0.5 * (std::erf((d + a) * k) - std::erf((d - a) * k)) / top : d == 0.0;
        return p[BACKGROUND] + p[HEIGHT] * shape;
    }
};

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

// The best fit of the curve's model with its full width held at a quarter
// more than the widest the fit keeps or wider (on a ladder up to eight
// times that), the other parameters fitted: its chi-square, and the FWHM of
// that fit.
double wide_chi2(const float* XD, const float* Y, int32_t N, const PeakCurve& CURVE, double& FWHM,
                 double* CENTRE_AT = nullptr) {
    const double range = highest(XD, N) - lowest(XD, N);
    // A box with sharp edges as wide as the scan is a flat line: a wide peak
    // is smooth, and a Gaussian stands for it.
    PeakCurve C = CURVE;
    if (!CURVE.smooth) {
        const double* p = CURVE.params.p;
        const float x[4] = {static_cast<float>(p[BACKGROUND]), static_cast<float>(p[3]),
                            static_cast<float>(p[HEIGHT] * p[3]), static_cast<float>(p[CENTRE])};
        C = gaussian_curve(x, static_cast<float>(CURVE.min_fwhm / 2.3548), XD, Y, N);
        C.widest = CURVE.widest;
        C.wide_from = CURVE.wide_from;
        C.wide_fall = CURVE.wide_fall;
    }
    double best = HUGE_VAL;
    FWHM = C.widest * range;
    double low[MODEL_MAX_PARAMS];
    std::fill(low, low + MODEL_MAX_PARAMS, -HUGE_VAL);
    low[BACKGROUND] = 0.0;
    for (double times : {1.25, 2.0, 3.0, 5.0, 8.0}) {
        ModelParams mp = C.params;
        mp.p[C.width] = times * C.widest * range / C.fwhm_per_width;
        mp.held[C.width] = true;
        mp.held[BACKGROUND] = false;
        // The background and height start where they fit the counts best
        // for this width about the curve's centre (a weighted linear fit).
        double s[5] = {};   // sums of w, w g, w g g, w y, w y g
        for (int32_t i = 0; i < N; ++i) {
            double q[MODEL_MAX_PARAMS];
            std::copy(mp.p, mp.p + MODEL_MAX_PARAMS, q);
            q[BACKGROUND] = 0.0;
            q[HEIGHT] = 1.0;
            const double g = C.model(XD[i], q), w = 1.0 / std::max(1.0f, Y[i]);
            s[0] += w, s[1] += w * g, s[2] += w * g * g, s[3] += w * Y[i], s[4] += w * Y[i] * g;
        }
        const double det = s[0] * s[2] - s[1] * s[1];
        if (!(std::fabs(det) > 0.0)) continue;
        mp.p[BACKGROUND] = (s[2] * s[3] - s[1] * s[4]) / det;
        mp.p[HEIGHT] = (s[0] * s[4] - s[1] * s[3]) / det;
        if (mp.p[BACKGROUND] < 0.0) {
            mp.p[BACKGROUND] = 0.0;
            mp.p[HEIGHT] = s[2] > 0.0 ? s[4] / s[2] : 0.0;
        }
        double chi2 = HUGE_VAL;
        const bool ok = fit_model(C.model, XD, Y, N, mp, low, chi2);
        if (ok && chi2 < best) {
            best = chi2;
            FWHM = times * C.widest * range;
            if (CENTRE_AT) *CENTRE_AT = mp.p[CENTRE];
        }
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
    c.fwhm_per_width = 2.3548;
    c.chi2 = model_chi2(c.model, XD, Y, N, c.params.p);
    return c;
}

bool flat_top_curve(const float* XD, const float* Y, int32_t N, const PeakCurve& GAUSS, FlatTop& FLAT, bool QUICK) {
    FLAT = FlatTop{};
    PeakCurve& c = FLAT.curve;
    c.model = FlatTopModel{};
    c.min_fwhm = GAUSS.min_fwhm;
    c.widest = GAUSS.widest;
    c.wide_from = GAUSS.wide_from;
    c.wide_fall = GAUSS.wide_fall;
    c.fwhm_per_width = 2.0;
    c.smooth = false;
    const double step = mean_step(XD, N);
    if (!(step > 0.0)) return false;
    // The box where and as wide as the counts are at half height.
    const PeakStart counts = peak_start(XD, Y, N);
    ModelParams start;
    start.n = 5;
    const double p0[5] = {GAUSS.params.p[BACKGROUND], GAUSS.params.p[HEIGHT], counts.middle,
                          0.5 * std::max<double>(counts.fwhm, step), EDGE_PREFERRED * step};
    std::copy(p0, p0 + 5, start.p);
    start.held[4] = true;
    start.step[CENTRE] = start.step[3] = 1.0e-4 * std::max(step, 1.0e-3);
    const double low[MODEL_MAX_PARAMS] = {0.0, -HUGE_VAL, -HUGE_VAL, 0.0, -HUGE_VAL, -HUGE_VAL};
    // The edges' width is fitted on a ladder, the box fitted with its edges
    // held at each rung: where an edge falls between two points the counts
    // do not tell the width, and a fit that frees it turns singular.  Each
    // rung starts from its neighbour's fit, or from the start where that
    // fails.
    struct Rung {
        double edge = 0.0, chi2 = HUGE_VAL;
        ModelParams params;
        bool fitted = false;
    };
    std::vector<Rung> ladder;
    double e0 = EDGE_PREFERRED * step;
    while (e0 / EDGE_RISE >= EDGE_MIN * step * 0.999) e0 /= EDGE_RISE;
    for (double e = e0; e <= EDGE_MAX * step; e *= EDGE_RISE) ladder.push_back({e, HUGE_VAL, {}, false});
    const auto off = [&](const Rung& r) { return std::fabs(std::log(r.edge / (EDGE_PREFERRED * step))); };
    const auto first =
        std::min_element(ladder.begin(), ladder.end(), [&](const Rung& a, const Rung& b) { return off(a) < off(b); });
    const auto fit_rung = [&](Rung& r, const ModelParams& from) {
        const ModelParams* starts[2] = {&from, &start};
        for (int t = 0; t < (&from == &start ? 1 : 2); ++t) {
            ModelParams mp = *starts[t];
            mp.p[4] = r.edge;
            double chi2 = HUGE_VAL;
            if (fit_model(c.model, XD, Y, N, mp, low, chi2) && mp.p[HEIGHT] > 0.0) {
                r.params = mp;
                r.chi2 = chi2;
                r.fitted = true;
                return;
            }
        }
    };
    fit_rung(*first, start);
    // A Gaussian that fits within counting statistics, where the box fits
    // no better, leaves a flat top no part to play: the ladder is left out.
    const int nu = std::max(N - 4, 1);
    if (QUICK && first->fitted && !(first->chi2 < GAUSS.chi2) && GAUSS.chi2 <= nu + 3.0 * std::sqrt(2.0 * nu)) {
        FLAT.cut_short = true;
        return false;
    }
    // Up and down the ladder until the fits fall far behind the best.
    const auto climb = [&](auto from, auto to) {
        const ModelParams* last = first->fitted ? &first->params : &start;
        double best = first->chi2, previous = first->chi2;
        for (auto r = from; r != to; ++r) {
            fit_rung(*r, *last);
            if (!r->fitted) continue;
            last = &r->params;
            best = std::min(best, r->chi2);
            if (r->chi2 > previous && r->chi2 > best + 10.0 * std::max(best / std::max(N - 5, 1), 1.0)) break;
            previous = r->chi2;
        }
    };
    climb(first + 1, ladder.end());
    climb(std::make_reverse_iterator(first), ladder.rend());
    for (const Rung& r : ladder)
        if (r.fitted) FLAT.best_chi2 = std::min(FLAT.best_chi2, r.chi2);
    if (!std::isfinite(FLAT.best_chi2)) return false;
    // Of the widths the counts allow (within a chi-square of 1, times the
    // goodness of fit, of the best) the one nearest the preferred width.
    const double gof = std::max(FLAT.best_chi2 / std::max(N - 5, 1), 1.0);
    const Rung* taken = nullptr;
    for (const Rung& r : ladder)
        if (r.fitted && r.chi2 <= FLAT.best_chi2 + gof && (!taken || off(r) < off(*taken))) taken = &r;
    c.params = taken->params;
    c.chi2 = taken->chi2;
    for (int j = 0; j < 4; ++j) hold_on_bound(c.params, j, low[j]);
    // The centre's uncertainty with the edges held, and the spread of the
    // centres over the widths that the counts allow within a chi-square of
    // 4 (half of it for one standard uncertainty).
    double su[MODEL_MAX_PARAMS];
    const double held = model_uncertainties(c.model, XD, Y, N, c.params, su) ? su[CENTRE] : HUGE_VAL;
    double spread = 0.0;
    for (const Rung& r : ladder)
        if (r.fitted && r.chi2 <= FLAT.best_chi2 + 4.0 * gof)
            spread = std::max(spread, std::fabs(r.params.p[CENTRE] - c.params.p[CENTRE]));
    FLAT.centre_su = std::sqrt(held * held + 0.25 * spread * spread);
    return true;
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
    c.second = DOUBLET ? DELTA : 0.0;
    c.chi2 = model_chi2(c.model, XD, Y, N, c.params.p);
    return c;
}

namespace {

// Where the curve falls to half its height above the background on either
// side of AT, walking out from there.
bool half_height_about(const PeakCurve& C, double AT, double LO, double HI, double& LEFT, double& RIGHT) {
    const double* p = C.params.p;
    // (The height is the curve's own at its centre; at a doublet's alpha2
    // the curve there.)
    const double half = p[BACKGROUND] + 0.5 * (AT == p[CENTRE] ? p[HEIGHT] : C.model(AT, p) - p[BACKGROUND]);
    const double dx = std::max(C.min_fwhm, 1.0e-6) / 50.0;
    const auto walk = [&](double dir, double end, double& at) {
        double x = AT;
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

}  // namespace

bool half_height_points(const PeakCurve& C, double LO, double HI, double& LEFT, double& RIGHT) {
    return half_height_about(C, C.params.p[CENTRE], LO, HI, LEFT, RIGHT);
}

namespace {

// Whether the counts bracket the component of the curve centred at AT: it
// lies at least INSIDE steps inside the scan, on either side of it the counts
// come down three counting errors below the curve there, and the curve's
// half-height points about it lie within the scan or at most a step beyond
// its ends (anywhere, for a peak as wide as two thirds of the scan or
// more).
bool component_bracketed(const float* XD, const float* Y, int32_t N, const PeakCurve& C, double AT, double INSIDE = 1.0) {
    const double lo = lowest(XD, N), hi = highest(XD, N), step = mean_step(XD, N), range = hi - lo;
    if (!(AT >= lo + INSIDE * step && AT <= hi - INSIDE * step)) return false;
    // The counts come down on both sides: on each, the lowest count lies
    // three counting errors below the curve's top.  (Beyond the centre of a
    // peak cut by the scan's end the counts go on rising.)
    const double top = C.model(AT, C.params.p);
    double below[2] = {HUGE_VAL, HUGE_VAL};
    for (int32_t i = 0; i < N; ++i) {
        double& b = below[XD[i] < AT ? 0 : 1];
        b = std::min(b, static_cast<double>(Y[i]));
    }
    const double fall = 3.0 * std::sqrt(std::max(top, 1.0));
    if (!(top - below[0] >= fall && top - below[1] >= fall)) return false;
    // Both half-height points within the scan or a step beyond its ends:
    // the end point then lies on the flank, at about half height or below.
    // (A peak 6 steps wide 2 steps off the middle of an 11-point scan has
    // its half-height point on the end point, and the noise puts the
    // fitted one beyond it half the time.)  A peak as wide as two thirds of
    // the scan or more (and no wider than the fit keeps, which no_peak_there
    // refuses) reaches past the ends with its flanks wherever it stands.
    double left = 0.0, right = 0.0;
    if (!half_height_about(C, AT, lo - 3.0 * range, hi + 3.0 * range, left, right)) return false;
    return (left >= lo - step && right <= hi + step) || right - left >= 2.0 / 3.0 * range;
}

}  // namespace

bool centre_bracketed(const float* XD, const float* Y, int32_t N, const PeakCurve& C) {
    const double centre = C.params.p[CENTRE];
    if (C.second == 0.0) return component_bracketed(XD, Y, N, C, centre);
    const double lo = lowest(XD, N), hi = highest(XD, N), other = centre + C.second;
    const bool both_within = centre >= lo && centre <= hi && other >= lo && other <= hi;
    // A doublet's alpha1, the centre reported, bracketed by the counts (half
    // a step inside the scan is enough: alpha2's flank, the separation
    // held, places it as well) is kept wherever alpha2 stands, provided the
    // counts tell the one from the other: alpha2 lies within the scan, or
    // past its far end with its flank rising into the counts there (the
    // count at that end three counting errors above the lowest between
    // alpha1 and it), or an alpha1 one separation before the peak would lie
    // within the scan, where the counts would show it.  (Alone in the scan
    // next to its far end, alpha2 passes for alpha1 with alpha2 beyond.)
    if (component_bracketed(XD, Y, N, C, centre, 0.5)) {
        if (both_within) return true;
        const double before = centre - C.second;
        if (before >= lo + mean_step(XD, N) && before <= hi - mean_step(XD, N)) return true;
        int32_t end = 0;
        for (int32_t i = 1; i < N; ++i)
            if (std::fabs(XD[i] - other) < std::fabs(XD[end] - other)) end = i;
        double between = HUGE_VAL;
        for (int32_t i = 0; i < N; ++i)
            if ((XD[i] - centre) * (XD[i] - XD[end]) < 0.0) between = std::min(between, static_cast<double>(Y[i]));
        if (Y[end] - between >= 3.0 * std::sqrt(std::max(Y[end], 1.0f))) return true;
    }
    // Else the pair: alpha1 and alpha2 within the scan, and alpha2
    // bracketed by the counts, or the counts between them coming down three
    // counting errors below the curve at each (the fit holds their
    // separation and ratio, so each flank of the pair places both).
    if (!both_within) return false;
    if (component_bracketed(XD, Y, N, C, other)) return true;
    double between = HUGE_VAL;
    for (int32_t i = 0; i < N; ++i)
        if ((XD[i] - centre) * (XD[i] - other) < 0.0) between = std::min(between, static_cast<double>(Y[i]));
    for (const double at : {centre, other}) {
        const double top = C.model(at, C.params.p);
        if (!(top - between >= 3.0 * std::sqrt(std::max(top, 1.0)))) return false;
    }
    return true;
}

double curve_fwhm(const float* XD, int32_t N, const PeakCurve& C) {
    const double lo = lowest(XD, N), hi = highest(XD, N), range = hi - lo;
    double left = 0.0, right = 0.0;
    return half_height_points(C, lo - 3.0 * range, hi + 3.0 * range, left, right) ? right - left : HUGE_VAL;
}

std::string wider_than_the_scan(double FWHM, double RANGE) {
    std::string range, fwhm;
    told_apart(RANGE, FWHM, 1.0, 4, range, fwhm);
    return Line("FWHM").a(fwhm).a(" wider than the scan's range").a(range).str();
}

std::string outside_the_scan(double X, double LO, double HI) {
    std::string at, end;
    const int d = X > HI ? told_apart(HI, X, 1.0, 4, end, at) : told_apart(X, LO, 1.0, 4, at, end);
    return Line("centre").a(at).a(" outside the scan").a(plain_number(LO, d)).a(" to").a(plain_number(HI, d)).str();
}

int told_apart(double A, double B, double FACTOR, int DECIMALS, std::string& BELOW, std::string& ABOVE) {
    int d = DECIMALS;
    const auto printed = [](double v, int decimals) {
        const double scale = std::pow(10.0, decimals);
        return std::round(v * scale) / scale;
    };
    while (d < DECIMALS + 4 && A < B * FACTOR && !(printed(A, d) < printed(B, d) * FACTOR)) ++d;
    BELOW = plain_number(A, d);
    ABOVE = plain_number(B, d);
    return d;
}

std::string plain_number(double V, int DECIMALS) {
    // Beyond a hundred thousand degrees or a thousand million counts a
    // number tells nothing more than its size.
    const double limit = DECIMALS >= 4 ? 1.0e5 : 1.0e9;
    if (std::isnan(V)) return " (no number)";
    if (V >= limit) return Line(" over ").i_wide(static_cast<long long>(limit), 2).str();
    if (V <= -limit) return Line(" below ").i_wide(-static_cast<long long>(limit), 2).str();
    const std::string field = Line().f_wide(V, DECIMALS + 3, DECIMALS).str();
    return " " + field.substr(field.find_first_not_of(' '));
}

std::string wide_top(const float* XD, const float* Y, int32_t N, double WIDEST, double WIDE_FROM) {
    if (N < 6) return {};
    const double lo = lowest(XD, N), hi = highest(XD, N), step = mean_step(XD, N), range = hi - lo;
    const PeakStart s = peak_start(XD, Y, N);
    // Counts that cross half height nearer than a wide curve's width show a
    // narrow peak, however weak: no wide curve is tried on them.
    if (s.fwhm < WIDE_FROM * range) return {};
    const float x[4] = {std::max(s.background, 0.0f), std::max(s.fwhm, 1.0f * static_cast<float>(step)) / 2.3548f,
                        (s.top - s.background) * s.fwhm / 2.3548f, s.middle};
    PeakCurve c = gaussian_curve(x, static_cast<float>(step / 2.3548), XD, Y, N);
    c.widest = WIDEST;
    c.wide_from = WIDE_FROM;
    double fwhm = range, centre = NAN;
    const double wide = wide_chi2(XD, Y, N, c, fwhm, &centre);
    // The weighted mean count: a flat background.
    double sw = 0.0, swy = 0.0;
    for (int32_t i = 0; i < N; ++i) {
        const double w = 1.0 / std::max(1.0f, Y[i]);
        sw += w;
        swy += w * Y[i];
    }
    double flat = 0.0;
    for (int32_t i = 0; i < N; ++i) flat += (Y[i] - swy / sw) * (Y[i] - swy / sw) / std::max(1.0f, Y[i]);
    const double nu = N - 3;
    if (wide <= nu + 3.0 * std::sqrt(2.0 * nu) && flat - wide >= 9.0 && centre >= lo + step && centre <= hi - step)
        return wider_than_the_scan(fwhm, range);
    return {};
}

int32_t counts_above_half(const float* Y, int32_t N, double BACKGROUND) {
    const float highest_count = *std::max_element(Y, Y + N);
    int32_t above = 0;
    for (int32_t i = 0; i < N; ++i) above += Y[i] - BACKGROUND > 0.5 * (highest_count - BACKGROUND) ? 1 : 0;
    return above;
}

bool a_lone_count(const float* Y, int32_t N, double BACKGROUND) {
    if (N < 1 || counts_above_half(Y, N, BACKGROUND) > 1) return false;
    const int32_t top = static_cast<int32_t>(std::max_element(Y, Y + N) - Y);
    const double quarter = BACKGROUND + 0.25 * (Y[top] - BACKGROUND);
    return (top == 0 || Y[top - 1] <= quarter) && (top == N - 1 || Y[top + 1] <= quarter);
}

bool alpha2_beside(const float* XD, const float* Y, int32_t N, double DELTA) {
    if (N < 2) return false;
    const int32_t top = static_cast<int32_t>(std::max_element(Y, Y + N) - Y);
    const double floor = *std::min_element(Y, Y + N), at = XD[top] + DELTA;
    const double reach = std::max(0.25 * std::fabs(DELTA), static_cast<double>(mean_step(XD, N)));
    for (int32_t i = 0; i < N; ++i)
        if (i != top && std::fabs(XD[i] - at) <= reach && Y[i] - floor >= 0.25 * (Y[top] - floor)) return true;
    return false;
}

std::string a_single_point(const float* XD, const float* Y, int32_t N, double BACKGROUND) {
    const int32_t top = static_cast<int32_t>(std::max_element(Y, Y + N) - Y);
    // At an end, a neighbour four counting errors above the background is
    // the flank of a peak beyond the end.
    const int32_t next = top == 0 ? 1 : top == N - 1 ? N - 2 : -1;
    if (next >= 0 && next < N && Y[next] - BACKGROUND >= 4.0 * std::sqrt(std::max<double>(Y[next], 1.0)))
        return Line("a peak cut by the scan's end at").a(plain_number(XD[top], 4)).str();
    return Line("a single point at").a(plain_number(XD[top], 4)).str();
}

std::string no_peak_there(const float* XD, const float* Y, int32_t N, const PeakCurve& C) {
    const double* p = C.params.p;
    if (N < 1) return "no counts";
    const double lo = lowest(XD, N), hi = highest(XD, N), range = hi - lo;
    const double fwhm = curve_fwhm(XD, N, C);
    // One count above half the highest over the background, the curve as
    // narrow as the fit lets it be: a cosmic ray, wherever it strikes.
    // (A doublet's alpha1 beside alpha2's counts is no lone count.)
    if (fwhm <= 1.05 * C.min_fwhm && a_lone_count(Y, N, p[BACKGROUND]) &&
        !(C.second != 0.0 && alpha2_beside(XD, Y, N, C.second)))
        return a_single_point(XD, Y, N, p[BACKGROUND]);
    // A peak wider than the fit keeps shows only a curved top, which places
    // no centre.
    if (!(fwhm <= C.widest * range)) return wider_than_the_scan(fwhm, range);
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
    if (!(height > 0.0 && height >= 3.0 * sigma)) {
        Line why("height");
        if (std::isfinite(sigma)) {
            std::string h, s;
            told_apart(height, sigma, 3.0, 1, h, s);
            why.a(h).a(" below 3 uncertainties of").a(s);
        } else {
            why.a(plain_number(height, 1)).a(" below 3 uncertainties of a singular fit");
        }
        return why.str();
    }
    // A wide curve (PeakCurve::wide_from) on a high background where one
    // wider than the fit keeps fits the counts within 3 standard errors
    // (chi-square 9) as well: the curved top of a wide peak, whose width
    // the counts cannot tell.  A narrower curve places its centre within
    // the scan however weak it is: its height and the bracketing tests
    // judge it.  Nor is a curve that falls within the scan further than
    // the top of a wide peak would (PeakCurve::wide_fall) such a top.
    double cmax = 0.0, cmin = HUGE_VAL;
    for (int32_t i = 0; i < N; ++i) {
        const double v = C.model(XD[i], p);
        cmax = std::max(cmax, v);
        cmin = std::min(cmin, v);
    }
    double wide_fwhm = range;
    if (fwhm >= C.wide_from * range && !(cmin < (1.0 - C.wide_fall) * cmax) &&
        !(wide_chi2(XD, Y, N, C, wide_fwhm) - C.chi2 >= 9.0))
        return Line("FWHM").a(plain_number(fwhm, 4)).a(" or wider than the scan's range").a(plain_number(range, 4)).str();
    if (!centre_bracketed(XD, Y, N, C))
        return Line("centre").a(plain_number(p[CENTRE], 4)).a(" not bracketed by the counts").str();
    // Counts that come down on one side only: a step in the background
    // explains them within 3 standard errors (chi-square 9) as well.
    const double step_chi2 = background_step_chi2(XD, Y, N);
    if (!(step_chi2 - C.chi2 >= 9.0))
        return Line("the counts fit a step in the background as well").str();
    return {};
}

}  // namespace kelvor
