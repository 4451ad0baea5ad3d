// The centering's fits of its chi and final omega scans: start values from
// what the scan shows, the bounded fits, and the judgement whether the
// fitted curve describes a peak of the scan.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "centering/PKLSQ.h"
#include "centering/PKLSQ_evidence.h"
#include "kit/fortran_format.h"

namespace kelvor {

namespace {

// The widest chi curve kept, in ranges of the scan: a sigma as long as the
// range.  The counts of a wider peak show no more than a curved top.  (The
// widths and fall from which a curve may be such a top: PeakCurve.)
constexpr double CHI_WIDEST = 2.3548, CHI_WIDE_FROM = 0.4, CHI_WIDE_FALL = 5.0 / 6.0;

// The first of the highest of the counts Y of N points.
int32_t highest_point(const float* Y, int32_t N) {
    int32_t top = 0;
    for (int32_t i = 1; i < N; ++i)
        if (Y[i] > Y[top]) top = i;
    return top;
}

// Where the counts Y cross LEVEL, walking from point TOP in the direction DIR
// (+1 or -1), interpolated between the points; the scan's end point where
// they do not (then INSIDE is false).
float level_crossing(const float* XD, const float* Y, int32_t N, int32_t top, int32_t dir, float level, bool& inside) {
    int32_t i = top;
    while (i + dir >= 0 && i + dir < N && Y[i + dir] > level) i += dir;
    inside = i + dir >= 0 && i + dir < N;
    if (!inside) return XD[i];
    const float y0 = Y[i], y1 = Y[i + dir];
    const float f = y0 > y1 ? (y0 - level) / (y0 - y1) : 0.0f;
    return XD[i] + f * (XD[i + dir] - XD[i]);
}

// The chi fit's Gaussian on its background at X (parameters as PKLSQ_ONE's).
float chi_profile(const float X[4], float x) {
    const float u = (x - X[3]) / X[1];
    return X[2] / X[1] * std::exp(-u * u / 2.0f) + X[0];
}

// Whether a converged fit's centre X0 lies beyond the scan's end next to
// the highest count: a peak cut by that end, whose one high count is its
// flank, not a single point.
bool past_the_highest_end(const float* XD, const float* Y, int32_t N, float X0) {
    const int32_t top = highest_point(Y, N);
    if (top != 0 && top != N - 1) return false;
    const float end = XD[top], other = XD[top == 0 ? N - 1 : 0];
    return (X0 - end) * (end - other) > 0.0f;
}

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

// The distance from the highest count to the first point whose count is at
// least half of it, walking in from the scan's start, or from its end where
// FROM_END.
float first_half_width(const float* XD, const float* Y, int32_t N, bool FROM_END) {
    const int32_t top = highest_point(Y, N), dir = FROM_END ? -1 : 1;
    int32_t i = FROM_END ? N - 1 : 0;
    while (i != top && !(Y[i] >= 0.5f * Y[top])) i += dir;
    return std::fabs(XD[i] - XD[top]);
}

// Whether the counts show a doublet's components apart: a second maximum
// about DELTA (alpha2's offset from alpha1) from the highest count, the
// counts between the two dipping three counting errors below the lower.
bool doublet_resolved(const float* XD, const float* Y, int32_t N, float DELTA) {
    const int32_t top = highest_point(Y, N);
    const float at = XD[top] + DELTA, reach = std::max(0.25f * std::fabs(DELTA), mean_step(XD, N));
    int32_t second = -1;
    for (int32_t i = 0; i < N; ++i)
        if (i != top && std::fabs(XD[i] - at) <= reach && (second < 0 || Y[i] > Y[second])) second = i;
    if (second < 0) return false;
    const int32_t a = std::min(top, second), b = std::max(top, second);
    if (b - a < 2) return false;
    const float dip = *std::min_element(Y + a + 1, Y + b);
    return dip <= Y[second] - 3.0f * std::sqrt(std::max(Y[second], 1.0f));
}

// Where the Gaussian fit of the chi scan fails or is refused: the flat top
// alone, from the Gaussian's start values START (sigma bounded by
// MIN_SIGMA), taken where it describes a peak of the scan.  X and SIGPOS as
// fit_chi_peak gives them.
bool flat_top_alone(const float* XD, const float* Y, float* YC, int32_t N, const float START[4], float MIN_SIGMA,
                    float X[4], float& SIGPOS) {
    // A top of three points or more: two high counts between low ones are
    // a peak narrower than a step, whose centre between them no curve tells.
    const float half = START[0] + 0.5f * START[2] / START[1];
    if (N < 6 || std::count_if(Y, Y + N, [half](float y) { return y > half; }) < 3) return false;
    FlatTop flat;
    PeakCurve gauss = gaussian_curve(START, MIN_SIGMA, XD, Y, N);
    gauss.widest = CHI_WIDEST;
    gauss.wide_from = CHI_WIDE_FROM;
    gauss.wide_fall = CHI_WIDE_FALL;
    if (!flat_top_curve(XD, Y, N, gauss, flat)) return false;
    const PeakCurve& c = flat.curve;
    std::vector<float> fitted(static_cast<size_t>(N));
    for (int32_t i = 0; i < N; ++i) fitted[static_cast<size_t>(i)] = static_cast<float>(c.model(XD[i], c.params.p));
    if (!curve_off_the_counts(Y, fitted.data(), N, static_cast<float>(c.params.p[0])).empty() ||
        !no_peak_there(XD, Y, N, c).empty())
        return false;
    X[0] = static_cast<float>(c.params.p[0]);
    X[1] = START[1];
    X[2] = static_cast<float>(c.params.p[1]) * START[1];
    X[3] = static_cast<float>(c.params.p[2]);
    SIGPOS = static_cast<float>(flat.centre_su);
    std::copy(fitted.begin(), fitted.end(), YC);
    return true;
}

}  // namespace

PeakStart peak_start(const float* XD, const float* Y, int32_t N) {
    PeakStart p;
    if (N < 1) return p;
    const int32_t last = N - 1;
    const int32_t k = N >= 4 ? 1 : 0;   // two points at each end when there are four
    p.background = std::min((Y[0] + Y[k]) / 2.0f, (Y[last] + Y[last - k]) / 2.0f);
    const int32_t top = highest_point(Y, N);
    p.top = Y[top];
    p.position = XD[top];
    // Where the counts cross half height, walking out from the highest point.
    const float half = p.background + (p.top - p.background) / 2.0f;
    bool inside = false;
    const float up = level_crossing(XD, Y, N, top, +1, half, inside), down = level_crossing(XD, Y, N, top, -1, half, inside);
    p.fwhm = std::max(std::fabs(up - down), 0.5f * mean_step(XD, N));
    p.middle = (up + down) / 2.0f;
    return p;
}

std::string curve_off_the_counts(const float* Y, const float* YC, int32_t N, float B) {
    if (N < 1) return {};
    const int32_t top = highest_point(Y, N);
    const double y = Y[top], c = YC[top], b = B;
    if (!(b >= 0.0)) return Line("misses the counts, background").a(plain_number(b, 1)).a(" below zero").str();
    if (!(b <= y))
        return Line("misses the counts, background").a(plain_number(b, 1)).a(" above the highest count")
            .a(plain_number(y, 1))
            .str();
    // Three counting errors besides half the height, so that counting noise
    // alone passes.
    const double noise = 3.0 * std::sqrt(std::max({y, c, 1.0}));
    if (!(std::fabs(c - y) <= 0.5 * (y - b) + noise))
        return Line("misses the counts, curve").a(plain_number(c, 1)).a(" at highest count").a(plain_number(y, 1)).str();
    return {};
}

namespace {

// The curve last drawn meets the counts within their rounding: the fit
// found no uncertainty because nothing was left over, not because the counts
// fix no parameter (a plateau across the scan, say).
bool exact_curve(const float* Y, const float* YC, int32_t N) {
    double s = 0.0;
    for (int32_t i = 0; i < N; ++i) {
        const double r = Y[i] - YC[i];
        s += r * r / (Y[i] > 0.0f ? Y[i] : 1.0f);
    }
    return s / std::max(N - 4, 1) < 1.0e-3;
}

}  // namespace

bool fit_chi_peak(const float* XD, const float* Y, float* YC, int32_t N, float X[4], float& SIGPOS, std::string& WHY) {
    WHY.clear();
    const PeakStart s = peak_start(XD, Y, N);
    // The background stays at 0 or above; a background below would let a
    // peak that fills the scan run off towards a parabola.  The full width
    // stays at the scan's step or above: a narrower width is not resolved,
    // and two equal counts between lower ones would shrink the Gaussian
    // towards a spike between them until the fit turned singular.
    constexpr float none = -std::numeric_limits<float>::infinity();
    const float low[4] = {0.0f, mean_step(XD, N) / 2.3548f, none, none};
    const float sigma = std::max(s.fwhm / 2.3548f, low[1]);
    X[0] = std::max(s.background, 0.0f);
    X[1] = sigma;
    X[2] = (s.top - s.background) * sigma;
    X[3] = s.position;
    const float start[4] = {X[0], X[1], X[2], X[3]};
    float sig[4] = {};
    int32_t ierr = 1;
    bool reported = false;
    std::string said;
    pklsq_one(XD, Y, YC, N, X, ierr, sig, reported, low, &said);
    if (ierr != 0) {
        // A singular or unconverged fit says so; the others end silently.
        if (reported)
            WHY = said;
        else if (N < 5)
            WHY = " Chi fit failed: too few points";
        else
            WHY = exact_curve(Y, YC, N) ? " Chi fit failed: no uncertainty (an exact fit)"
                                        : " Chi fit failed: no uncertainty";
    } else {
        SIGPOS = sig[3];
        const ScanSpan scan = span_of(XD, N);
        Line why(" Chi fit rejected: ");
        // A sigma as long as the scan's range is the widest kept.
        if (!(X[1] > 0.0f))
            WHY = why.a("sigma").a(plain_number(X[1], 4)).a(" not positive").str();
        else if (!(X[2] > 0.0f))
            WHY = why.a("height").a(plain_number(X[2] / X[1], 1)).a(" not positive").str();
        else if (!(X[1] < scan.range()))
            WHY = why.a(wider_than_the_scan(2.3548 * X[1], scan.range())).str();
        else if (!scan.holds(X[3]))
            WHY = why.a(outside_the_scan(X[3], scan.lo, scan.hi)).str();
    }
    if (WHY.empty()) {
        // YC is the profile before the last shift, and a fit far from the
        // counts may end on a large one (its uncertainties, swollen by the
        // misfit, make the shift look small): judge the curve at the final
        // values.
        std::vector<float> fitted(static_cast<size_t>(N));
        for (int32_t i = 0; i < N; ++i) fitted[static_cast<size_t>(i)] = chi_profile(X, XD[i]);
        const std::string off = curve_off_the_counts(Y, fitted.data(), N, X[0]);
        if (!off.empty()) WHY = " Chi fit rejected: " + off;
    }
    if (!WHY.empty()) {
        // A Gaussian cannot follow a flat top that fills the scan: it runs
        // off, or misses the top by half its height.  The box alone may
        // still describe the peak.
        if (flat_top_alone(XD, Y, YC, N, start, low[1], X, SIGPOS)) {
            WHY.clear();
            return true;
        }
        // A single count standing out (a cosmic ray) is refused as one,
        // whichever way the Gaussian failed on it, and so is a top wider
        // than the scan, on which the Gaussian runs off.
        // A fit centred past the end at the one high count names the cut
        // peak.
        if (a_lone_count(Y, N, s.background) && !(ierr == 0 && past_the_highest_end(XD, Y, N, X[3])))
            WHY = " Chi fit rejected: " + a_single_point(XD, Y, N, s.background);
        else if (const std::string wide = wide_top(XD, Y, N, CHI_WIDEST, CHI_WIDE_FROM); !wide.empty())
            WHY = " Chi fit rejected: " + wide;
        return false;
    }
    // The Gaussian, or a flat top where the counts show one (a slit wider
    // than the beam): the centre from all the points of the top's edges.
    // (The flat top's whole ladder of edge widths is left out where the
    // Gaussian fits within counting statistics, unless the counts would be
    // refused: a flat top may show a peak a Gaussian does not.)
    PeakCurve gauss = gaussian_curve(X, low[1], XD, Y, N);
    gauss.widest = CHI_WIDEST;
    gauss.wide_from = CHI_WIDE_FROM;
    gauss.wide_fall = CHI_WIDE_FALL;
    PeakCurve curve = gauss;
    FlatTop flat;
    bool flat_top = false;
    std::string absent;
    for (bool quick : {true, false}) {
        flat_top = flat_top_curve(XD, Y, N, gauss, flat, quick) && flat.best_chi2 < gauss.chi2 - 2.0;
        curve = flat_top ? flat.curve : gauss;
        absent = no_peak_there(XD, Y, N, curve);
        if (absent.empty() || !flat.cut_short) break;
    }
    if (!absent.empty()) {
        WHY = " Chi fit rejected: " + (a_lone_count(Y, N, s.background) ? a_single_point(XD, Y, N, s.background) : absent);
        return false;
    }
    X[3] = static_cast<float>(curve.params.p[2]);
    if (flat_top) SIGPOS = static_cast<float>(flat.centre_su);
    for (int32_t i = 0; i < N; ++i) YC[i] = static_cast<float>(curve.model(XD[i], curve.params.p));
    return true;
}

bool fit_omega_peak(const float* XD, const float* COUNTS, int32_t NPTS, const float WL[2], float SHIFT, float TTH,
                    VALS_t& VALS, const IPREF_t& IPREF, float* YC, SIGVAL_t& SIGVAL, float& CHI2, int32_t& IERR,
                    std::string& WHY) {
    const PeakStart s = peak_start(XD, COUNTS, NPTS);
    const float eta = std::clamp(VALS(VAL_ETA), 0.0f, 1.0f);
    // The profile's height per unit area at its centre, times the width.
    const float peak = eta * 0.6366198f + (1.0f - eta) * 0.9394373f;
    float delta = 0.0f, q = 0.0f;
    const bool doublet = WL[1] >= 0.1f && alpha2_offset(WL[0], WL[1], TTH, SHIFT, delta);
    if (doublet) q = std::max(VALS(VAL_RATIO), 0.0f);
    // The fit keeps the background at 0 or above and the width at the scan's
    // step or above: a narrower width is not resolved, and two equal counts
    // between lower ones would shrink the profile towards a spike between
    // them, its intensity without end, until the fit turned singular.
    const float step = mean_step(XD, NPTS);
    const VALS_t given = VALS;
    const auto start_at = [&](float position, float width) {
        VALS = given;
        VALS(VAL_BACKGROUND) = s.background;
        VALS(VAL_FWHM) = width;
        VALS(VAL_INTENSITY) = (s.top - s.background) * width / peak / (1.0f + q);
        VALS(VAL_POSITION) = position;
        VALS(VAL_ETA) = eta;
    };
    // Two starts for a doublet.  Where its components overlap, the highest
    // count lies between them, nearer the stronger alpha1, and the width at
    // half height includes their separation: the start is pulled back
    // towards alpha1 and narrowed.  Where the counts show the components
    // apart, the highest count M is alpha1's own: the start is there, the
    // background the first point's count, the width W from the first point
    // at half of M (walking in from the end away from alpha2, which at
    // -2theta is the scan's last point), at least three steps, and the
    // intensity M W / step.
    const float pull = delta * q / (1.0f + q);
    const auto pulled = [&] {
        start_at(s.position - pull, std::max({s.fwhm - std::fabs(pull), s.fwhm / 2.0f, step}));
    };
    const bool from_end = (XD[NPTS - 1] - XD[0]) * delta < 0.0f;
    const auto apart = [&] {
        start_at(s.position, std::max(first_half_width(XD, COUNTS, NPTS, from_end), 3.0f * step));
        VALS(VAL_BACKGROUND) = COUNTS[0];
        VALS(VAL_INTENSITY) = s.top * VALS(VAL_FWHM) / step;
    };
    const bool resolved = doublet && doublet_resolved(XD, COUNTS, NPTS, delta);
    if (resolved)
        apart();
    else
        pulled();
    float r = 0.0f;
    PKLSQ(XD, COUNTS, NPTS, WL, SHIFT, TTH, VALS, IPREF, YC, SIGVAL, r, CHI2, IERR, true);
    if (doublet && IERR == PKLSQ_SINGULAR) {
        // Tried from the other start before it is refused.
        if (resolved)
            pulled();
        else
            apart();
        PKLSQ(XD, COUNTS, NPTS, WL, SHIFT, TTH, VALS, IPREF, YC, SIGVAL, r, CHI2, IERR, true);
    }
    // A single count standing out (a cosmic ray) is refused as one, however
    // the fit ended on it; alpha1's top beside alpha2's counts is none.
    const bool lone = a_lone_count(COUNTS, NPTS, s.background) &&
                      !(doublet && alpha2_beside(XD, COUNTS, NPTS, delta));
    if (IERR != PKLSQ_CONVERGED && lone) {
        WHY = " Omega fit rejected: " + a_single_point(XD, COUNTS, NPTS, s.background);
        return false;
    }
    // So is a peak wider than the scan, on which the fit runs off.
    if (IERR != PKLSQ_CONVERGED) {
        if (const std::string wide = wide_top(XD, COUNTS, NPTS); !wide.empty()) {
            WHY = " Omega fit rejected: " + wide;
            return false;
        }
    }
    switch (IERR) {
    case PKLSQ_CONVERGED: WHY.clear(); break;
    case PKLSQ_NO_CONVERGENCE: WHY = " Omega fit failed: no convergence in 200 cycles"; return false;
    case PKLSQ_NOTHING_TO_FIT: WHY = " Omega fit failed: too few points"; return false;
    default: WHY = " Omega fit failed: singular (an exact fit, or a fit run away from the counts)"; return false;
    }
    const ScanSpan scan = span_of(XD, NPTS);
    const float w = VALS(VAL_FWHM), x0 = VALS(VAL_POSITION);
    Line why(" Omega fit rejected: ");
    std::string& text = WHY;
    if (!(w > 0.0f))
        text = why.a("width").a(plain_number(w, 4)).a(" not positive").str();
    else if (!(VALS(VAL_INTENSITY) > 0.0f))
        text = why.a("intensity").a(plain_number(VALS(VAL_INTENSITY), 1)).a(" not positive").str();
    else if (!(w <= scan.range()))
        text = why.a(wider_than_the_scan(w, scan.range())).str();
    else if (!scan.holds(x0))
        text = why.a(outside_the_scan(x0, scan.lo, scan.hi)).str();
    if (text.empty()) {
        // YC is the profile at the final values.
        const std::string off = curve_off_the_counts(COUNTS, YC, NPTS, VALS(VAL_BACKGROUND));
        if (!off.empty()) text = " Omega fit rejected: " + off;
    }
    if (text.empty()) {
        const PeakCurve curve =
            profile_curve(VALS, IPREF, doublet, delta, mean_step(XD, NPTS), XD, COUNTS, NPTS);
        const std::string absent = no_peak_there(XD, COUNTS, NPTS, curve);
        if (!absent.empty()) text = " Omega fit rejected: " + absent;
    }
    if (!text.empty()) {
        // A single count standing out is refused as one, whichever test
        // refused the curve fitted to it.
        // (A profile centred past the end at the one high count names the
        // cut peak.)
        if (lone && !past_the_highest_end(XD, COUNTS, NPTS, x0))
            text = " Omega fit rejected: " + a_single_point(XD, COUNTS, NPTS, s.background);
        IERR = PKLSQ_SINGULAR;
    }
    return text.empty();
}

}  // namespace kelvor
