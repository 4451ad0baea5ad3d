// The chi scan's Gaussian fit and the final omega scan's profile fit on
// ordinary peaks: start values from the scan, and only fits that describe a
// peak of the scan accepted.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "centering/PKLSQ.h"
#include "centering/PROFILE.h"
#include "sim/crystal_counts.h"
#include "support/test_env.h"

using namespace kelvor;

namespace {

// A clean scan of N points of a peak drawn at random: sigma 0.5 to 16 steps
// (at most a quarter of the scan), the centre anywhere in the middle half, a
// peak 20 to 100 times its background of 1 to 41 counts; a Gaussian, or a
// pseudo-Voigt of the same full width with eta 0 to 1.
struct SyntheticScan {
    std::vector<float> x, y;
    double step = 0, centre = 0, sigma = 0, eta = 0;
};

SyntheticScan draw_scan(sim::SeededRandom& rng, sim::CountNoise& noise, int n, bool profile) {
    SyntheticScan s;
    s.step = 0.02 + 1.3 * rng.uniform();
    const double start = -40.0 + 80.0 * rng.uniform();
    const double max_sigma = std::min(16.0, (n - 1) / 4.0);
    s.sigma = 0.5 * std::exp(std::log(max_sigma / 0.5) * rng.uniform()) * s.step;
    s.centre = start + (0.25 + 0.5 * rng.uniform()) * (n - 1) * s.step;
    s.eta = rng.uniform();
    const double background = 1.0 + 40.0 * rng.uniform();
    const double height = background * (20.0 + 80.0 * rng.uniform());
    const float fwhm = static_cast<float>(2.3548 * s.sigma);
    float d1 = 0, d2 = 0, d3 = 0;
    const float top = PSVOIGT(0.0f, 0.0f, static_cast<float>(s.eta), fwhm, d1, d2, d3);
    for (int i = 0; i < n; ++i) {
        const float xi = static_cast<float>(start + i * s.step);
        const double u = (xi - s.centre) / s.sigma;
        const double shape = profile ? PSVOIGT(xi, static_cast<float>(s.centre), static_cast<float>(s.eta), fwhm, d1,
                                               d2, d3) / top
                                     : std::exp(-u * u / 2.0);
        s.x.push_back(xi);
        s.y.push_back(static_cast<float>(noise.counts(background + height * shape, 1.0)));
    }
    return s;
}

// The tally of a thousand fits.  A fit is good within a quarter step of the
// true centre, or three of its standard uncertainties when that is more.
// With Poisson counts a fit's centre lies beyond three of its uncertainties
// by chance in about 3 of 1000 fits; one accepted beyond four (or a quarter
// step) is a fit that has left the peak.
struct Tally {
    int good = 0, astray = 0;
    std::string worst;
    void add(const SyntheticScan& s, int trial, double centre, double su) {
        const double off = std::fabs(centre - s.centre);
        if (off <= std::max(0.25 * s.step, 3.0 * su)) ++good;
        if (off > std::max(0.25 * s.step, 4.0 * su)) {
            ++astray;
            worst = "trial " + std::to_string(trial) + ": centre " + std::to_string(centre) + " true " +
                    std::to_string(s.centre) + " su " + std::to_string(su) + " step " + std::to_string(s.step);
        }
    }
};

}  // namespace

// The scan of the issue that a fit from a start width of four steps "fitted"
// with background 1994, sigma -10.9 and a centre 22 s.u. off.
TEST(ChiPeakFit, SharpPeakOfElevenPointsIsFittedWhereItLies) {
    test::Env env;
    const float counts[] = {1, 1, 10, 126, 549, 915, 573, 121, 10, 2, 2};
    std::vector<float> x;
    for (int i = 0; i < 11; ++i) x.push_back(36.82f + 1.2815f * static_cast<float>(i));
    float p[4] = {};
    float su = 0;
    std::string why;
    std::vector<float> yc(11);
    ASSERT_TRUE(fit_chi_peak(x.data(), counts, yc.data(), 11, p, su, why)) << why;
    EXPECT_TRUE(why.empty());
    EXPECT_NEAR(p[3], 43.237, 3 * 0.013);
    EXPECT_NEAR(su, 0.013, 0.005);
    EXPECT_GT(p[1], 0.0f);
    EXPECT_LT(p[1], 2.0f * 1.2815f);
    EXPECT_LT(std::fabs(p[0]), 10.0f);
    EXPECT_TRUE(env.win().console_texts().empty());
}

TEST(ChiPeakFit, StartValuesComeFromTheScan) {
    // Background from the lower end, half height crossed between points.
    const std::vector<float> x = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    const std::vector<float> y = {12, 8, 10, 30, 110, 50, 10, 14, 16};
    const PeakStart s = peak_start(x.data(), y.data(), 9);
    EXPECT_FLOAT_EQ(s.background, 10.0f);
    EXPECT_FLOAT_EQ(s.top, 110.0f);
    EXPECT_FLOAT_EQ(s.position, 4.0f);
    // Half height 60: crossed at 3 + 30/80 and 4 + 50/60.
    EXPECT_NEAR(s.fwhm, (4.0 + 50.0 / 60.0) - (3.0 + 30.0 / 80.0), 1e-5);
    // A peak running off the end is measured to the end (half height 55
    // crossed at 7 - 35/50); a single high point is a step wide.
    const std::vector<float> edge = {10, 10, 10, 10, 10, 10, 40, 90, 100};
    EXPECT_NEAR(peak_start(x.data(), edge.data(), 9).fwhm, 8.0 - 6.3, 1e-5);
    const std::vector<float> spike = {10, 10, 10, 10, 200, 10, 10, 10, 10};
    EXPECT_NEAR(peak_start(x.data(), spike.data(), 9).fwhm, 1.0, 1e-5);
}

// A fit that cannot describe a peak of the scan says what failed.
TEST(ChiPeakFit, FitsThatAreNoPeakOfTheScanAreRefused) {
    test::Env env;
    std::vector<float> x;
    for (int i = 0; i < 11; ++i) x.push_back(static_cast<float>(i));
    std::vector<float> yc(11);
    float p[4] = {};
    float su = 0;
    std::string why;
    // Counts falling steadily: the Gaussian runs off the scan.
    const float slope[] = {400, 380, 352, 330, 310, 282, 260, 240, 214, 192, 171};
    const auto out = env.lines_of([&] { EXPECT_FALSE(fit_chi_peak(x.data(), slope, yc.data(), 11, p, su, why)); });
    if (why.empty())
        EXPECT_EQ(out.size(), 1u);   // PKLSQ_ONE said it
    else
        EXPECT_EQ(why.rfind(" Chi ", 0), 0u) << why;
}

TEST(ChiPeakFit, ThousandCleanScansConvergeOnTheirCentre) {
    test::Env env;
    sim::SeededRandom rng(2026);
    sim::CountNoise noise(7);
    Tally tally;
    for (int trial = 0; trial < 1000; ++trial) {
        const int n = std::array{11, 21, 41, 65}[static_cast<size_t>(trial % 4)];
        const SyntheticScan s = draw_scan(rng, noise, n, false);
        std::vector<float> yc(s.x.size());
        float p[4] = {};
        float su = 0;
        std::string why;
        // A failed fit may say why on the console.
        env.lines_of([&] {
            if (fit_chi_peak(s.x.data(), s.y.data(), yc.data(), n, p, su, why)) tally.add(s, trial, p[3], su);
        });
    }
    EXPECT_GE(tally.good, 990);
    EXPECT_EQ(tally.astray, 0) << tally.worst;
}

TEST(OmegaPeakFit, ThousandCleanScansConvergeOnTheirCentreWithEtaWithinItsRange) {
    test::Env env;
    sim::SeededRandom rng(1955);
    sim::CountNoise noise(11);
    const float wl[2] = {0.70930f, 0.0f};
    IPREF_t ipref;
    for (int p = 1; p <= 5; ++p) ipref(p) = 1;
    ipref(VAL_RATIO) = 0;
    Tally tally;
    int eta_outside = 0;
    for (int trial = 0; trial < 1000; ++trial) {
        const int n = std::array{25, 41, 65, 101}[static_cast<size_t>(trial % 4)];
        const SyntheticScan s = draw_scan(rng, noise, n, true);
        std::vector<float> yc(s.x.size());
        VALS_t vals;
        vals(VAL_ETA) = 0.5f;
        SIGVAL_t sig;
        float chi2 = 0;
        int32_t ierr = -1;
        std::string why;
        if (!fit_omega_peak(s.x.data(), s.y.data(), n, wl, 0.0f, 30.0f, vals, ipref, yc.data(), sig, chi2, ierr, why))
            continue;
        if (!(vals(VAL_ETA) >= 0.0f && vals(VAL_ETA) <= 1.0f)) ++eta_outside;
        tally.add(s, trial, vals(VAL_POSITION), sig(VAL_POSITION));
    }
    EXPECT_GE(tally.good, 990);
    EXPECT_EQ(tally.astray, 0) << tally.worst;
    EXPECT_EQ(eta_outside, 0);
}

// A strong sharp peak: its position is known to 1e-4 degree, which is no
// exact fit.  Counts made from the model itself are.
TEST(OmegaPeakFit, StrongPeakIsNoExactFit) {
    const float wl[2] = {0.70930f, 0.0f};
    IPREF_t ipref;
    for (int p = 1; p <= 5; ++p) ipref(p) = 1;
    ipref(VAL_RATIO) = 0;
    std::vector<float> x, noisy, exact;
    sim::CountNoise noise(3);
    for (int i = 0; i < 25; ++i) {
        x.push_back(-1.0f + 0.081f * static_cast<float>(i));
        float d1 = 0, d2 = 0, d3 = 0;
        const double rate = 800.0 + 240000.0 * PSVOIGT(x.back(), -0.03f, 0.3f, 0.25f, d1, d2, d3);
        noisy.push_back(static_cast<float>(noise.counts(rate, 1.0)));
        exact.push_back(static_cast<float>(rate));
    }
    for (const auto& [counts, accepted] : {std::pair{noisy, true}, std::pair{exact, false}}) {
        VALS_t vals;
        vals(VAL_ETA) = 0.5f;
        SIGVAL_t sig;
        std::vector<float> yc(x.size());
        float chi2 = 0;
        int32_t ierr = -1;
        std::string why;
        EXPECT_EQ(fit_omega_peak(x.data(), counts.data(), 25, wl, 0.0f, 15.8f, vals, ipref, yc.data(), sig, chi2, ierr,
                                 why),
                  accepted)
            << why;
        if (accepted) {
            EXPECT_NEAR(vals(VAL_POSITION), -0.03, 4 * sig(VAL_POSITION) + 1e-4);
            EXPECT_LT(sig(VAL_POSITION), 3e-4);
        } else {
            EXPECT_EQ(ierr, PKLSQ_SINGULAR);
        }
    }
}
