// The chi scan's Gaussian fit and the final omega scan's profile fit on
// ordinary peaks: start values from the scan, and only fits that describe a
// peak of the scan accepted.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "centering/CENTER.h"
#include "centering/PKLSQ.h"
#include "centering/PKLSQ_evidence.h"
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

// A clean chi scan (of 11, 21, 41 or 65 points by turns) and its fit; what a
// failed fit says on the console is taken away.
struct ChiTrial {
    SyntheticScan s;
    bool accepted = false;
    float p[4] = {};
    float su = 0;
    std::string why;
};
ChiTrial chi_trial(test::Env& env, sim::SeededRandom& rng, sim::CountNoise& noise, int trial) {
    ChiTrial t;
    const int n = std::array{11, 21, 41, 65}[static_cast<size_t>(trial % 4)];
    t.s = draw_scan(rng, noise, n, false);
    std::vector<float> yc(t.s.x.size());
    env.lines_of([&] { t.accepted = fit_chi_peak(t.s.x.data(), t.s.y.data(), yc.data(), n, t.p, t.su, t.why); });
    return t;
}

// A final omega scan of a Mo K-alpha doublet as the centering makes it, at a
// 2theta of 5 to 150 degrees: 25 points over 0.6 + 0.25 tan theta degrees,
// centred between alpha1 and alpha2 to within 0.05 degree; pseudo-Voigt
// components of FWHM 0.08 to 0.38 degree, eta 0 to 1, alpha2 half as strong
// as alpha1, whose peak is 20 to 100 times its background of 1 to 41 counts.
// The centre is alpha1's.
SyntheticScan draw_doublet_scan(sim::SeededRandom& rng, sim::CountNoise& noise, const float wl[2], float& tth) {
    SyntheticScan s;
    tth = static_cast<float>(5.0 + 145.0 * rng.uniform());
    const int n = 25;
    s.step = std::round((0.6 + 0.25 * std::tan(tth / 114.59156)) / n * 1000.0) / 1000.0;
    float delta = 0;
    alpha2_offset(wl[0], wl[1], tth, 0.0f, delta);
    s.centre = 10.0 * rng.uniform() - 5.0;
    const double start = s.centre + delta / 2.0 + 0.1 * (rng.uniform() - 0.5) - (n - 1) / 2 * s.step;
    const float fwhm = static_cast<float>(0.08 + 0.3 * rng.uniform());
    s.eta = rng.uniform();
    const double background = 1.0 + 40.0 * rng.uniform();
    const double height = background * (20.0 + 80.0 * rng.uniform());
    const float eta = static_cast<float>(s.eta);
    float d1 = 0, d2 = 0, d3 = 0;
    const float top = PSVOIGT(0.0f, 0.0f, eta, fwhm, d1, d2, d3);
    for (int i = 0; i < n; ++i) {
        const float xi = static_cast<float>(start + i * s.step);
        const double shape = (PSVOIGT(xi, static_cast<float>(s.centre), eta, fwhm, d1, d2, d3) +
                              0.5 * PSVOIGT(xi, static_cast<float>(s.centre) + delta, eta, fwhm, d1, d2, d3)) /
                             top;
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

namespace {

// Scans on which an earlier fit converged on a curve far from the counts
// (the last shift judged small against uncertainties that the misfit itself
// inflates), each with the scan's true centre and the curve that fit ended
// on: background, width (the chi fit's sigma, the omega fit's full width),
// height (chi) or intensity (omega), centre, eta and ratio (omega).
struct StrayFit {
    const char* what;
    bool omega;
    float start, step;
    std::vector<float> counts;
    double centre;               // the true centre; NaN where only "centred" is known
    float curve[6];
    float tth = 0;               // omega: the scan's 2theta (Mo alpha1/alpha2)
    bool ratio = false;          // omega: the doublet's ratio refined
    const char* why = "";        // what the curve shows of having left the counts
};

const float kMo[2] = {0.70930f, 0.71359f};

std::vector<StrayFit> stray_fits() {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    return {
        // A spike of 157000 counts between points of 19 and 24.
        {"chi, centre 3.7 degrees off", false, -5.0f, 1.0f, {24, 15, 155, 267, 21, 19, 24, 25, 18, 19, 21}, -2.37,
         {20.1944f, 0.495652f, 156901.0f, 1.37198f}, 0, false, "curve"},
        {"chi, centre 0.75 degree off", false, -5.0f, 1.0f, {7, 11, 22, 12, 30, 29, 25, 20, 18, 20, 4}, 0.74,
         {-236.531f, 4.70723f, 627.818f, -0.0157899f}, 0, false, "below zero"},
        {"chi, strong sharp peak", false, -3.5f, 0.7f, {0, 31, 6692, 5081, 10, 1, 1, 1, 1, 0, 4}, -1.79,
         {-20670.0f, 4.42699f, 30227.5f, -0.0460724f}, 0, false, "below zero"},
        // The curve runs from -20 at the ends to 700 at the middle, through
        // counts of 107 to 286.
        {"chi, broad peak", false, -2.5f, 0.5f, {107, 182, 214, 243, 260, 270, 286, 255, 219, 152, 109}, 0.0,
         {-2183.64f, 3.29467f, 2885.61f, -0.0183726f}, 0, false, "below zero"},
        // A flat line of half a count on a peak between the seventh and eighth points.
        {"chi, peak between two points", false, -5 * 0.654f, 0.654f, {0, 0, 1, 0, 0, 1, 22466, 20010, 0, 0, 0}, nan,
         {0.499334f, 0.206607f, 0.511055f, -0.254116f}, 0, false, "curve"},
        // A resolved doublet, ratio refined.
        {"omega doublet, ratio refined", true, 4.575278f, 0.041f,
         {45, 36, 58, 120, 353, 1339, 1786, 623, 169, 72, 61, 42, 39,
          37, 44, 52, 37, 73, 143, 607, 1003, 369, 110, 52, 51},
         4.8085, {-703.105f, 0.51474f, 433.573f, 4.73344f, 0.735118f, 64.4305f}, 117.7922f, true, "below zero"},
        // Ratio held: alpha1 fitted on the alpha2 peak.
        {"omega doublet, alpha1 on alpha2", true, 0.410661f, 0.037f,
         {171, 228, 328, 510, 827, 1442, 1800, 1554, 1077, 630, 400, 307, 231,
          254, 248, 342, 481, 743, 949, 867, 587, 393, 222, 176, 126},
         0.6392, {316.807f, 0.110784f, 78.3305f, 1.08458f, 0.0f, 0.5f}, 104.2429f, false, "curve"},
    };
}

std::vector<float> positions_of(const StrayFit& c) {
    std::vector<float> x;
    for (size_t i = 0; i < c.counts.size(); ++i) x.push_back(c.start + c.step * static_cast<float>(i));
    return x;
}

// The curve the stray fit ended on, at the scan's points.
std::vector<float> stray_curve(const StrayFit& c) {
    std::vector<float> yc;
    const float* v = c.curve;
    float delta = 0, d1 = 0, d2 = 0, d3 = 0;
    if (c.omega) alpha2_offset(kMo[0], kMo[1], c.tth, 0.0f, delta);
    for (float x : positions_of(c)) {
        if (c.omega) {
            const float p = PSVOIGT(x, v[3], v[4], v[1], d1, d2, d3) + v[5] * PSVOIGT(x, v[3] + delta, v[4], v[1], d1, d2, d3);
            yc.push_back(v[0] + v[2] * p);
        } else {
            const float u = (x - v[3]) / v[1];
            yc.push_back(v[0] + v[2] * std::exp(-u * u / 2.0f));
        }
    }
    return yc;
}

}  // namespace

// A curve that has left the counts is refused wherever its centre lies:
// the stray fits' curves, a curve whose background stands above the
// highest count, and one that misses the top of a strong peak by more than
// half its height.  A curve of another shape than the peak's, a quarter of
// the height off at the highest count, stays on the counts.
TEST(PeakFits, CurvesThatMissTheCountsAreRefused) {
    for (const StrayFit& c : stray_fits()) {
        const std::vector<float> yc = stray_curve(c);
        const std::string why = curve_off_the_counts(c.counts.data(), yc.data(), static_cast<int32_t>(yc.size()), c.curve[0]);
        EXPECT_EQ(why.rfind("misses the counts, ", 0), 0u) << c.what << ": " << why;
        EXPECT_NE(why.find(c.why), std::string::npos) << c.what << ": " << why;
    }
    const std::vector<float> peak = {1500, 1600, 9000, 30000, 9000, 1600, 1500};
    const auto judged = [&](float background, float top) {
        std::vector<float> yc = {background, background, 0.3f * top, top, 0.3f * top, background, background};
        return curve_off_the_counts(peak.data(), yc.data(), 7, background);
    };
    EXPECT_EQ(judged(31000.0f, 40000.0f),
              "misses the counts, background 31000.0 above the highest count 30000.0");
    EXPECT_EQ(judged(1500.0f, 15000.0f), "misses the counts, curve 15000.0 at highest count 30000.0");
    EXPECT_EQ(judged(1500.0f, 30000.0f - 0.25f * 28500.0f), "");
    EXPECT_EQ(judged(1500.0f, 30000.0f + 0.25f * 28500.0f), "");
    // A curve run far above its highest count (a chi fit of a top three
    // ranges wide at 30000 counts) is told within 80 columns after the
    // fit's prefix; it once took 81.
    const std::vector<float> counts = {1500, 1600, 9000, 43562, 9000, 1600, 1500};
    const std::vector<float> curve = {1500, 1500, 200000, 708889.6f, 200000, 1500, 1500};
    const std::string far = curve_off_the_counts(counts.data(), curve.data(), 7, 1500.0f);
    EXPECT_EQ(far, "misses the counts, curve 708889.6 at highest count 43562.0");
    EXPECT_LE((" Omega fit rejected: " + far).size(), 80u) << far;
}

// A refusal is written in lines of at most 80 characters broken between
// words, so that no number is cut (the console once showed "... at the
// highest count 0.97" for a count of 971); further lines indented.
TEST(PeakFits, RefusalLinesAreBrokenBetweenWords) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {" Chi fit rejected: misses the counts, curve 0.1500E+05 at the highest count 0.9710E+03",
         {" Chi fit rejected: misses the counts, curve 0.1500E+05 at the highest count", "   0.9710E+03"}},
        {" Omega fit rejected: misses the counts, background 0.3100E+05 above the highest count 0.3000E+05",
         {" Omega fit rejected: misses the counts, background 0.3100E+05 above the highest",
          "   count 0.3000E+05"}},
        {" Omega fit rejected: no peak, height 0.2543E+02 below 3 uncertainties of 0.1418E+02",
         {" Omega fit rejected: no peak, height 0.2543E+02 below 3 uncertainties of", "   0.1418E+02"}},
        {" Chi fit rejected: no peak, a single point at   41.3630", {" Chi fit rejected: no peak, a single point at   41.3630"}},
    };
    for (const auto& [text, lines] : cases) {
        EXPECT_EQ(fit_refusal_lines(text), lines) << text;
        for (const std::string& l : fit_refusal_lines(text)) EXPECT_LE(l.size(), 80u) << l;
    }
}

// The same scans through today's fits: each is refused, or accepted with its
// centre within a quarter step or three of its uncertainties of the truth
// (where the scan's true centre is known).
TEST(PeakFits, ScansOfStrayFitsAreRefusedOrCentred) {
    test::Env env;
    for (const StrayFit& c : stray_fits()) {
        const std::vector<float> x = positions_of(c);
        const int32_t n = static_cast<int32_t>(x.size());
        std::vector<float> yc(x.size());
        std::string why;
        bool accepted = false;
        double centre = 0, su = 0;
        if (c.omega) {
            IPREF_t ipref;
            for (int p = 1; p <= 5; ++p) ipref(p) = 1;
            ipref(VAL_RATIO) = c.ratio ? 1 : 0;
            VALS_t vals;
            vals(VAL_ETA) = 0.5f;
            vals(VAL_RATIO) = 0.5f;
            SIGVAL_t sig;
            float chi2 = 0;
            int32_t ierr = -1;
            accepted = fit_omega_peak(x.data(), c.counts.data(), n, kMo, 0.0f, c.tth, vals, ipref, yc.data(), sig, chi2,
                                      ierr, why);
            EXPECT_EQ(ierr, accepted ? PKLSQ_CONVERGED : PKLSQ_SINGULAR) << c.what;
            centre = vals(VAL_POSITION);
            su = sig(VAL_POSITION);
        } else {
            float p[4] = {};
            float s = 0;
            env.lines_of([&] { accepted = fit_chi_peak(x.data(), c.counts.data(), yc.data(), n, p, s, why); });
            centre = p[3];
            su = s;
        }
        if (!accepted) {
            EXPECT_FALSE(why.empty()) << c.what;
            continue;
        }
        ASSERT_FALSE(std::isnan(c.centre)) << c.what << " accepted at " << centre;
        EXPECT_NEAR(centre, c.centre, std::max(0.25 * c.step, 3.0 * su)) << c.what;
    }
}

TEST(ChiPeakFit, ThousandCleanScansConvergeOnTheirCentre) {
    test::Env env;
    sim::SeededRandom rng(2026);
    sim::CountNoise noise(7);
    Tally tally;
    for (int trial = 0; trial < 1000; ++trial) {
        const ChiTrial t = chi_trial(env, rng, noise, trial);
        if (t.accepted) tally.add(t.s, trial, t.p[3], t.su);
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

// Ordinary peaks keep their fits: a few hundred clean chi scans, final omega
// scans of one wavelength, and final scans of the Mo doublet (the ratio
// refined above 2theta 30, as the example profiles ask).  A fit refused for
// missing its counts must have missed the peak too (its centre more than a
// quarter step from the true one), so the share of fits that find their
// peak is what it was without the test of the counts.
TEST(PeakFits, OrdinaryPeaksAreNotRefusedForTheirCounts) {
    test::Env env;
    sim::SeededRandom rng(4711);
    sim::CountNoise noise(13);
    const auto misses = [](const std::string& why) { return why.find("misses the counts") != std::string::npos; };
    int refused = 0, refused_on_peak = 0;
    std::string worst;
    const auto tally = [&](const SyntheticScan& s, int trial, bool accepted, const std::string& why, double centre) {
        if (accepted || !misses(why)) return;
        ++refused;
        if (std::fabs(centre - s.centre) <= 0.25 * s.step) {
            ++refused_on_peak;
            worst = "trial " + std::to_string(trial) + ": centre " + std::to_string(centre) + " true " +
                    std::to_string(s.centre) + why;
        }
    };
    for (int trial = 0; trial < 400; ++trial) {
        const ChiTrial t = chi_trial(env, rng, noise, trial);
        tally(t.s, trial, t.accepted, t.why, t.p[3]);
    }
    const float mo[2] = {0.70930f, 0.71359f};
    for (int trial = 0; trial < 600; ++trial) {
        const bool doublet = trial >= 200;
        float tth = 30.0f;
        const SyntheticScan s = doublet ? draw_doublet_scan(rng, noise, mo, tth)
                                        : draw_scan(rng, noise, std::array{25, 41, 65, 101}[trial % 4], true);
        const float wl[2] = {mo[0], doublet ? mo[1] : 0.0f};
        const int32_t n = static_cast<int32_t>(s.x.size());
        IPREF_t ipref;
        for (int p = 1; p <= 5; ++p) ipref(p) = 1;
        ipref(VAL_RATIO) = doublet && tth > 30.0f ? 1 : 0;
        VALS_t vals;
        vals(VAL_ETA) = 0.5f;
        vals(VAL_RATIO) = 0.5f;
        SIGVAL_t sig;
        std::vector<float> yc(s.x.size());
        float chi2 = 0;
        int32_t ierr = -1;
        std::string why;
        const bool accepted =
            fit_omega_peak(s.x.data(), s.y.data(), n, wl, 0.0f, tth, vals, ipref, yc.data(), sig, chi2, ierr, why);
        tally(s, trial, accepted, why, vals(VAL_POSITION));
    }
    EXPECT_EQ(refused_on_peak, 0) << refused << " refused for their counts; " << worst;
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

// A refusal's numbers hold as they are printed: where a width beyond the
// range, a centre past the scan's end or a height below three
// uncertainties rounds to the number it is compared with, more decimals
// tell them apart (today: "FWHM 12.8150 wider than the scan's range
// 12.8150", "centre 3.5262 outside the scan 2.9078 to 3.5262", "height
// 10.0 below 3 uncertainties of 3.3").  Each stays within 80 columns,
// however large its numbers.
TEST(PeakFits, RefusalNumbersHoldAsPrinted) {
    const auto numbers = [](const std::string& text) {
        std::vector<double> v;
        std::istringstream in(text);
        for (std::string w; in >> w;)
            if (w.find_first_of("0123456789") != std::string::npos) v.push_back(std::stod(w));
        return v;
    };
    const std::string wide = wider_than_the_scan(12.81504, 12.815);
    std::vector<double> v = numbers(wide);
    ASSERT_EQ(v.size(), 2u) << wide;
    EXPECT_GT(v[0], v[1]) << wide;
    for (const auto& [x, lo, hi] : {std::tuple{3.52621, 2.9078, 3.5262}, std::tuple{2.90778, 2.9078, 3.5262},
                                    std::tuple{-3.53002, -3.53, -2.03}}) {
        const std::string out = outside_the_scan(x, lo, hi);
        v = numbers(out);
        ASSERT_EQ(v.size(), 3u) << out;
        EXPECT_TRUE(v[0] < v[1] || v[0] > v[2]) << out;
    }
    std::string h, s;
    told_apart(10.0, 3.34, 3.0, 1, h, s);
    EXPECT_LT(std::stod(h), 3.0 * std::stod(s)) << h << " against 3 x " << s;
    EXPECT_EQ(told_apart(9.0, 3.34, 3.0, 1, h, s), 1);
    for (const std::string& text : {wider_than_the_scan(1.0e9, 1.0e8), outside_the_scan(-1.0e9, -180.0, 180.0)}) {
        EXPECT_LE((" Omega fit rejected: " + text).size(), 80u) << text;
    }
}

// A peak centred past the scan's end, its one high count on the end point
// and the next count still well above the background, is named as cut by
// the end; a lone count at the end over counts of the background stays a
// single point (a cosmic ray).  Today both read "a single point at" the
// end point (197 of 200 chi scans of peaks cut by the end).
TEST(PeakFits, PeakPastTheEndIsNamedAsCut) {
    std::vector<float> x, cut, spike;
    for (int i = 0; i < 11; ++i) {
        x.push_back(40.0f + 0.5f * static_cast<float>(i));
        const double u = (static_cast<double>(i) - 11.0) / 2.0;   // 1 step past the last point, FWHM 2 steps
        cut.push_back(static_cast<float>(100.0 + 2000.0 * std::exp(-4.0 * std::log(2.0) * u * u)));
        spike.push_back(i == 10 ? 1100.0f : 100.0f + static_cast<float>(i % 3) * 5.0f);
    }
    std::vector<float> yc(11);
    float p[4] = {};
    float su = 0.0f;
    std::string why;
    EXPECT_FALSE(fit_chi_peak(x.data(), cut.data(), yc.data(), 11, p, su, why));
    EXPECT_EQ(why.find("a single point"), std::string::npos) << why;
    EXPECT_TRUE(why.find("a peak cut by the scan's end at") != std::string::npos ||
                why.find("outside the scan") != std::string::npos)
        << why;
    EXPECT_FALSE(fit_chi_peak(x.data(), spike.data(), yc.data(), 11, p, su, why));
    EXPECT_NE(why.find("a single point at"), std::string::npos) << why;
}
