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
// A shape other than the model's is no reason to refuse a fit: each shape is
// accepted at least 95 % as often as the Gaussian of the same width and
// counts.  Ordinary Gaussian peaks are accepted in every one of these scans
// (measured: none of the 1800 chi and 1800 omega scans here refused).
// The centres carry no bias over the sampling phase: in each quarter of
// the phase their mean error stays within a twentieth of a step and four
// standard errors, and for peaks 4 steps wide or more from 3000 counts up
// half of them lie within a twentieth of a step.  A peak 2 steps wide is
// undersampled (a Gaussian on a flat top 2 steps wide is off by up to 0.2
// step without any noise): within a fifth of a step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <array>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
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

// TRIALS scans of one peak, each fitted as the centering fits it.
Outcome run_case(Fit fit, const Geometry& g, sim::PeakShape shape, double fwhm_steps, double top, int trials,
                 uint64_t seed) {
    sim::SeededRandom rng(seed);
    sim::CountNoise noise(seed + 1);
    const sim::Acceptance acc{shape, 0.5};
    Outcome o;
    o.trials = trials;
    std::vector<float> x(static_cast<size_t>(g.points)), y(x.size()), yc(x.size());
    for (int t = 0; t < trials; ++t) {
        const double phase = rng.uniform() - 0.5;
        const double centre = g.middle + phase * g.step;
        for (int i = 0; i < g.points; ++i) {
            x[size_t(i)] = g.middle + static_cast<float>(i - g.points / 2) * g.step;
            const double rate = top / 20.0 + top * sim::peak_shape(acc, x[size_t(i)] - centre, fwhm_steps * g.step);
            y[size_t(i)] = static_cast<float>(noise.counts(rate, 1.0));
        }
        std::string why;
        bool accepted = false;
        double fitted = 0.0;
        if (fit == Fit::chi) {
            float p[4] = {};
            float su = 0.0f;
            accepted = fit_chi_peak(x.data(), y.data(), yc.data(), g.points, p, su, why);
            fitted = p[3];
        } else {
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
            accepted = fit_omega_peak(x.data(), y.data(), g.points, wl, 0.0f, kTwoTheta, vals, ipref, yc.data(), sig,
                                      chi2, ierr, why);
            fitted = vals(VAL_POSITION);
        }
        if (!accepted) {
            if (getenv("WHY")) printf("   refused %s phase %.2f\n", why.c_str(), phase);
            continue;
        }
        ++o.accepted;
        o.error.push_back((fitted - centre) / g.step);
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
            double gaussian_share = 0.0;
            for (sim::PeakShape shape : shapes) {
                SCOPED_TRACE(testing::Message() << sim::shape_name(shape) << ", " << fwhm << " steps, top " << top);
                const Outcome run = run_case(fit, g, shape, fwhm, top, trials, seed += 10);
                if (shape == sim::PeakShape::gaussian) {
                    gaussian_share = run.share();
                    EXPECT_GE(run.share(), 0.99);
                } else {
                    EXPECT_GE(run.share(), 0.95 * gaussian_share);
                }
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

}  // namespace

TEST(PeakShapes, ChiFitsFindEveryShapeWhereItLies) { check_every_shape(Fit::chi, 200); }

TEST(PeakShapes, FinalOmegaFitsFindEveryShapeWhereItLies) { check_every_shape(Fit::omega, 200); }

// TEMP measurement
namespace {
enum class Empty { background, spike, step, cut };
struct FitResult { bool accepted; double centre; std::string why; };
FitResult fit_scan(Fit fit, const std::vector<float>& x, const std::vector<float>& y) {
    std::vector<float> yc(x.size());
    std::string why;
    FitResult r{};
    const int n = static_cast<int>(x.size());
    if (fit == Fit::chi) {
        float p[4] = {};
        float su = 0.0f;
        r.accepted = fit_chi_peak(x.data(), y.data(), yc.data(), n, p, su, why);
        r.centre = p[3];
    } else {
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
        r.accepted = fit_omega_peak(x.data(), y.data(), n, wl, 0.0f, kTwoTheta, vals, ipref, yc.data(), sig, chi2, ierr, why);
        r.centre = vals(VAL_POSITION);
    }
    r.why = why;
    return r;
}
}  // namespace
TEST(PeakShapes, TempEmpty) {
    test::Env env;
    read_example_profile(env);
    for (Fit fit : {Fit::chi, Fit::omega}) {
        const Geometry g = geometry(fit);
        for (Empty kind : {Empty::background, Empty::spike, Empty::step, Empty::cut}) {
            sim::SeededRandom rng(99 + int(kind));
            sim::CountNoise noise(123 + int(kind));
            int acc = 0, far = 0;
            std::map<std::string, int> whys;
            for (int t = 0; t < 200; ++t) {
                const double bg = std::array{15.0, 150.0, 1500.0}[t % 3];
                std::vector<float> x(size_t(g.points)), y(x.size());
                const int spike_at = int(rng.uniform() * g.points);
                const double step_at = g.middle + (rng.uniform() - 0.5) * 0.6 * g.points * g.step;
                const double cut_centre = g.middle + (rng.uniform() < 0.5 ? -1 : 1) * (0.5 * g.points + rng.uniform() * 1.5) * g.step;
                const double wfw = std::array{2.0, 4.0, 8.0}[(t / 3) % 3] * g.step;
                for (int i = 0; i < g.points; ++i) {
                    x[size_t(i)] = g.middle + static_cast<float>(i - g.points / 2) * g.step;
                    double rate = bg;
                    if (kind == Empty::step && x[size_t(i)] > step_at) rate = bg * 2.0;
                    if (kind == Empty::cut) rate += 20 * bg * sim::peak_shape({sim::PeakShape::gaussian, 0.5}, x[size_t(i)] - cut_centre, wfw);
                    y[size_t(i)] = static_cast<float>(noise.counts(rate, 1.0));
                    if (kind == Empty::spike && i == spike_at) y[size_t(i)] += static_cast<float>(5 * bg + 50);
                }
                const FitResult r = fit_scan(fit, x, y);
                if (r.accepted) {
                    if (getenv("WHY")) { printf("  acc centre %.3f step_at %.3f:", r.centre, step_at); for (float v : y) printf(" %g", v); printf("\n"); }
                    ++acc;
                    if (kind == Empty::cut && std::fabs(r.centre - cut_centre) > 0.5 * wfw) ++far;
                } else {
                    whys[r.why.substr(0, 40)]++;
                }
            }
            printf("%s kind %d: accepted %d/200 far %d\n", fit == Fit::chi ? "chi" : "omega", int(kind), acc, far);
            for (auto& [k, v] : whys) printf("    %4d %s\n", v, k.c_str());
        }
    }
}
TEST(PeakShapes, TempTable) {
    test::Env env;
    read_example_profile(env);
    for (Fit fit : {Fit::chi, Fit::omega}) {
        const Geometry g = geometry(fit);
        const sim::PeakShape shapes[] = {sim::PeakShape::gaussian, sim::PeakShape::flat_top, sim::PeakShape::pseudo_voigt,
                                         sim::PeakShape::lorentzian};
        uint64_t seed = fit == Fit::chi ? 4600 : 4700;
        for (double fwhm : {2.0, 4.0, 8.0})
            for (double top : {300.0, 3000.0, 30000.0})
                for (sim::PeakShape shape : shapes) {
                    const Outcome run = run_case(fit, g, shape, fwhm, top, 200, seed += 10);
                    if (run.accepted < 200)
                        printf("%s %s %g steps top %g: %d/200\n", fit == Fit::chi ? "chi" : "omega", sim::shape_name(shape), fwhm, top, run.accepted);
                }
    }
}
TEST(PeakShapes, TempFlatRms) {
    test::Env env;
    read_example_profile(env);
    const Geometry g = geometry(Fit::chi);
    for (double fw : {getenv("FW") ? atof(getenv("FW")) : 2.9})
    for (double top : {getenv("TOP") ? atof(getenv("TOP")) : 2000.0}) {
        sim::SeededRandom rng(5400 + int(top) + int(fw * 10));
        sim::CountNoise noise(5401 + int(top));
        double sp = 0, sr = 0; int n = 0, acc = 0;
        for (int t = 0; t < 200; ++t) {
            const double centre = g.middle + (rng.uniform() - 0.5) * g.step;
            std::vector<float> x(size_t(g.points)), y(x.size()), yc(x.size());
            for (int i = 0; i < g.points; ++i) {
                x[size_t(i)] = g.middle + static_cast<float>(i - g.points / 2) * g.step;
                const double rate = top / 100.0 + top * sim::peak_shape({sim::PeakShape::flat_top, 0.5}, x[size_t(i)] - centre, fw * g.step);
                y[size_t(i)] = static_cast<float>(noise.counts(rate, 1.0));
            }
            float p[4] = {}; float su = 0; std::string why;
            const bool ok = fit_chi_peak(x.data(), y.data(), yc.data(), g.points, p, su, why);
            // Reference: the true shape, width free.
            const PeakModel ref = [](double xx, const double* q) { return q[0] + q[1] * sim::peak_shape({sim::PeakShape::flat_top, 0.5}, xx - q[2], q[3]); };
            ModelParams mp; mp.n = 4; mp.p[0] = top / 100.0; mp.p[1] = top; mp.p[2] = centre + 0.1 * g.step; mp.p[3] = fw * g.step;
            const double low[6] = {0, -1e30, -1e30, 0.1, -1e30, -1e30};
            double c2 = 0;
            const bool rok = fit_model(ref, x.data(), y.data(), g.points, mp, low, c2);
            if (ok) ++acc;
            if (getenv("FLAT")) printf("    truth %.4f ref %.4f (w %.4f) program %.4f\n", centre, mp.p[2], mp.p[3], p[3]);
            if (ok && rok) { sp += (p[3] - centre) * (p[3] - centre); sr += (mp.p[2] - centre) * (mp.p[2] - centre); ++n; }
        }
        printf("flat fw %.1f top %g: accepted %d, rms program %.4f reference %.4f ratio %.2f (step %.3f)\n", fw, top, acc, std::sqrt(sp / n), std::sqrt(sr / n), std::sqrt(sp / sr), g.step);
    }
}
