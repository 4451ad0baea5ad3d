// Profile functions and the profile least squares of the final omega scan.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "centering/PKLSQ.h"
#include "centering/PROFILE.h"
#include "kit/fortran_format.h"
#include "sim/crystal_counts.h"
#include "state/files.h"
#include "support/test_env.h"

using namespace kelvor;

namespace {

struct ProfileCase {
    const char* name;
    float wl[2];
    float shift;
    float tth;
    int npts;
    std::vector<float> x;
    std::vector<int> counts;
    double truth[6];
    double start[6];
    int flags[6];
    double scipy[6];
    double scipy_sigma[6];
    double scipy_chi2;
};

#include "profile_golden.inc"

struct Fit {
    VALS_t vals;
    SIGVAL_t sig;
    std::vector<float> yc;
    float r = 0, chi2 = 0;
    int32_t ierr = -1;
};

Fit run_fit(const std::vector<float>& x, const std::vector<float>& counts, const float wl[2], float shift, float tth,
            const double start[6], const int flags[6]) {
    Fit f;
    IPREF_t ipref;
    for (int p = 1; p <= 6; ++p) {
        f.vals(p) = static_cast<float>(start[p - 1]);
        ipref(p) = flags[p - 1];
    }
    f.yc.assign(x.size(), -99.0f);
    PKLSQ(x.data(), counts.data(), static_cast<int32_t>(x.size()), wl, shift, tth, f.vals, ipref, f.yc.data(), f.sig,
          f.r, f.chi2, f.ierr);
    return f;
}

// The counts of a profile at the positions, rounded (no noise) or drawn.
std::vector<float> model_counts(const std::vector<float>& x, const VALS_t& v, float delta, bool doublet,
                                sim::CountNoise* noise) {
    std::vector<float> c;
    for (float xi : x) {
        float a = 0, b = 0, e = 0;
        double p = PSVOIGT(xi, v(VAL_POSITION), v(VAL_ETA), v(VAL_FWHM), a, b, e);
        if (doublet) p += v(VAL_RATIO) * PSVOIGT(xi, v(VAL_POSITION) + delta, v(VAL_ETA), v(VAL_FWHM), a, b, e);
        const double rate = v(VAL_BACKGROUND) + v(VAL_INTENSITY) * p;
        c.push_back(noise ? static_cast<float>(noise->counts(rate, 1.0)) : static_cast<float>(std::lround(rate)));
    }
    return c;
}

std::vector<float> positions(int n, float step) {
    std::vector<float> x;
    for (int i = 0; i < n; ++i) x.push_back((static_cast<float>(i) - static_cast<float>(n - 1) / 2.0f) * step);
    return x;
}

}  // namespace

TEST(ProfileFunctions, ShapesAreunitAreaPeaksOfHalfWidthWAndCutAtThreeWidths) {
    const float w = 0.25f, x0 = 0.5f;   // three widths from x0 is exactly 1.25
    float d1 = 0, d2 = 0;
    // Heights at the centre, half height at +-W/2.
    EXPECT_NEAR(GAUSS(x0, x0, w, d1, d2), 0.9394373f / w, 1e-5);
    EXPECT_NEAR(LORENTZ(x0, x0, w, d1, d2), 0.6366198f / w, 1e-5);
    EXPECT_NEAR(GAUSS(x0 + w / 2, x0, w, d1, d2), 0.5f * 0.9394373f / w, 1e-4);
    EXPECT_NEAR(LORENTZ(x0 - w / 2, x0, w, d1, d2), 0.5f * 0.6366198f / w, 1e-4);
    // Unit area (the Gaussian loses only the far tail beyond three widths).
    double ga = 0, la = 0;
    const double h = 1e-4;
    for (double x = x0 - 20; x <= x0 + 20; x += h) {
        ga += GAUSS(static_cast<float>(x), x0, w, d1, d2) * h;
        la += LORENTZ(static_cast<float>(x), x0, w, d1, d2) * h;
    }
    EXPECT_NEAR(ga, 1.0, 1e-3);
    EXPECT_NEAR(la, 1.0 - 2.0 / M_PI * std::atan(w / 40.0), 1e-3);
    // Three widths exactly is still computed; beyond it value and derivatives vanish.
    const float at = x0 + 3 * w;
    EXPECT_EQ(at, 1.25f);
    EXPECT_GT(GAUSS(at, x0, w, d1, d2), 0.0f);
    const float beyond = std::nextafter(at, 10.0f);
    EXPECT_EQ(GAUSS(beyond, x0, w, d1, d2), 0.0f);
    EXPECT_EQ(d1, 0.0f);
    EXPECT_EQ(d2, 0.0f);
    EXPECT_GT(LORENTZ(beyond, x0, w, d1, d2), 0.0f);
}

TEST(ProfileFunctions, PseudoVoigtMixesAndItsDerivativesMatchDifferences) {
    const float w = 0.25f, x0 = -0.4f;
    for (float x : {-0.9f, -0.55f, -0.4f, -0.3f, 0.1f}) {
        float gx0, gw, lx0, lw, px0, pw, peta;
        const float g = GAUSS(x, x0, w, gx0, gw);
        const float l = LORENTZ(x, x0, w, lx0, lw);
        EXPECT_FLOAT_EQ(PSVOIGT(x, x0, 0.0f, w, px0, pw, peta), g);
        EXPECT_FLOAT_EQ(peta, l - g);
        EXPECT_FLOAT_EQ(PSVOIGT(x, x0, 1.0f, w, px0, pw, peta), l);
        EXPECT_FLOAT_EQ(peta, l - g);

        const float eta = 0.35f;
        PSVOIGT(x, x0, eta, w, px0, pw, peta);
        const double h = 1e-3;
        float a, b, c;
        auto p = [&](double xx0, double e, double ww) {
            return static_cast<double>(PSVOIGT(x, static_cast<float>(xx0), static_cast<float>(e),
                                               static_cast<float>(ww), a, b, c));
        };
        const double scale = 1.0 / (w * w);
        EXPECT_NEAR(px0, (p(x0 + h, eta, w) - p(x0 - h, eta, w)) / (2 * h), 2e-3 * scale) << x;
        EXPECT_NEAR(pw, (p(x0, eta, w + h) - p(x0, eta, w - h)) / (2 * h), 2e-3 * scale) << x;
        EXPECT_NEAR(peta, (p(x0, eta + h, w) - p(x0, eta - h, w)) / (2 * h), 1e-3) << x;
    }
}

TEST(ProfileFunctions, CalculatedProfileOfEachComponent) {
    VALS_t v;
    v(VAL_BACKGROUND) = 3;
    v(VAL_FWHM) = 0.2f;
    v(VAL_INTENSITY) = 100;
    v(VAL_POSITION) = 0.05f;
    v(VAL_ETA) = 0.4f;
    v(VAL_RATIO) = 0.5f;
    const float x[3] = {-0.1f, 0.05f, 0.2f};
    float y1[3], y2[3];
    CALC_PROFILE(1, x, v, 3, 3, y1);
    CALC_PROFILE(2, x, v, 3, 3, y2);
    for (int i = 0; i < 3; ++i) {
        float a, b, c;
        const float p = PSVOIGT(x[i], 0.05f, 0.4f, 0.2f, a, b, c);
        EXPECT_FLOAT_EQ(y1[i], 3 + 100 * p);
        EXPECT_FLOAT_EQ(y2[i], 3 + 100 * 0.5f * p);
    }
}

// The fit of the program agrees with an independent fit on the same counts,
// and both lie within a few standard uncertainties of the profile the counts
// were drawn from.
TEST(ProfileFit, AgreesWithIndependentFitOnSameCounts) {
    for (const ProfileCase& c : kProfileCases) {
        SCOPED_TRACE(c.name);
        const std::vector<float> counts(c.counts.begin(), c.counts.end());
        const Fit f = run_fit(c.x, counts, c.wl, c.shift, c.tth, c.start, c.flags);
        ASSERT_EQ(f.ierr, PKLSQ_CONVERGED);
        EXPECT_NEAR(f.chi2, c.scipy_chi2, 0.01 * c.scipy_chi2);
        for (int p = 1; p <= 6; ++p) {
            if (c.flags[p - 1] != 1 || (p == VAL_RATIO && c.wl[1] < 0.1f)) {
                EXPECT_EQ(f.sig(p), 0.0f) << "parameter " << p;
                continue;
            }
            const double s = c.scipy_sigma[p - 1];
            EXPECT_NEAR(f.vals(p), c.scipy[p - 1], 0.1 * s) << "parameter " << p;
            EXPECT_NEAR(f.sig(p), s, 0.02 * s) << "parameter " << p;
            EXPECT_NEAR(f.vals(p), c.truth[p - 1], 3.0 * s) << "parameter " << p;
        }
        // YC is the fitted profile without the fit's added count.
        VALS_t v = f.vals;
        std::vector<float> one(c.x.size());
        CALC_PROFILE(1, c.x.data(), v, static_cast<int32_t>(c.x.size()), static_cast<int32_t>(c.x.size()), one.data());
        if (c.wl[1] < 0.1f) {
            for (size_t i = 0; i < one.size(); ++i) EXPECT_NEAR(f.yc[i], one[i], 1e-3 * (1 + one[i]));
        }
    }
}

// Over many count draws the fitted values scatter about the truth as their
// uncertainties say: about two in three within one uncertainty.
TEST(ProfileFit, UncertaintiesDescribeTheScatterOfDoubletFits) {
    const float wl[2] = {0.70930f, 0.71359f};
    const float tth = 70.0f, shift = 0.02f;
    float delta = 0;
    ASSERT_TRUE(alpha2_offset(wl[0], wl[1], tth, shift, delta));
    VALS_t truth;
    truth(VAL_BACKGROUND) = 5;
    truth(VAL_FWHM) = 0.15f;
    truth(VAL_INTENSITY) = 1500;
    truth(VAL_POSITION) = -0.12f;
    truth(VAL_ETA) = 0.25f;
    truth(VAL_RATIO) = 0.5f;
    const std::vector<float> x = positions(51, 0.015f);
    const int flags[6] = {1, 1, 1, 1, 1, 1};
    const double start[6] = {5, 0.1, 1000, -0.1, 0.3, 0.45};
    const int draws = 40;
    int within[7] = {};
    for (int seed = 1; seed <= draws; ++seed) {
        sim::CountNoise noise(static_cast<uint64_t>(seed));
        const std::vector<float> counts = model_counts(x, truth, delta, true, &noise);
        const Fit f = run_fit(x, counts, wl, shift, tth, start, flags);
        ASSERT_EQ(f.ierr, PKLSQ_CONVERGED) << "seed " << seed;
        for (int p = 2; p <= 6; ++p)
            if (std::fabs(f.vals(p) - truth(p)) <= f.sig(p)) ++within[p];
    }
    for (int p = 2; p <= 6; ++p) {
        EXPECT_GE(within[p], draws * 45 / 100) << "parameter " << p;
        EXPECT_LE(within[p], draws * 90 / 100) << "parameter " << p;
    }
}

TEST(ProfileFit, StatusOfFitsThatCannotBeMade) {
    test::Env env;
    const float one[2] = {0.71073f, 0.0f};
    const float two[2] = {0.70930f, 0.71359f};
    const std::vector<float> x = positions(21, 0.02f);
    VALS_t truth;
    truth(VAL_BACKGROUND) = 2;
    truth(VAL_FWHM) = 0.15f;
    truth(VAL_INTENSITY) = 300;
    truth(VAL_ETA) = 0.3f;
    const std::vector<float> exact = model_counts(x, truth, 0, false, nullptr);
    const double start[6] = {2, 0.15, 300, 0.0, 0.3, 0.7};

    // Nothing to refine, or no more points than parameters: YC stays 1.
    {
        const int none[6] = {0, 0, 0, 0, 0, 0};
        Fit f = run_fit(x, exact, one, 0, 20, start, none);
        EXPECT_EQ(f.ierr, PKLSQ_NOTHING_TO_FIT);
        const int four[6] = {1, 1, 1, 1, 0, 0};
        const std::vector<float> x4(x.begin(), x.begin() + 4), c4(exact.begin(), exact.begin() + 4);
        f = run_fit(x4, c4, one, 0, 20, start, four);
        EXPECT_EQ(f.ierr, PKLSQ_NOTHING_TO_FIT);
        for (float y : f.yc) EXPECT_EQ(y, 1.0f);
        EXPECT_EQ(f.vals(VAL_INTENSITY), 300.0f);
    }
    // One wavelength: the ratio comes back 0 and is held even when asked for.
    {
        sim::CountNoise noise(5);
        const std::vector<float> c = model_counts(x, truth, 0, false, &noise);
        const int all[6] = {1, 1, 1, 1, 1, 1};
        const Fit f = run_fit(x, c, one, 0, 20, start, all);
        EXPECT_EQ(f.ierr, PKLSQ_CONVERGED);
        EXPECT_EQ(f.vals(VAL_RATIO), 0.0f);
        EXPECT_EQ(f.sig(VAL_RATIO), 0.0f);
    }
    // No intensity: width, position and eta have no derivative.
    {
        double zero[6] = {2, 0.15, 0, 0.0, 0.3, 0};
        const int four[6] = {1, 1, 1, 1, 0, 0};
        const std::vector<float> flat(x.size(), 2.0f);
        const Fit f = run_fit(x, flat, one, 0, 20, zero, four);
        EXPECT_EQ(f.ierr, PKLSQ_SINGULAR);
        EXPECT_EQ(f.vals(VAL_FWHM), 0.15f);   // the start values stay
    }
    // Counts made from the model itself: the fit ends as an exact fit.
    {
        const int four[6] = {1, 1, 1, 1, 0, 0};
        const Fit f = run_fit(x, exact, one, 0, 20, start, four);
        EXPECT_EQ(f.ierr, PKLSQ_SINGULAR);
    }
    // An alpha2 reflection beyond 2theta 180 (Cu at 175 degrees with an
    // exaggerated second wavelength): fitted as one wavelength.
    {
        const float far[2] = {1.5406f, 1.6000f};
        float d = 0;
        EXPECT_FALSE(alpha2_offset(far[0], far[1], 175.0f, 0.0f, d));
        sim::CountNoise noise(6);
        const std::vector<float> c = model_counts(x, truth, 0, false, &noise);
        const int four[6] = {1, 1, 1, 1, 0, 1};
        const Fit f = run_fit(x, c, far, 0, 175.0f, start, four);
        EXPECT_EQ(f.ierr, PKLSQ_CONVERGED);
        EXPECT_EQ(f.vals(VAL_RATIO), 0.0f);
        EXPECT_TRUE(std::isfinite(f.vals(VAL_POSITION)));
    }
    (void)two;
    EXPECT_TRUE(env.win().console_texts().empty());
}

TEST(ProfileFit, DoubletOffsetOfTheWavelengths) {
    float d = 0;
    // Mo-like ratio 1.01 at 2theta 40: (asin(1.01 sin 20) - 20) degrees.
    ASSERT_TRUE(alpha2_offset(1.0f, 1.01f, 40.0f, 0.0f, d));
    EXPECT_NEAR(d, 0.2086, 2e-4);
    ASSERT_TRUE(alpha2_offset(1.0f, 1.01f, -40.0f, 0.05f, d));
    EXPECT_NEAR(d, -0.2086 + 0.05, 2e-4);
}

// --- the Gaussian fit of the chi scan

namespace {

std::vector<float> gauss_counts(const std::vector<float>& x, double b, double sigma, double scale, double x0,
                                sim::CountNoise* noise) {
    std::vector<float> y;
    for (float xi : x) {
        const double u = (xi - x0) / sigma;
        const double rate = scale / sigma * std::exp(-u * u / 2) + b;
        y.push_back(noise ? static_cast<float>(noise->counts(rate, 1.0)) : static_cast<float>(rate));
    }
    return y;
}

}  // namespace

TEST(ChiFit, GaussianOnBackgroundFromItsStartValues) {
    test::Env env;
    // Eleven points over about +-3 sigma about a peak near the centre, as
    // the chi scan spans its peak after the parabola chi scan.
    const std::vector<float> x = positions(11, 0.5f);
    for (uint64_t seed = 1; seed <= 10; ++seed) {
        sim::CountNoise noise(seed);
        const std::vector<float> y = gauss_counts(x, 20, 1.0, 2000, 0.07, &noise);
        // Start values as the chi scan takes them: first count, 4 steps,
        // highest count times sigma, the highest point.
        size_t top = 0;
        for (size_t i = 1; i < y.size(); ++i)
            if (y[i] > y[top]) top = i;
        float p[4] = {y[0], 2.0f, y[top] * 2.0f, x[top]};
        std::vector<float> yc(x.size());
        int32_t ierr = -1;
        PKLSQ_ONE(x.data(), y.data(), yc.data(), 11, p, ierr);
        EXPECT_EQ(ierr, 0) << "seed " << seed;
        EXPECT_NEAR(p[3], 0.07, 0.02) << "seed " << seed;
        EXPECT_NEAR(std::fabs(p[1]), 1.0, 0.05) << "seed " << seed;
    }
    EXPECT_TRUE(env.win().console_texts().empty());
}

TEST(ChiFit, FailuresOfTheGaussianFit) {
    test::Env env;
    const std::vector<float> x = positions(9, 0.5f);
    std::vector<float> yc(x.size());
    int32_t ierr = -1;
    // Exact model values: the residuals vanish, a silent failure.
    {
        const std::vector<float> y = gauss_counts(x, 20, 0.8, 2000, 0.27, nullptr);
        float p[4] = {20, 0.8f, 2000, 0.27f};
        EXPECT_EQ(env.lines_of([&] { PKLSQ_ONE(x.data(), y.data(), yc.data(), 9, p, ierr); }),
                  std::vector<std::string>{});
        EXPECT_EQ(ierr, 1);
    }
    // Nothing counted and no peak height: the scale and position have no derivative.
    {
        const std::vector<float> y(x.size(), 0.0f);
        float p[4] = {0, 2, 0, 0};
        EXPECT_EQ(env.lines_of([&] { PKLSQ_ONE(x.data(), y.data(), yc.data(), 9, p, ierr); }),
                  std::vector<std::string>{" Singularity in PKLSQ_ONE"});
        EXPECT_EQ(ierr, 1);
    }
    // Four points leave no degree of freedom.
    {
        const std::vector<float> y = gauss_counts(x, 20, 0.8, 2000, 0.27, nullptr);
        float p[4] = {20, 0.8f, 2000, 0.27f};
        ierr = 0;
        PKLSQ_ONE(x.data(), y.data(), yc.data(), 4, p, ierr);
        EXPECT_EQ(ierr, 1);
    }
}

// Counts without a peak that the fit chases for 100 cycles: the failure is
// reported and the fit appended to fort.98 in the working directory.
TEST(ChiFit, NoConvergenceIsDumped) {
    test::Env env;
    FILECOM.WORKING_DIR = env.dir();
    const std::vector<float> x = positions(11, 1.0f);
    const std::vector<float> y = {55, 70, 80, 58, 67, 85, 43, 70, 85, 41, 73};
    float p[4] = {55, 4, 85 * 4, 0};
    std::vector<float> yc(11);
    int32_t ierr = 0;
    EXPECT_EQ(env.lines_of([&] { PKLSQ_ONE(x.data(), y.data(), yc.data(), 11, p, ierr); }),
              std::vector<std::string>{" No Convergence in PKLSQ_ONE"});
    EXPECT_EQ(ierr, 1);
    const std::vector<std::string> dump = env.file_lines("fort.98");
    ASSERT_EQ(dump.size(), 13u);
    EXPECT_EQ(dump[0], " No Convergence in PKLSQ_ONE");
    std::string params;
    for (float v : p) params += fmt_e(v, 14, 6);
    EXPECT_EQ(dump[1], params);
    EXPECT_EQ(dump[2], " " + fmt_e(-5.0, 14, 6) + fmt_e(55.0, 14, 6));
}
