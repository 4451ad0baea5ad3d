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
#include <filesystem>
#include <string>
#include <vector>

#include "centering/CENTER.h"
#include "centering/PKLSQ.h"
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
        if (!accepted) continue;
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
