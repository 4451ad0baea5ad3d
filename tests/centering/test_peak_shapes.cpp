// The chi fit and the final omega fit on the peaks of a real instrument:
// Gaussian, flat-topped (a slit wider than the beam), pseudo-Voigt and
// Lorentzian (a mosaic crystal), 2, 4 and 8 steps wide, with tops of 300,
// 3000 and 30000 counts over a background of a twentieth of the top,
// Poisson counts, the centre anywhere within a step of the scan's middle.
// The scans are laid out as the centering lays them out with the example
// profiles' parameters, at 2theta 30: the chi scan's 11 points a step of
// 1.25 w / 11 apart (w the chi width), the final omega scan's 25 points
// (0.6 + 0.25 tan theta) / 25 apart, each rounded to motor steps; the omega
// fit started as the final omega scan starts it (the profile's eta, 0.5,
// refined; one wavelength).
//
// A shape other than the model's is no reason to refuse a fit, nor is a
// weak peak or one that fills the scan: Gaussian peaks are accepted in every
// one of these scans, the other shapes in at least 98 % of them.  Measured,
// with the fits asking for a peak (its height, its width, counts on both
// sides, no step): none of the 1800 chi and 1800 omega scans of Gaussian
// peaks refused; of the 5400 chi scans of the other shapes one (a
// pseudo-Voigt 8 steps wide with a top of 300, its half height beyond the
// scan's end), of the 5400 omega scans none.  Since a peak as wide as two
// thirds of the scan may reach past its ends, none of 7200 chi and 7200
// omega scans (200 a case, other seeds) is refused.
// The centres carry no bias over the sampling phase: in each quarter of
// the phase their mean error stays within a twentieth of a step and four
// standard errors, and for peaks 4 steps wide or more from 3000 counts up
// half of them lie within a twentieth of a step.  A peak 2 steps wide is
// undersampled (a Gaussian on a flat top 2 steps wide is off by up to 0.2
// step without any noise): within a fifth of a step.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "centering/CENTER.h"
#include "centering/PKLSQ.h"
#include "centering/PKLSQ_model.h"
#include "orientation/steps_and_limits.h"
#include "shell/READPROF.h"
#include "sim/crystal_counts.h"
#include "sim/peak_shapes.h"
#include "state/all.h"
#include "support/test_env.h"

using namespace kelvor;

namespace {

enum class Fit { chi, omega };

constexpr float kTwoTheta = 30.0f;

// The example profile of the STADI4 (the same centering parameters as the
// others', and 400 steps a degree), read as the program reads its profile.
void read_example_profile(const test::Env& env) {
    std::filesystem::copy_file(std::string(KELVOR_SOURCE_DIR) + "/src/resources/DIFPROF_STADI4.DAT",
                               env.dir() + "DIFPROF.DAT");
    READ_DIFPROF();
    ASSERT_EQ(FLOWCOM.IFATAL, 0);
}

// The scan's points and step as the centering lays them out with the
// profile's parameters at 2theta 30, slit 5 at 1 mm.
struct Geometry {
    int points;
    float step, middle;
};
Geometry geometry(Fit fit) {
    const auto& C = CENTCOM;
    if (fit == Fit::chi) {
        float w = 0.0f;
        EXPECT_TRUE(chi_scan_width(kTwoTheta, 1.0f, w));
        const int n = C.CEN_CHI_STEPS;
        return {n, R_ANGLE(std::max(1.25f * w / static_cast<float>(n), 0.01f), 3), 41.7f};
    }
    const float theta = kTwoTheta / 114.592f;
    const int n = C.CEN_FINAL_STEPS;
    const float step = (C.CEN_FINAL_WIDTH(1) + C.CEN_FINAL_WIDTH(2) * std::tan(theta)) / static_cast<float>(n);
    return {n, R_ANGLE(step, 2), 7.3f};
}

// What the fits of one case gave: the share accepted, and the centre errors
// (in steps) of the accepted fits with the phase of each.
struct Outcome {
    int trials = 0, accepted = 0;
    std::vector<double> error, phase;
    double share() const { return static_cast<double>(accepted) / trials; }
    double median_error() const {
        std::vector<double> a;
        for (double e : error) a.push_back(std::fabs(e));
        if (a.empty()) return 1e9;
        std::nth_element(a.begin(), a.begin() + static_cast<long>(a.size() / 2), a.end());
        return a[a.size() / 2];
    }
    // The largest mean error of a quarter of the phase, less four of its
    // standard errors (the counting noise of the mean), in steps.
    double phase_bias() const {
        double worst = 0.0;
        for (int q = 0; q < 4; ++q) {
            double n = 0, sum = 0, sum2 = 0;
            for (size_t i = 0; i < error.size(); ++i)
                if (std::min(3, static_cast<int>((phase[i] + 0.5) * 4.0)) == q) {
                    n += 1;
                    sum += error[i];
                    sum2 += error[i] * error[i];
                }
            if (n < 2) continue;
            const double mean = sum / n, sd = std::sqrt(std::max(0.0, (sum2 - n * mean * mean) / (n - 1)));
            worst = std::max(worst, std::fabs(mean) - 4.0 * sd / std::sqrt(n));
        }
        return worst;
    }
};

// A scan fitted as the centering fits it: whether the fit was accepted and
// the centre it gave.
struct Fitted {
    bool accepted = false;
    double centre = 0.0, su = 0.0;
    std::string why;
};
Fitted fit_scan(Fit fit, const std::vector<float>& x, const std::vector<float>& y) {
    std::vector<float> yc(x.size());
    const int32_t n = static_cast<int32_t>(x.size());
    std::string why;
    Fitted f;
    if (fit == Fit::chi) {
        float p[4] = {};
        float su = 0.0f;
        f.accepted = fit_chi_peak(x.data(), y.data(), yc.data(), n, p, su, f.why);
        f.centre = p[3];
        f.su = su;
        return f;
    }
    // As the final omega scan starts its fit, with one wavelength.
    const float wl[2] = {0.70930f, 0.0f};
    IPREF_t ipref;
    for (int p = 1; p <= 5; ++p) ipref(p) = 1;
    if (CENTCOM.FIT_ETA_REFINE == 0) ipref(VAL_ETA) = 0;
    ipref(VAL_RATIO) = 0;
    VALS_t vals;
    vals(VAL_ETA) = CENTCOM.FIT_ETA;
    SIGVAL_t sig;
    float chi2 = 0.0f;
    int32_t ierr = 0;
    f.accepted = fit_omega_peak(x.data(), y.data(), n, wl, 0.0f, kTwoTheta, vals, ipref, yc.data(), sig, chi2, ierr, f.why);
    f.centre = vals(VAL_POSITION);
    f.su = sig(VAL_POSITION);
    return f;
}

// The positions of the scan's points.
std::vector<float> positions(const Geometry& g) {
    std::vector<float> x;
    for (int i = 0; i < g.points; ++i) x.push_back(g.middle + static_cast<float>(i - g.points / 2) * g.step);
    return x;
}

// TRIALS scans of one peak, each fitted as the centering fits it.
Outcome run_case(Fit fit, const Geometry& g, sim::PeakShape shape, double fwhm_steps, double top, int trials,
                 uint64_t seed) {
    sim::SeededRandom rng(seed);
    sim::CountNoise noise(seed + 1);
    const sim::Acceptance acc{shape, 0.5};
    Outcome o;
    o.trials = trials;
    const std::vector<float> x = positions(g);
    std::vector<float> y(x.size());
    for (int t = 0; t < trials; ++t) {
        const double phase = rng.uniform() - 0.5;
        const double centre = g.middle + phase * g.step;
        for (size_t i = 0; i < x.size(); ++i)
            y[i] = static_cast<float>(noise.counts(top / 20.0 + top * sim::peak_shape(acc, x[i] - centre, fwhm_steps * g.step), 1.0));
        const Fitted f = fit_scan(fit, x, y);
        if (!f.accepted) continue;
        ++o.accepted;
        o.error.push_back((f.centre - centre) / g.step);
        o.phase.push_back(phase);
    }
    return o;
}

void check_every_shape(Fit fit, int trials) {
    test::Env env;
    read_example_profile(env);
    if (::testing::Test::HasFatalFailure()) return;
    const Geometry g = geometry(fit);
    ASSERT_EQ(g.points, fit == Fit::chi ? 11 : 25);
    const sim::PeakShape shapes[] = {sim::PeakShape::gaussian, sim::PeakShape::flat_top, sim::PeakShape::pseudo_voigt,
                                     sim::PeakShape::lorentzian};
    uint64_t seed = fit == Fit::chi ? 4600 : 4700;
    for (double fwhm : {2.0, 4.0, 8.0})
        for (double top : {300.0, 3000.0, 30000.0}) {
            for (sim::PeakShape shape : shapes) {
                SCOPED_TRACE(testing::Message() << sim::shape_name(shape) << ", " << fwhm << " steps, top " << top);
                const Outcome run = run_case(fit, g, shape, fwhm, top, trials, seed += 10);
                EXPECT_GE(run.share(), shape == sim::PeakShape::gaussian ? 1.0 : 0.98);
                if (fwhm < 3.0) {
                    EXPECT_LE(run.median_error(), 0.2);
                    EXPECT_LE(run.phase_bias(), 0.2);
                    continue;
                }
                EXPECT_LE(run.phase_bias(), 0.05);
                if (top >= 3000.0) {
                    EXPECT_LE(run.median_error(), 0.05);
                }
            }
        }
}

// The words of a refusal that are no plain number: a field of '*', an
// exponent, Infinity or NaN, a number without a digit before its point,
// or one wider than 12 characters; empty
// where every number stands plainly.
std::string unplain_number(const std::string& why) {
    if (why.find('*') != std::string::npos) return "*";
    size_t at = 0;
    while (at < why.size()) {
        const size_t start = why.find_first_not_of(' ', at);
        if (start == std::string::npos) break;
        size_t end = why.find(' ', start);
        if (end == std::string::npos) end = why.size();
        std::string word = why.substr(start, end - start);
        at = end;
        while (!word.empty() && std::string_view(",:;)").find(word.back()) != std::string_view::npos) word.pop_back();
        while (!word.empty() && word.front() == '(') word.erase(0, 1);
        std::string lower = word;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower.find("inf") != std::string::npos || lower.find("nan") != std::string::npos) return word;
        if (word.find_first_of("0123456789") == std::string::npos) continue;
        size_t i = word[0] == '-' ? 1 : 0;
        const size_t digits = i;
        while (i < word.size() && std::isdigit(static_cast<unsigned char>(word[i]))) ++i;
        bool plain = i > digits;
        if (plain && i < word.size() && word[i] == '.') {
            const size_t point = ++i;
            while (i < word.size() && std::isdigit(static_cast<unsigned char>(word[i]))) ++i;
            plain = i > point;
        }
        if (!plain || i != word.size() || word.size() > 12) return word;
    }
    return {};
}

// Scans that hold no peak, laid out as the centering lays them out, on the
// backgrounds of the table above (15, 150 and 1500 counts by turns): pure
// background; one cosmic ray (five times the background and 50 counts more)
// on a point anywhere; a step to twice the background anywhere in the
// middle 60 % of the scan; a Gaussian peak 2, 4 or 8 steps wide, twenty
// times the background, centred up to one and a half steps beyond an end;
// and a background that slopes across the scan to twice or three times
// itself, up or down.
enum class NoPeak { background, spike, step, cut, slope };

const char* no_peak_name(NoPeak k) {
    switch (k) {
    case NoPeak::background: return "pure background";
    case NoPeak::spike: return "a cosmic ray";
    case NoPeak::step: return "a step in the background";
    case NoPeak::cut: return "a peak cut by the end";
    case NoPeak::slope: return "a sloping background";
    }
    return "?";
}

struct NoPeakOutcome {
    int accepted = 0, astray = 0;   // astray: a cut peak's centre more than half its width off
    std::vector<std::string> refusals;
};

NoPeakOutcome run_no_peak(Fit fit, const Geometry& g, NoPeak kind, int trials, uint64_t seed) {
    sim::SeededRandom rng(seed);
    sim::CountNoise noise(seed + 1);
    const std::vector<float> x = positions(g);
    std::vector<float> y(x.size());
    NoPeakOutcome o;
    for (int t = 0; t < trials; ++t) {
        const double bg = std::array{15.0, 150.0, 1500.0}[static_cast<size_t>(t % 3)];
        const size_t spike = std::min(x.size() - 1, static_cast<size_t>(rng.uniform() * static_cast<double>(x.size())));
        const double edge = g.middle + (rng.uniform() - 0.5) * 0.6 * g.points * g.step;
        const double side = rng.uniform() < 0.5 ? -1.0 : 1.0;
        const double centre = g.middle + side * (0.5 * g.points + 1.5 * rng.uniform()) * g.step;
        const double width = std::array{2.0, 4.0, 8.0}[static_cast<size_t>((t / 3) % 3)] * g.step;
        for (size_t i = 0; i < x.size(); ++i) {
            double rate = bg;
            if (kind == NoPeak::step && x[i] > edge) rate = 2.0 * bg;
            if (kind == NoPeak::cut) rate += 20.0 * bg * sim::peak_shape({}, x[i] - centre, width);
            if (kind == NoPeak::slope) {
                const double along = static_cast<double>(side > 0.0 ? i : x.size() - 1 - i) / static_cast<double>(x.size() - 1);
                rate += (t % 2 ? 1.0 : 2.0) * bg * along;
            }
            y[i] = static_cast<float>(noise.counts(rate, 1.0));
            if (kind == NoPeak::spike && i == spike) y[i] += static_cast<float>(5.0 * bg + 50.0);
        }
        const Fitted f = fit_scan(fit, x, y);
        if (!f.accepted) {
            o.refusals.push_back(f.why);
            continue;
        }
        ++o.accepted;
        if (kind == NoPeak::cut && std::fabs(f.centre - centre) > 0.5 * width) ++o.astray;
    }
    return o;
}

}  // namespace

TEST(PeakShapes, ChiFitsFindEveryShapeWhereItLies) { check_every_shape(Fit::chi, 200); }

TEST(PeakShapes, FinalOmegaFitsFindEveryShapeWhereItLies) { check_every_shape(Fit::omega, 200); }

// A fit is accepted only where the counts show a peak: 200 scans of each
// kind, chi and omega, at most 2 % accepted, and a peak cut by the scan's
// end accepted only with its centre within half its width of the truth.
// Measured (chi / omega, accepted of 200, over two sets of seeds): pure
// background 1-2 / 0, a cosmic ray 0 / 0, a step 0-1 / 0-1, a cut peak 0 / 0.
// Before the fits asked for a peak: 123 / 146, 166 / 189, 161 / 136 and
// 9 / 53 (of those cut peaks 6 / 20 centred at the scan's end).  With the
// half-height points let a step beyond the scan's ends and peaks wider than
// the scan refused, on the seeds here: every kind 0 / 0, the sloping
// background too (as before that change).
TEST(PeakShapes, ScansWithoutAPeakAreRefused) {
    test::Env env;
    read_example_profile(env);
    if (::testing::Test::HasFatalFailure()) return;
    uint64_t seed = 5400;
    for (Fit fit : {Fit::chi, Fit::omega})
        for (NoPeak kind : {NoPeak::background, NoPeak::spike, NoPeak::step, NoPeak::cut, NoPeak::slope}) {
            SCOPED_TRACE(testing::Message() << (fit == Fit::chi ? "chi, " : "omega, ") << no_peak_name(kind));
            const NoPeakOutcome o = run_no_peak(fit, geometry(fit), kind, 200, seed += 10);
            EXPECT_LE(o.accepted, 4);
            EXPECT_EQ(o.astray, 0);
            for (const std::string& why : o.refusals) EXPECT_EQ(unplain_number(why), "") << why;
        }
}

// A refusal names the test that refused, never "no peak" (the peak cut by
// the scan's end stands hundreds of counts high): of 30 scans of each kind
// without a peak, chi and omega, every refusal is one of the tests' own
// lines, and together they name the height, the bracketing, the step in the
// background, the single point and the width beyond the scan's.  A cosmic
// ray is refused as a single point however the fit ended on it (before,
// also as "misses the counts", "not bracketed", or as a failed fit), and
// every number stands plainly (before: E notation, '*' fields, Infinity).
TEST(PeakShapes, RefusalsNameTheTestThatRefused) {
    test::Env env;
    read_example_profile(env);
    if (::testing::Test::HasFatalFailure()) return;
    const char* tests[] = {"below 3 uncertainties of", "not bracketed by the counts",
                           "the counts fit a step in the background as well", "a single point at",
                           "wider than the scan's range"};
    std::vector<bool> named(std::size(tests), false);
    uint64_t seed = 6500;
    for (Fit fit : {Fit::chi, Fit::omega})
        for (NoPeak kind : {NoPeak::background, NoPeak::spike, NoPeak::step, NoPeak::cut, NoPeak::slope})
            for (const std::string& why : run_no_peak(fit, geometry(fit), kind, 30, seed += 10).refusals) {
                SCOPED_TRACE(testing::Message() << (fit == Fit::chi ? "chi, " : "omega, ") << no_peak_name(kind));
                EXPECT_EQ(why.find("no peak"), std::string::npos) << why;
                EXPECT_EQ(unplain_number(why), "") << why;
                if (kind == NoPeak::spike) {
                    EXPECT_NE(why.find("a single point at"), std::string::npos) << why;
                }
                for (size_t t = 0; t < std::size(tests); ++t)
                    if (why.find(tests[t]) != std::string::npos) named[t] = true;
            }
    for (size_t t = 0; t < std::size(tests); ++t) EXPECT_TRUE(named[t]) << tests[t];
}

// A flat top (the example profiles' chi scan over a slit wider than the
// beam: 11 points, the top 2.9 steps wide, as 0.9 degree steps over a 2.6
// degree top) is centred from all its points: over 200 scans the chi
// centre's rms error is within 1.25 times that of a fit of the true shape
// to the same counts, at tops of 300 and 2000 counts (the centering asks
// 2000 of the example profiles' chi scans).  Measured over seeds: 1.02 to 1.09
// and 1.06 to 1.12
// (the midpoint of the half-height crossings gave 1.7 to 2.0).  Beyond the
// test: a top of 20000 counts 1.22 to 1.28, where the fit's free edge width
// costs more than the counting noise; tops 4 and 8 steps wide 1.00; a top 2
// steps wide, whose edges fall between points, 1.6 or more.  With the edges
// as sharp as the counts show (to a tenth of a step; before, never under
// 0.3 step, this shape's own edge width), 200 scans over three sets of
// seeds: 1.03 to 1.10 and 1.17 to 1.18; at 20000 counts 1.41 to 1.66; tops
// 4 and 8 steps wide 0.97 to 1.04; a top 2 steps wide 0.93 to 3.0.
TEST(PeakShapes, FlatTopChiCentreReachesTheCountingLimit) {
    test::Env env;
    read_example_profile(env);
    if (::testing::Test::HasFatalFailure()) return;
    const Geometry g = geometry(Fit::chi);
    const std::vector<float> x = positions(g);
    const double width = 2.9 * g.step;
    const sim::Acceptance flat{sim::PeakShape::flat_top, 0.5};
    // The true shape, its background, height, centre and width fitted.
    const PeakModel truth_model = [&](double at, const double* p) {
        return p[0] + p[1] * sim::peak_shape(flat, at - p[2], p[3]);
    };
    for (double top : {300.0, 2000.0}) {
        SCOPED_TRACE(top);
        sim::SeededRandom rng(5500 + static_cast<uint64_t>(top));
        sim::CountNoise noise(5501 + static_cast<uint64_t>(top));
        double program = 0.0, ideal = 0.0;
        int n = 0;
        for (int t = 0; t < 200; ++t) {
            const double centre = g.middle + (rng.uniform() - 0.5) * g.step;
            std::vector<float> y;
            for (float xi : x) y.push_back(static_cast<float>(noise.counts(top / 100.0 + top * sim::peak_shape(flat, xi - centre, width), 1.0)));
            const Fitted f = fit_scan(Fit::chi, x, y);
            ModelParams mp;
            mp.n = 4;
            const double start[4] = {top / 100.0, top, centre + 0.1 * g.step, width};
            std::copy(start, start + 4, mp.p);
            const double low[MODEL_MAX_PARAMS] = {0.0, -HUGE_VAL, -HUGE_VAL, 0.1 * g.step, -HUGE_VAL, -HUGE_VAL};
            double chi2 = 0.0;
            ASSERT_TRUE(fit_model(truth_model, x.data(), y.data(), g.points, mp, low, chi2));
            EXPECT_TRUE(f.accepted);
            if (!f.accepted) continue;
            program += (f.centre - centre) * (f.centre - centre);
            ideal += (mp.p[2] - centre) * (mp.p[2] - centre);
            ++n;
        }
        ASSERT_GT(n, 0);
        EXPECT_LE(std::sqrt(program / ideal), 1.25) << "rms " << std::sqrt(program / n) << " against " << std::sqrt(ideal / n);
    }
}

namespace {

// The final omega scan of a Mo K-alpha doublet as the centering lays it out
// at 2theta TTH (25 points of (0.6 + 0.25 tan theta) / 25, motor steps of
// 1/400 degree), centred between alpha1 and alpha2 to within a step; both
// components pseudo-Voigt (eta 0.5) of FWHM_STEPS steps, alpha2 half as
// strong, the alpha1 peak TOP counts over a background of a twentieth.
// With DOUBLET false the same scan of alpha1 alone.  CENTRE: alpha1's.
std::vector<float> mo_final_scan(sim::SeededRandom& rng, sim::CountNoise& noise, float tth, double fwhm_steps,
                                 double top, bool doublet, std::vector<float>& x, double& centre, double& step) {
    const float wl[2] = {0.70930f, 0.71359f};
    step = std::round((0.6 + 0.25 * std::tan(std::fabs(tth) / 114.59156)) / 25.0 * 400.0) / 400.0;
    float delta = 0;
    EXPECT_TRUE(alpha2_offset(wl[0], wl[1], tth, 0.0f, delta));
    centre = 10.0 * rng.uniform() - 5.0;
    const double middle = centre + (doublet ? delta / 2.0 : 0.0) + (2.0 * rng.uniform() - 1.0) * step;
    const sim::Acceptance pv{sim::PeakShape::pseudo_voigt, 0.5};
    x.clear();
    std::vector<float> y;
    for (int i = 0; i < 25; ++i) {
        x.push_back(static_cast<float>(std::round((middle + (i - 12) * step) * 400.0) / 400.0));
        double shape = sim::peak_shape(pv, x.back() - centre, fwhm_steps * step);
        if (doublet) shape += 0.5 * sim::peak_shape(pv, x.back() - centre - delta, fwhm_steps * step);
        y.push_back(static_cast<float>(noise.counts(top / 20.0 + top * shape, 1.0)));
    }
    return y;
}

// A Mo doublet's final omega scan fitted as the final scan fits a resolved
// pair: eta and the ratio start at a half, the ratio held unless REFINED.
Fitted fit_mo_doublet(const float wl[2], float tth, const std::vector<float>& x, const std::vector<float>& y,
                      bool refined = false) {
    IPREF_t ipref;
    for (int p = 1; p <= 5; ++p) ipref(p) = 1;
    ipref(VAL_RATIO) = refined ? 1 : 0;
    VALS_t vals;
    vals(VAL_ETA) = 0.5f;
    vals(VAL_RATIO) = 0.5f;
    SIGVAL_t sig;
    std::vector<float> yc(x.size());
    float chi2 = 0;
    int32_t ierr = 0;
    Fitted f;
    f.accepted = fit_omega_peak(x.data(), y.data(), static_cast<int32_t>(x.size()), wl, 0.0f, tth, vals, ipref,
                                yc.data(), sig, chi2, ierr, f.why);
    f.centre = vals(VAL_POSITION);
    f.su = sig(VAL_POSITION);
    return f;
}

}  // namespace

// A doublet resolved at high angle (alpha1 and alpha2 9 to 12 steps apart,
// each 2 or 3 steps wide, the rocking curve of an ordinary crystal) is
// started on its highest point, alpha1's own, and centred there, with the
// ratio held or refined, on either side of the beam.  Measured over 200
// scans a case (2theta 40, 60, 80, 100, FWHM 2, 3, 4 steps, tops 300 to
// 30000, both signs of 2theta, pseudo-Voigt and Gaussian): every one
// accepted; the mean of the doublet's centres within a quarter of a single
// line's rms of alpha1, their rms 0.7 to 1.1 times the single line's where
// the components stand apart (2theta 60 and above), up to 1.5 times with
// the ratio refined where they overlap (2theta 40, as before).  Before, at
// 2theta 80 and 100, 1.5 to 18.5 % of the scans 2 steps wide and 6.5 to
// 99.5 % of those 3 steps wide were accepted.  Scans without a peak
// (background, a cosmic ray, a step, a peak cut by the end) fitted as
// doublets at 2theta 40, 80 and -100 are accepted in 0 to 1 of 200.
TEST(PeakShapes, ResolvedDoubletIsCentredOnAlpha1) {
    test::Env env;
    const float wl[2] = {0.70930f, 0.71359f};
    sim::SeededRandom rng(6200);
    sim::CountNoise noise(6201);
    int trials = 0, accepted = 0, astray = 0;
    double doublet_sq = 0.0, single_sq = 0.0;
    for (float tth : {80.0f, 100.0f, -100.0f})
        for (double fwhm : {2.0, 3.0})
            for (bool refined : {false, true})
                for (int t = 0; t < 10; ++t) {
                    SCOPED_TRACE(testing::Message() << "2theta " << tth << ", " << fwhm << " steps, ratio "
                                                    << (refined ? "refined" : "held"));
                    const double top = t % 2 ? 3000.0 : 300.0;
                    for (bool doublet : {true, false}) {
                        std::vector<float> x;
                        double centre = 0, step = 0;
                        const std::vector<float> y = mo_final_scan(rng, noise, tth, fwhm, top, doublet, x, centre, step);
                        IPREF_t ipref;
                        for (int p = 1; p <= 5; ++p) ipref(p) = 1;
                        ipref(VAL_RATIO) = doublet && refined ? 1 : 0;
                        VALS_t vals;
                        vals(VAL_ETA) = 0.5f;
                        vals(VAL_RATIO) = 0.5f;
                        const float wl_used[2] = {wl[0], doublet ? wl[1] : 0.0f};
                        SIGVAL_t sig;
                        std::vector<float> yc(x.size());
                        float chi2 = 0;
                        int32_t ierr = 0;
                        std::string why;
                        const bool ok = fit_omega_peak(x.data(), y.data(), 25, wl_used, 0.0f, tth, vals, ipref, yc.data(),
                                                       sig, chi2, ierr, why);
                        const double off = vals(VAL_POSITION) - centre;
                        if (!doublet) {
                            EXPECT_TRUE(ok) << why;
                            single_sq += off * off / (step * step);
                            continue;
                        }
                        ++trials;
                        EXPECT_TRUE(ok) << why;
                        if (!ok) continue;
                        ++accepted;
                        doublet_sq += off * off / (step * step);
                        if (std::fabs(off) > std::max(0.25 * step, 4.0 * sig(VAL_POSITION))) ++astray;
                    }
                }
    EXPECT_GE(accepted, trials * 98 / 100);
    EXPECT_EQ(astray, 0);
    ASSERT_GT(accepted, 0);
    EXPECT_LE(std::sqrt(doublet_sq / accepted), std::sqrt(single_sq / trials))
        << "rms of the doublet's centres against a single line's, in steps";
}

namespace {

// A peak as the chi scan sees it across the diffraction plane, scaled to 1
// at its highest point: the shapes of peak_shapes.h, and an asymmetric one
// (a Gaussian whose half width at half height is twice as long on one side
// as on the other, the full width W).
enum class ChiShape { gaussian, pseudo_voigt, lorentzian, flat_top, asymmetric };

double chi_shape(ChiShape s, double x, double w) {
    switch (s) {
    case ChiShape::gaussian: return sim::peak_shape({sim::PeakShape::gaussian, 0.5}, x, w);
    case ChiShape::pseudo_voigt: return sim::peak_shape({sim::PeakShape::pseudo_voigt, 0.5}, x, w);
    case ChiShape::lorentzian: return sim::peak_shape({sim::PeakShape::lorentzian, 0.5}, x, w);
    case ChiShape::flat_top: return sim::peak_shape({sim::PeakShape::flat_top, 0.5}, x, w);
    case ChiShape::asymmetric: {
        const double u = x / (x < 0.0 ? w / 3.0 : 2.0 * w / 3.0);
        return std::exp(-std::log(2.0) * u * u);
    }
    }
    return 0.0;
}

}  // namespace

// A strong chi peak 8 steps wide fills 80 % of the scan: a step off the
// scan's middle, or any asymmetry, puts one half-height point beyond the
// scan's end, where the counts still come down on both sides of a centre
// well inside.  Accepted, and a refusal names the test that refused.
// Measured over 200 scans a case (every shape, tops 300, 3000 and 30000,
// 0 to 1 step off the middle): 98.5 to 100 % accepted (the asymmetric peak
// of top 300 a step off the middle the least); before, 45 to 57 % of the
// Gaussians a step off, 29 to 50 % of the flat tops and 2 to 58 % of the
// asymmetric peaks.  Scans without a peak stay refused
// (ScansWithoutAPeakAreRefused).
TEST(PeakShapes, WideChiPeaksAreBracketedByTheirCounts) {
    test::Env env;
    read_example_profile(env);
    if (::testing::Test::HasFatalFailure()) return;
    const Geometry g = geometry(Fit::chi);
    const std::vector<float> x = positions(g);
    sim::SeededRandom rng(6300);
    sim::CountNoise noise(6301);
    const std::pair<ChiShape, const char*> shapes[] = {{ChiShape::gaussian, "Gaussian"},
                                                      {ChiShape::pseudo_voigt, "pseudo-Voigt"},
                                                      {ChiShape::lorentzian, "Lorentzian"},
                                                      {ChiShape::flat_top, "flat-topped"},
                                                      {ChiShape::asymmetric, "asymmetric"}};
    for (const auto& [shape, name] : shapes) {
        SCOPED_TRACE(name);
        int trials = 0, accepted = 0;
        std::vector<std::string> refusals;
        for (double top : {300.0, 3000.0, 30000.0})
            for (int t = 0; t < 16; ++t) {
                const double off = (t % 2 ? 1.0 : -1.0) * (0.75 + 0.25 * rng.uniform()) * g.step;
                std::vector<float> y;
                for (float xi : x)
                    y.push_back(static_cast<float>(
                        noise.counts(top / 20.0 + top * chi_shape(shape, xi - g.middle - off, 8.0 * g.step), 1.0)));
                ++trials;
                const Fitted f = fit_scan(Fit::chi, x, y);
                if (f.accepted)
                    ++accepted;
                else
                    refusals.push_back(f.why);
            }
        EXPECT_GE(accepted, trials - 1) << testing::PrintToString(refusals);
        for (const std::string& why : refusals) {
            EXPECT_EQ(why.find("no peak"), std::string::npos) << why;
            for (const std::string& line : fit_refusal_lines(why)) EXPECT_LE(line.size(), 80u) << line;
        }
    }
}

namespace {

// An independent reference: a plain Levenberg-Marquardt fit of the N
// parameters P of F to the counts (weights 1 / count), from P; the chi-square
// it reached.  Singular normal matrices only raise the damping.
double plain_lm(const PeakModel& f, const std::vector<float>& x, const std::vector<float>& y, double* p, int n) {
    const auto chi2_at = [&](const double* q) {
        double s = 0.0;
        for (size_t i = 0; i < x.size(); ++i) {
            const double r = y[i] - f(x[i], q);
            s += r * r / std::max(1.0f, y[i]);
        }
        return s;
    };
    double best = chi2_at(p), lambda = 1e-3;
    for (int cycle = 0; cycle < 300 && lambda < 1e12; ++cycle) {
        std::vector<double> a(static_cast<size_t>(n * n), 0.0), b(static_cast<size_t>(n), 0.0);
        for (size_t i = 0; i < x.size(); ++i) {
            std::vector<double> d(static_cast<size_t>(n));
            for (int j = 0; j < n; ++j) {
                std::vector<double> q(p, p + n);
                const double h = std::max(1e-7, 1e-5 * std::fabs(p[j]));
                q[static_cast<size_t>(j)] += h;
                const double up = f(x[i], q.data());
                q[static_cast<size_t>(j)] -= 2.0 * h;
                d[static_cast<size_t>(j)] = (up - f(x[i], q.data())) / (2.0 * h);
            }
            const double w = 1.0 / std::max(1.0f, y[i]), r = y[i] - f(x[i], p);
            for (int j = 0; j < n; ++j) {
                b[static_cast<size_t>(j)] += w * r * d[static_cast<size_t>(j)];
                for (int l = 0; l < n; ++l) a[static_cast<size_t>(j * n + l)] += w * d[static_cast<size_t>(j)] * d[static_cast<size_t>(l)];
            }
        }
        // Solve (A + lambda diag A) s = b by Gaussian elimination.
        std::vector<double> m(a), s(b);
        for (int j = 0; j < n; ++j) m[static_cast<size_t>(j * n + j)] *= 1.0 + lambda;
        bool singular = false;
        for (int c = 0; c < n && !singular; ++c) {
            int piv = c;
            for (int r = c + 1; r < n; ++r)
                if (std::fabs(m[static_cast<size_t>(r * n + c)]) > std::fabs(m[static_cast<size_t>(piv * n + c)])) piv = r;
            if (!(std::fabs(m[static_cast<size_t>(piv * n + c)]) > 0.0)) singular = true;
            for (int l = 0; l < n && !singular; ++l) std::swap(m[static_cast<size_t>(c * n + l)], m[static_cast<size_t>(piv * n + l)]);
            std::swap(s[static_cast<size_t>(c)], s[static_cast<size_t>(piv)]);
            for (int r = c + 1; r < n && !singular; ++r) {
                const double k = m[static_cast<size_t>(r * n + c)] / m[static_cast<size_t>(c * n + c)];
                for (int l = c; l < n; ++l) m[static_cast<size_t>(r * n + l)] -= k * m[static_cast<size_t>(c * n + l)];
                s[static_cast<size_t>(r)] -= k * s[static_cast<size_t>(c)];
            }
        }
        std::vector<double> q(p, p + n);
        for (int j = n - 1; j >= 0 && !singular; --j) {
            double v = s[static_cast<size_t>(j)];
            for (int l = j + 1; l < n; ++l) v -= m[static_cast<size_t>(j * n + l)] * s[static_cast<size_t>(l)];
            s[static_cast<size_t>(j)] = v / m[static_cast<size_t>(j * n + j)];
            q[static_cast<size_t>(j)] += s[static_cast<size_t>(j)];
        }
        const double c2 = singular ? HUGE_VAL : chi2_at(q.data());
        if (c2 < best) {
            const bool done = best - c2 < 1e-9 * (1.0 + best);
            std::copy(q.begin(), q.end(), p);
            best = c2;
            lambda = std::max(lambda / 10.0, 1e-12);
            if (done) break;
        } else {
            lambda *= 10.0;
        }
    }
    return best;
}

}  // namespace

// A flat top whose edges are sharper than a third of a step (a slit wider
// than the beam, a well collimated beam): the edges are fitted as sharp as
// the counts show them, the centre from all the points of the edges, and
// its s.u. includes the edge widths the counts cannot tell apart.  Tops
// 2.5, 4 and 8 steps wide, edges of 0.3 and 0.5 step FWHM, 2000 and 20000
// counts, 25 scans each: every one accepted, the rms of the centres within
// 1.25 times that of a fit of the true shape (a box with error-function
// edges, every parameter free, the best fit from three edge widths about
// the truth), and at least 90 % of them within 3 s.u. of the truth.
// Measured over 200 scans a case (tops 2 to 8 steps wide, edges 0.3 to 1
// step, the same counts): every one accepted (before, 64 to 100 %); rms
// 0.24 to 1.18 times the free-edged true shape's; no worse than the build
// before the box fit but for tops exactly 3 steps wide at 2000 counts
// (0.111 against 0.098, 0.030 against 0.027 step); 89 to 100 % within 3
// s.u., tops 2 steps wide with edges of 0.3 step 77 to 82 % (before, 16 to
// 92 % with edges of 0.3 and 0.5 step).  A fit that knows the edge width
// does better where an edge falls between two points: no fit that must
// find it can.
TEST(PeakShapes, SharpFlatTopIsCentredAsTheCountsShow) {
    test::Env env;
    read_example_profile(env);
    if (::testing::Test::HasFatalFailure()) return;
    const Geometry g = geometry(Fit::chi);
    const std::vector<float> x = positions(g);
    const auto box = [](double d, double width, double sigma) {
        const double k = 1.0 / (std::sqrt(2.0) * sigma);
        return 0.5 * (std::erf((d + width / 2.0) * k) - std::erf((d - width / 2.0) * k)) / std::erf(width / 2.0 * k);
    };
    // The true shape with its edges free: background, height, centre, width, edge sigma.
    const PeakModel truth_model = [&](double at, const double* p) {
        return p[0] + p[1] * box(at - p[2], p[3], std::fabs(p[4]));
    };
    sim::SeededRandom rng(6400);
    sim::CountNoise noise(6401);
    int trials = 0, accepted = 0, covered = 0;
    for (double top : {2000.0, 20000.0})
        for (double edge : {0.3, 0.5})
            for (double width : {2.5, 4.0, 8.0}) {
                SCOPED_TRACE(testing::Message() << "top " << top << ", edges " << edge << ", " << width << " steps");
                const double sigma = edge * g.step / 2.3548;
                double program = 0.0, ideal = 0.0;
                int n = 0;
                for (int t = 0; t < 25; ++t) {
                    const double centre = g.middle + (rng.uniform() - 0.5) * g.step;
                    std::vector<float> y;
                    for (float xi : x)
                        y.push_back(static_cast<float>(
                            noise.counts(top / 100.0 + top * box(xi - centre, width * g.step, sigma), 1.0)));
                    ++trials;
                    const Fitted f = fit_scan(Fit::chi, x, y);
                    // The true shape's fit, its edges free, the best of three starts.
                    double best = HUGE_VAL, fitted = centre;
                    for (double e : {0.5, 1.0, 2.0}) {
                        double q[5] = {top / 100.0, top, centre, width * g.step, e * sigma};
                        const double c2 = plain_lm(truth_model, x, y, q, 5);
                        if (c2 < best) best = c2, fitted = q[2];
                    }
                    EXPECT_TRUE(f.accepted) << f.why;
                    if (!f.accepted) continue;
                    ++accepted;
                    program += (f.centre - centre) * (f.centre - centre);
                    ideal += (fitted - centre) * (fitted - centre);
                    covered += std::fabs(f.centre - centre) <= 3.0 * f.su ? 1 : 0;
                    ++n;
                }
                ASSERT_GT(n, 0);
                EXPECT_LE(std::sqrt(program / ideal), 1.25)
                    << "rms " << std::sqrt(program / n) / g.step << " against " << std::sqrt(ideal / n) / g.step << " step";
            }
    EXPECT_EQ(accepted, trials);
    EXPECT_GE(covered, accepted * 9 / 10);
}

namespace {

// The reference centre of a chi scan: an independent least-squares fit
// (plain_lm) of a Gaussian on a background, of a box with error-function
// edges (every parameter free) to a flat top, started from the truth.
double reference_centre(ChiShape shape, const std::vector<float>& x, const std::vector<float>& y, double centre,
                        double fwhm, double top) {
    if (shape == ChiShape::flat_top) {
        const PeakModel box = [](double at, const double* p) {
            const double k = 1.0 / (std::sqrt(2.0) * std::fabs(p[4])), a = p[3] / 2.0, d = at - p[2];
            return p[0] + p[1] * 0.5 * (std::erf((d + a) * k) - std::erf((d - a) * k)) / std::erf(a * k);
        };
        double q[5] = {top / 20.0, top, centre, fwhm, 0.25 * fwhm / 2.3548};
        plain_lm(box, x, y, q, 5);
        return q[2];
    }
    const PeakModel gauss = [](double at, const double* p) {
        const double u = (at - p[2]) / p[3];
        return p[0] + p[1] * std::exp(-u * u / 2.0);
    };
    double q[4] = {top / 20.0, top, centre, fwhm / 2.3548};
    plain_lm(gauss, x, y, q, 4);
    return q[2];
}

}  // namespace

// Chi peaks that stand off the scan's middle, as a centring that leaves chi
// a coarse step off gives them: FWHM 6 steps of the 11-point scan 2 steps
// off (its half-height point on the scan's end point), Gaussian, flat-topped
// and asymmetric, and Lorentzians of FWHM 8 steps 2 steps off; tops 300,
// 3000 and 30000 over a twentieth of it.  The counts show both sides, so
// the fit is kept, and its centre is as good as an independent fit's (a
// Gaussian, or a box with free edges for the flat top): rms within 1.25
// times.  Measured, 200 scans a case: Gaussian and flat-topped 200 of 200
// at every top, asymmetric 195 / 200 / 200, Lorentzian 199 / 200 / 200;
// rms 0.99 to 1.06 times the reference's.  Before (the half-height points
// held within the scan): Gaussian 35 to 56 %, flat-topped 14.5 to 40.5 %,
// asymmetric 50 to 51.5 %, Lorentzian 7 to 64.5 %.  Scans without a peak
// stay refused: 0 of 200 of every kind (ScansWithoutAPeakAreRefused).
TEST(PeakShapes, ChiPeaksOffTheMiddleAreKeptWhereTheCountsShowBothSides) {
    test::Env env;
    read_example_profile(env);
    if (::testing::Test::HasFatalFailure()) return;
    const Geometry g = geometry(Fit::chi);
    const std::vector<float> x = positions(g);
    struct Row {
        ChiShape shape;
        const char* name;
        double fwhm, least_weak, least;   // the shares kept at top 300 and above
    };
    const Row rows[] = {{ChiShape::gaussian, "Gaussian", 6.0, 0.95, 0.98},
                        {ChiShape::flat_top, "flat-topped", 6.0, 0.95, 0.98},
                        {ChiShape::asymmetric, "asymmetric", 6.0, 0.95, 0.98},
                        {ChiShape::lorentzian, "Lorentzian", 8.0, 0.95, 0.95}};
    uint64_t seed = 6900;
    for (const Row& row : rows)
        for (double top : {300.0, 3000.0, 30000.0}) {
            SCOPED_TRACE(testing::Message() << row.name << ", top " << top);
            sim::SeededRandom rng(seed += 10);
            sim::CountNoise noise(seed + 1);
            int accepted = 0;
            double program = 0.0, reference = 0.0;
            std::vector<std::string> refusals;
            for (int t = 0; t < 200; ++t) {
                const double centre = g.middle + (t % 2 ? 2.0 : -2.0) * g.step;
                std::vector<float> y;
                for (float xi : x)
                    y.push_back(static_cast<float>(
                        noise.counts(top / 20.0 + top * chi_shape(row.shape, xi - centre, row.fwhm * g.step), 1.0)));
                const Fitted f = fit_scan(Fit::chi, x, y);
                if (!f.accepted) {
                    refusals.push_back(f.why);
                    continue;
                }
                ++accepted;
                const double r = reference_centre(row.shape, x, y, centre, row.fwhm * g.step, top);
                program += (f.centre - centre) * (f.centre - centre);
                reference += (r - centre) * (r - centre);
            }
            EXPECT_GE(accepted, (top < 1000.0 ? row.least_weak : row.least) * 200) << testing::PrintToString(refusals);
            if (accepted > 0) {
                EXPECT_LE(std::sqrt(program / reference), 1.25);
            }
            for (const std::string& why : refusals) EXPECT_EQ(unplain_number(why), "") << why;
        }
}

// A resolved doublet at 2theta 140 (Mo alpha1 and alpha2 about 20 steps
// apart, omega FWHM 4 steps): the final scan, centred between them, has
// alpha1 about 2 steps inside its start, its half-height point on or just
// beyond the end point.  Accepted on alpha1 (within a quarter step or 4
// s.u.) in at least 98 %.  Measured, 200 scans a case at 2theta 140 and
// -140 by turns: 200 of 200 in each case; before, 83 to 90 %.  Doublet
// fits of scans without a peak: ResolvedDoubletIsCentredOnAlpha1.
TEST(PeakShapes, DoubletNearTheScansEndIsCentredOnAlpha1) {
    test::Env env;
    const float wl[2] = {0.70930f, 0.71359f};
    uint64_t seed = 7000;
    for (bool refined : {false, true})
        for (double top : {300.0, 3000.0, 30000.0}) {
            SCOPED_TRACE(testing::Message() << "ratio " << (refined ? "refined" : "held") << ", top " << top);
            sim::SeededRandom rng(seed += 10);
            sim::CountNoise noise(seed + 1);
            int on_alpha1 = 0;
            std::vector<std::string> refusals;
            for (int t = 0; t < 200; ++t) {
                const float tth = t % 2 ? 140.0f : -140.0f;
                std::vector<float> x;
                double centre = 0, step = 0;
                const std::vector<float> y = mo_final_scan(rng, noise, tth, 4.0, top, true, x, centre, step);
                const Fitted f = fit_mo_doublet(wl, tth, x, y, refined);
                if (!f.accepted) {
                    refusals.push_back(f.why);
                    continue;
                }
                if (std::fabs(f.centre - centre) <= std::max(0.25 * step, 4.0 * f.su)) ++on_alpha1;
            }
            EXPECT_GE(on_alpha1, 196) << testing::PrintToString(refusals);
            for (const std::string& why : refusals) EXPECT_EQ(unplain_number(why), "") << why;
        }
}

// A peak three times wider than the scan shows a slight curve of its top,
// which places no centre: refused, chi and omega, whichever path of the fit
// it takes (the Gaussian, the flat top, the flat top alone where the
// Gaussian fails), at most 5 % accepted.  Measured, 200 scans a case: chi
// 0 to 2 of 200, omega 0 to 3; before, chi Gaussian 3.5 / 46.5 / 100 % at
// tops 300 / 3000 / 30000, pseudo-Voigt 5.5 / 62.5 / 100 %, flat-topped
// 0.5 to 2.5 %, omega 0 to 12 %.  With a chi sigma kept up to the scan's
// range and the test of a wider curve asked of fitted curves from 0.4
// (chi) and 0.55 (omega) of the range, Gaussians on other seeds: chi 2 / 3
// / 0 %, omega 2 / 4.5 / 0 % at tops 300 / 3000 / 30000.  With the omega
// profile's test of a wider curve left out where it falls within the scan
// by more than a tenth, on the seeds here and three other sets: omega 0 to
// 12 of 200 a case (pseudo-Voigt at top 3000 4 to 9, before 3 to 7; the
// 12 at top 300 as before), here at most 9; chi as before, 0 to 10, here
// at most 9.  Ordinary peaks up to 8 steps wide stay accepted
// (ChiFitsFindEveryShapeWhereItLies and the tables above).
TEST(PeakShapes, PeaksMuchWiderThanTheScanAreRefused) {
    test::Env env;
    read_example_profile(env);
    if (::testing::Test::HasFatalFailure()) return;
    uint64_t seed = 7100;
    for (Fit fit : {Fit::chi, Fit::omega}) {
        const Geometry g = geometry(fit);
        const std::vector<float> x = positions(g);
        const double fwhm = 3.0 * (g.points - 1) * g.step;
        for (sim::PeakShape shape : {sim::PeakShape::gaussian, sim::PeakShape::flat_top, sim::PeakShape::pseudo_voigt})
            for (double top : {300.0, 3000.0, 30000.0}) {
                SCOPED_TRACE(testing::Message() << (fit == Fit::chi ? "chi, " : "omega, ") << sim::shape_name(shape)
                                                << ", top " << top);
                sim::SeededRandom rng(seed += 10);
                sim::CountNoise noise(seed + 1);
                int accepted = 0;
                std::vector<std::string> refusals;
                for (int t = 0; t < 200; ++t) {
                    const double centre = g.middle + (2.0 * rng.uniform() - 1.0) * g.step;
                    std::vector<float> y;
                    for (float xi : x)
                        y.push_back(static_cast<float>(
                            noise.counts(top / 20.0 + top * sim::peak_shape({shape, 0.5}, xi - centre, fwhm), 1.0)));
                    const Fitted f = fit_scan(fit, x, y);
                    if (f.accepted)
                        ++accepted;
                    else
                        refusals.push_back(f.why);
                }
                EXPECT_LE(accepted, 10);
                for (const std::string& why : refusals) EXPECT_EQ(unplain_number(why), "") << why;
            }
    }
}

namespace {

// A refusal's words, each within 80 columns and every number plain.
void expect_plain_refusals(const std::vector<std::string>& refusals) {
    for (const std::string& why : refusals) {
        EXPECT_EQ(unplain_number(why), "") << why;
        EXPECT_LE(why.size(), 80u) << why;
    }
}

// The share of refusals that say the peak is wider than the scan.
int refused_as_wide(const std::vector<std::string>& refusals) {
    return static_cast<int>(std::count_if(refusals.begin(), refusals.end(), [](const std::string& why) {
        return why.find("wider than the scan") != std::string::npos;
    }));
}

}  // namespace

// A chi Gaussian as wide as the scan's range, or a quarter wider (its ends
// at 55 to 65 % of its top), 0 to 2 steps off the middle: the counts fall
// on both sides of a top within the scan, and the fit keeps a sigma up to
// the scan's range (a FWHM of 2.35 ranges).  Kept in at least 95 % of 200
// scans a case, centred by the Gaussian within 1.1 times the rms of an
// independent least-squares Gaussian (the flat top's box takes no part).
// Measured, 200 scans a case: FWHM = the range 100 % at tops 30000 and
// 3000, rms 1.00 times the reference's; 1.25 ranges 100 %.  The build
// before refused every fitted FWHM beyond the range: 52-77.5 % and 42-56 %
// kept, 1.25 ranges 0.5 %, the box taking over (0.11 to 0.18 step rms
// against the Gaussian's 0.02).  Peaks three ranges wide stay refused (at
// most 5 %, PeaksMuchWiderThanTheScanAreRefused) and scans without a peak
// accepted in at most 2 % (ScansWithoutAPeakAreRefused).
TEST(PeakShapes, ChiPeaksAsWideAsTheScanAreKeptAsGaussians) {
    test::Env env;
    read_example_profile(env);
    if (::testing::Test::HasFatalFailure()) return;
    const Geometry g = geometry(Fit::chi);
    const std::vector<float> x = positions(g);
    const double range = (g.points - 1) * g.step;
    struct Row {
        double fwhm, off, top;   // FWHM in ranges, steps off the middle
    };
    const Row rows[] = {{1.0, 0.0, 30000.0}, {1.0, 1.0, 30000.0}, {1.0, 2.0, 30000.0}, {1.0, 0.0, 3000.0},
                        {1.0, 1.0, 3000.0},  {1.0, 2.0, 3000.0},  {1.25, 0.0, 30000.0}, {1.25, 1.0, 30000.0},
                        {1.25, 0.0, 3000.0}, {1.25, 1.0, 3000.0}};
    uint64_t seed = 7300;
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "FWHM " << row.fwhm << " ranges, " << row.off << " steps off, top " << row.top);
        sim::SeededRandom rng(seed += 10);
        sim::CountNoise noise(seed + 1);
        int kept = 0;
        double program = 0.0, reference = 0.0;
        std::vector<std::string> refusals;
        for (int t = 0; t < 200; ++t) {
            const double centre = g.middle + ((t % 2 ? 1.0 : -1.0) * row.off + 0.5 * (rng.uniform() - 0.5)) * g.step;
            std::vector<float> y;
            for (float xi : x)
                y.push_back(static_cast<float>(noise.counts(
                    row.top / 20.0 + row.top * chi_shape(ChiShape::gaussian, xi - centre, row.fwhm * range), 1.0)));
            const Fitted f = fit_scan(Fit::chi, x, y);
            if (!f.accepted) {
                refusals.push_back(f.why);
                continue;
            }
            ++kept;
            const double r = reference_centre(ChiShape::gaussian, x, y, centre, row.fwhm * range, row.top);
            program += (f.centre - centre) * (f.centre - centre);
            reference += (r - centre) * (r - centre);
        }
        EXPECT_GE(kept, 190) << testing::PrintToString(refusals);
        if (kept > 0) {
            EXPECT_LE(std::sqrt(program / reference), 1.1)
                << "rms " << std::sqrt(program / kept) / g.step << " against " << std::sqrt(reference / kept) / g.step
                << " step";
        }
        expect_plain_refusals(refusals);
    }
}

// Flat tops 1.25 times as wide as the chi scan's range fill it with a
// plateau whose counts fix no centre: a fit may find no uncertainty there,
// and its refusal does not call the fit of those noisy counts exact.
// Measured: of 200 scans at each of tops 300 and 3000, 2 in all were
// refused for no uncertainty, both called an exact fit before.
TEST(PeakShapes, APlateauAcrossTheScanIsNoExactFit) {
    test::Env env;
    read_example_profile(env);
    if (::testing::Test::HasFatalFailure()) return;
    const Geometry g = geometry(Fit::chi);
    const std::vector<float> x = positions(g);
    const double range = (g.points - 1) * g.step;
    uint64_t seed = 7700;
    int no_uncertainty = 0;
    for (double top : {300.0, 3000.0}) {
        sim::SeededRandom rng(seed += 10);
        sim::CountNoise noise(seed + 1);
        for (int t = 0; t < 200; ++t) {
            const double centre = g.middle + (rng.uniform() - 0.5) * g.step;
            std::vector<float> y;
            for (float xi : x)
                y.push_back(static_cast<float>(
                    noise.counts(top / 20.0 + top * chi_shape(ChiShape::flat_top, xi - centre, 1.25 * range), 1.0)));
            const Fitted f = fit_scan(Fit::chi, x, y);
            if (f.accepted) continue;
            EXPECT_EQ(f.why.find("exact"), std::string::npos) << f.why;
            no_uncertainty += f.why.find("no uncertainty") != std::string::npos;
        }
    }
    // The seeds hold such refusals, so that the test tries their text.
    EXPECT_GT(no_uncertainty, 0);
}

// Weak narrow peaks, FWHM 0.2 to 0.6 of the scan's range, tops of 30 to 300
// counts over a background of 200 to 3000, within half a step of the
// middle: where their counts cannot tell them from a background, the height
// and bracketing tests refuse them; the test against a curve wider than
// the fit keeps refuses only fitted curves as wide as 0.4 (chi) or 0.55
// (omega) of the range that fall within the scan no further than the top
// of a wide peak (omega: a tenth of the curve's top), and names their own
// width.  Kept, 200 scans of each fit, in at least 45 % (chi) and 50 %
// (omega), refused as wide in at most 12.5 % (chi) and 5 % (omega),
// centred within 1.25 times the rms of an independent least-squares
// Gaussian on the same scans.  Measured on the seeds here and three other
// sets: chi kept 44.5-54.5 % (refused as wide 9-19 %), omega 53.5-58 %
// (1-2.5 %), rms 0.99 to 1.13 times the reference's; here chi 50 %, omega
// 56.5 %.  On the same scans the build before the test of a wider curve
// kept chi 52.5-60 %, omega 53-59.5 %; with that test asked of every omega
// curve from 0.55 of the range, omega kept 47.5-53.5 % (refused as wide
// 4.5-10 %).  Chi stays below the build before: on 11 points the curved
// top of a chi peak three ranges wide passes for such a bump, and a
// threshold that keeps more weak peaks keeps those tops as well (width
// 0.5 of the range: chi 47.5-56 %, but tops 3 ranges wide kept in up to
// 7.5 % of a case's scans; the omega fall of a tenth: chi 50.5-59 %, tops
// kept in up to 26 %).  Scans without a peak stay accepted in at most 2 %
// (ScansWithoutAPeakAreRefused, there 0-2 chi and 0-3 omega of 200 of a
// kind, as before).
TEST(PeakShapes, WeakNarrowPeaksAreNeverRefusedAsWide) {
    test::Env env;
    read_example_profile(env);
    if (::testing::Test::HasFatalFailure()) return;
    const PeakModel gaussian = [](double at, const double* p) {
        const double u = (at - p[2]) / p[3];
        return p[0] + p[1] * std::exp(-u * u / 2.0);
    };
    uint64_t seed = 7400;
    for (Fit fit : {Fit::chi, Fit::omega}) {
        SCOPED_TRACE(fit == Fit::chi ? "chi" : "omega");
        const Geometry g = geometry(fit);
        const std::vector<float> x = positions(g);
        const double range = (g.points - 1) * g.step;
        sim::SeededRandom rng(seed += 10);
        sim::CountNoise noise(seed + 1);
        int kept = 0;
        double program = 0.0, reference = 0.0;
        std::vector<std::string> refusals;
        for (int t = 0; t < 200; ++t) {
            const double fwhm = (0.2 + 0.4 * rng.uniform()) * range;
            const double top = 30.0 * std::pow(10.0, rng.uniform()), background = 200.0 * std::pow(15.0, rng.uniform());
            const double centre = g.middle + (rng.uniform() - 0.5) * g.step;
            std::vector<float> y;
            for (float xi : x)
                y.push_back(static_cast<float>(
                    noise.counts(background + top * chi_shape(ChiShape::gaussian, xi - centre, fwhm), 1.0)));
            const Fitted f = fit_scan(fit, x, y);
            if (!f.accepted) {
                refusals.push_back(f.why);
                continue;
            }
            ++kept;
            // The reference: a Gaussian on a background started from the truth.
            double q[4] = {background, top, centre, fwhm / 2.3548};
            plain_lm(gaussian, x, y, q, 4);
            program += (f.centre - centre) * (f.centre - centre);
            reference += (q[2] - centre) * (q[2] - centre);
        }
        EXPECT_LE(refused_as_wide(refusals), fit == Fit::chi ? 25 : 10) << testing::PrintToString(refusals);
        EXPECT_GE(kept, fit == Fit::chi ? 90 : 100) << testing::PrintToString(refusals);
        ASSERT_GT(kept, 0);
        EXPECT_LE(std::sqrt(program / reference), 1.25)
            << "rms " << std::sqrt(program / kept) / g.step << " against " << std::sqrt(reference / kept) / g.step << " step";
        expect_plain_refusals(refusals);
    }
}

// A resolved Mo doublet at 2theta 150 (alpha2 22.5 steps after alpha1,
// pseudo-Voigt components 1.5 to 5 steps wide): the final scan centred
// between them leaves alpha1 0 to 2 steps inside its first point, alpha2
// as near the other end.  The pair is bracketed: both lie within the scan
// and the counts come down between them, the fit holding their separation
// and ratio.  On alpha1 (within a quarter step or 4 s.u.) in at least 95 %
// of 200 scans a case, 2theta 150 and -150 by turns.  Measured: 97.5 to
// 100 % at tops 300, 3000 and 30000; today's main, which asked alpha1 to
// lie a step inside the scan, 18 to 55.5 %.  The refusals left: alpha1
// fitted just outside the first point.  Scans without a peak fitted as
// doublets at 2theta 150 stay refused (0 of 200 of each kind, as before).
TEST(PeakShapes, DoubletAtTheScansStartIsBracketedAsAPair) {
    test::Env env;
    const float wl[2] = {0.70930f, 0.71359f};
    const sim::Acceptance pv{sim::PeakShape::pseudo_voigt, 0.5};
    uint64_t seed = 7500;
    for (double fwhm : {1.5, 3.0, 5.0})
        for (double top : {300.0, 3000.0}) {
            SCOPED_TRACE(testing::Message() << fwhm << " steps, top " << top);
            sim::SeededRandom rng(seed += 10);
            sim::CountNoise noise(seed + 1);
            int on_alpha1 = 0;
            std::vector<std::string> refusals;
            for (int t = 0; t < 200; ++t) {
                const float tth = t % 2 ? 150.0f : -150.0f;
                const double step = std::round((0.6 + 0.25 * std::tan(150.0 / 114.59156)) / 25.0 * 400.0) / 400.0;
                float delta = 0;
                ASSERT_TRUE(alpha2_offset(wl[0], wl[1], tth, 0.0f, delta));
                const double centre = 10.0 * rng.uniform() - 5.0, dir = delta > 0.0f ? 1.0 : -1.0;
                const double first = centre - dir * 2.0 * rng.uniform() * step;
                std::vector<float> x, y;
                for (int i = 0; i < 25; ++i) x.push_back(static_cast<float>(std::round((first + dir * i * step) * 400.0) / 400.0));
                if (dir < 0.0) std::reverse(x.begin(), x.end());
                for (float xi : x)
                    y.push_back(static_cast<float>(noise.counts(
                        top / 20.0 + top * (sim::peak_shape(pv, xi - centre, fwhm * step) +
                                            0.5 * sim::peak_shape(pv, xi - centre - delta, fwhm * step)),
                        1.0)));
                const Fitted f = fit_mo_doublet(wl, tth, x, y);
                if (!f.accepted) {
                    refusals.push_back(f.why);
                    continue;
                }
                if (std::fabs(f.centre - centre) <= std::max(0.25 * step, 4.0 * f.su)) ++on_alpha1;
            }
            EXPECT_GE(on_alpha1, 190) << testing::PrintToString(refusals);
            expect_plain_refusals(refusals);
        }
}

// A resolved Mo doublet (ratio 0.5 held, pseudo-Voigt components, alpha1's
// top 3000 counts over 150) in the final scan as the centering lays it out:
// centred between alpha1 and alpha2, off by E steps (E positive towards
// alpha1, so that alpha2 comes to lie at or past the scan's other end),
// 2theta and -2theta by turns, 200 scans a row.  Where the counts bracket
// alpha1, the doublet is kept on alpha1 (within a quarter step or 4 s.u.)
// wherever alpha2 stands; no kept fit lies elsewhere, not even where alpha1
// lies past the scan's first point and alpha2 alone stands in it (which
// passes for alpha1 with alpha2 beyond the end); and no refusal names
// alpha1 beside alpha2's counts a single point.  Measured, kept on alpha1
// (the build before in brackets): 2theta 150, E +0.5 to +1.5, FWHM 2-3
// steps, 100 % (66.5-69 %); 2theta 153 (alpha2 23.5 steps after alpha1 in a
// scan of 24), 100 % (0 %); 2theta 150, E -0.5 to +0.5, 100 % (100 %), E
// -1.5 to -0.5, 62-69.5 % (the same); narrow doublets, FWHM 1 to 1.3 steps,
// E -0.5 to +1, 100 % (90.5 %; without the look for alpha2's counts beside
// alpha1, 6.5 to 9 % of them named a single point); alpha1 past the first
// point at 2theta 153, none kept astray (with alpha1 bracketed wherever
// alpha2 stands and nothing more asked, 39 of 200 kept on alpha2, 23.5
// steps off).  Scans without a peak fitted as doublets at 2theta 100, 150
// and 153 (background, a cosmic ray, a single line cut by either end, a
// step; 200 of each at tops 300 and 3000, three sets of seeds): 5 of 18000
// accepted, at most 1 of 200 a case (the build before 4).
TEST(PeakShapes, DoubletBracketedOnAlpha1IsKeptWhereverAlpha2Stands) {
    test::Env env;
    const float wl[2] = {0.70930f, 0.71359f};
    const sim::Acceptance pv{sim::PeakShape::pseudo_voigt, 0.5};
    struct Row {
        float tth;
        double e_lo, e_hi, fwhm_lo, fwhm_hi;   // the scan's error and the FWHM, in steps
        int least;                             // of 200 kept on alpha1
    };
    const Row rows[] = {{150.0f, 0.5, 1.5, 2.0, 3.0, 190},  {153.0f, 0.5, 1.5, 2.0, 3.0, 170},
                        {150.0f, -0.5, 0.5, 2.0, 3.0, 196}, {150.0f, -1.5, -0.5, 2.0, 3.0, 110},
                        {150.0f, -0.5, 1.0, 1.0, 1.3, 190}, {153.0f, -2.0, -0.5, 1.0, 3.0, 0}};
    uint64_t seed = 8200;
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "2theta " << row.tth << ", off " << row.e_lo << " to " << row.e_hi
                                        << " steps, FWHM " << row.fwhm_lo << " to " << row.fwhm_hi << " steps");
        sim::SeededRandom rng(seed += 10);
        sim::CountNoise noise(seed + 1);
        const double step = std::round((0.6 + 0.25 * std::tan(row.tth / 114.59156)) / 25.0 * 400.0) / 400.0;
        int on_alpha1 = 0;
        std::vector<std::string> refusals;
        for (int t = 0; t < 200; ++t) {
            const float tth = t % 2 ? row.tth : -row.tth;
            float delta = 0;
            ASSERT_TRUE(alpha2_offset(wl[0], wl[1], tth, 0.0f, delta));
            const double centre = 10.0 * rng.uniform() - 5.0, dir = delta > 0.0f ? 1.0 : -1.0;
            const double e = row.e_lo + (row.e_hi - row.e_lo) * rng.uniform();
            const double fwhm = (row.fwhm_lo + (row.fwhm_hi - row.fwhm_lo) * rng.uniform()) * step;
            const double middle = centre + delta / 2.0 - dir * e * step;
            std::vector<float> x, y;
            for (int i = 0; i < 25; ++i) {
                x.push_back(static_cast<float>(std::round((middle + (i - 12) * step) * 400.0) / 400.0));
                y.push_back(static_cast<float>(
                    noise.counts(150.0 + 3000.0 * (sim::peak_shape(pv, x.back() - centre, fwhm) +
                                                   0.5 * sim::peak_shape(pv, x.back() - centre - delta, fwhm)),
                                 1.0)));
            }
            const Fitted f = fit_mo_doublet(wl, tth, x, y);
            if (!f.accepted) {
                if (row.least > 0) {
                    EXPECT_EQ(f.why.find("a single point"), std::string::npos) << f.why;
                }
                refusals.push_back(f.why);
                continue;
            }
            EXPECT_LE(std::fabs(f.centre - centre), std::max(0.25 * step, 4.0 * f.su))
                << "kept off alpha1 by " << (f.centre - centre) / step << " steps";
            ++on_alpha1;
        }
        EXPECT_GE(on_alpha1, row.least) << testing::PrintToString(refusals);
        expect_plain_refusals(refusals);
    }
}
