// Where the simulated crystal's count rate peaks.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "sim_crystal/crystal_fixture.h"

using namespace kelvor::sim;
using kelvor::sim::samples::near;

namespace {

// Position of the highest rate on a fine grid about 0, refined by a parabola.
double peak_offset(const std::function<double(double)>& rate, double half_range, double step) {
    double best = -half_range, best_rate = -1.0;
    for (double x = -half_range; x <= half_range; x += step) {
        const double r = rate(x);
        if (r > best_rate) best_rate = r, best = x;
    }
    const double l = rate(best - step), c = rate(best), r = rate(best + step);
    const double den = l - 2 * c + r;
    return den < 0 ? best + 0.5 * step * (l - r) / den : best;
}

struct PeakCase {
    const char* name;
    std::function<void(CrystalConfig&)> set;
};

}  // namespace

// In each of the eight settings, the rate at the true centre is the
// reflection's own, and scans of 2theta (absolute omega kept), absolute
// omega and chi each peak there.
TEST(CrystalRate, PeakSitsAtEachTrueCentre) {
    const PeakCase cases[] = {
        {"perfect instrument", [](CrystalConfig&) {}},
        {"zero errors",
         [](CrystalConfig& c) {
             c.zero_tth = 0.08;
             c.zero_omega_abs = -0.05;
             c.zero_chi = 0.3;
         }},
        {"zero errors and a displaced crystal",
         [](CrystalConfig& c) {
             c.zero_tth = -0.06;
             c.zero_omega_abs = 0.04;
             c.zero_chi = -0.2;
             c.displacement = {0.08, -0.05, 0.1};
             c.g1 = 180.0;
             c.g2 = 220.0;
         }},
        {"theta-relative omega motor, offsets, other senses",
         [](CrystalConfig& c) {
             c.omega_absolute = false;
             c.offsets = {1.5, -2.0, 0.7, 10.0, 0.2};
             c.sense = {1, -1, 1, -1};
             c.zero_tth = 0.05;
             c.displacement = {-0.05, 0.05, 0.05};
         }},
    };
    for (const auto& pc : cases) {
        SCOPED_TRACE(pc.name);
        CrystalConfig cfg = samples::triclinic_config();
        pc.set(cfg);
        const Crystal x(cfg);
        for (const auto& r : cfg.reflections) {
            for (const auto& t : x.true_settings(r.hkl, 4.0)) {
                SCOPED_TRACE(testing::Message() << r.hkl[0] << r.hkl[1] << r.hkl[2] << " setting " << t.number);
                EXPECT_NEAR(x.rate(t.motors, true), cfg.background + r.rate, 1e-3 * r.rate);
                auto along = [&](int axis) {
                    return [&, axis](double d) {
                        return x.rate(near(x, t, axis == 0 ? d : 0, axis == 1 ? d : 0, axis == 2 ? d : 0), true);
                    };
                };
                EXPECT_NEAR(peak_offset(along(0), 1.0, 0.01), 0.0, 1e-3) << "2theta";
                EXPECT_NEAR(peak_offset(along(1), 0.5, 0.005), 0.0, 1e-3) << "omega";
                EXPECT_NEAR(peak_offset(along(2), 2.0, 0.02), 0.0, 2e-3) << "chi";
            }
        }
    }
}

TEST(CrystalRate, WidthsAreTheConfiguredOnes) {
    CrystalConfig cfg = samples::triclinic_config();
    cfg.eta = 0.0;
    cfg.background = 0.0;
    const Crystal x(cfg);
    const auto t = x.true_settings({3, 0, -1})[0];
    const double peak = x.rate(t.motors, true);
    EXPECT_NEAR(x.rate(near(x, t, 0, 0.5 * cfg.omega_fwhm, 0), true), 0.5 * peak, 1e-3 * peak);
    EXPECT_NEAR(x.rate(near(x, t, 0.5 * cfg.tth_fwhm, 0, 0), true), 0.5 * peak, 1e-3 * peak);
    // chi: sigma = chi_sigma sqrt(slit 5) / sin(theta); slit 5 at 2.25 mm.
    const double sigma = cfg.chi_sigma * 1.5 / std::sin(0.5 * t.ideal.tth * kDeg);
    EXPECT_NEAR(x.rate(near(x, t, 0, 0, sigma, 2.25), true), std::exp(-0.5) * peak, 2e-3 * peak);
    // A Lorentzian keeps half height at the same width.
    cfg.eta = 1.0;
    const Crystal l(cfg);
    EXPECT_NEAR(l.rate(near(l, t, 0, 0.5 * cfg.omega_fwhm, 0), true), 0.5 * peak, 1e-3 * peak);
}

// Every acceptance shape keeps the configured full width at half maximum in
// 2theta and across the plane, peaks at the true centre, and has the shape's
// own profile: a flat top stays above 0.95 over a third of its width, where
// a Gaussian has fallen to 0.78; a Lorentzian tail keeps a fifth at one
// width out, where the Gaussian has 0.06.
TEST(CrystalRate, AcceptanceShapesKeepTheirWidths) {
    struct ShapeCase {
        PeakShape shape;
        double at_sixth;  // the profile a sixth of the width from the centre
        double at_width;  // and one full width out
    };
    const ShapeCase cases[] = {{PeakShape::gaussian, 0.926, 0.0625},
                               {PeakShape::flat_top, 0.999, 0.0},
                               {PeakShape::pseudo_voigt, 0.915, 0.118},
                               {PeakShape::lorentzian, 0.9, 0.2}};
    for (const auto& sc : cases) {
        SCOPED_TRACE(shape_name(sc.shape));
        CrystalConfig cfg = samples::triclinic_config();
        cfg.background = 0.0;
        cfg.tth_shape = {sc.shape, 0.5};
        cfg.elev_shape = {sc.shape, 0.5};
        const Crystal x(cfg);
        const auto t = x.true_settings({3, 0, -1})[0];
        const double peak = x.rate(t.motors, true);
        EXPECT_NEAR(peak, 4000.0, 1e-3 * 4000.0);
        const double w = cfg.tth_fwhm;
        for (double sign : {-1.0, 1.0}) {
            EXPECT_NEAR(x.rate(near(x, t, sign * 0.5 * w, 0, 0), true), 0.5 * peak, 2e-3 * peak);
            EXPECT_NEAR(x.rate(near(x, t, sign * w / 6.0, 0, 0), true), sc.at_sixth * peak, 5e-3 * peak);
            EXPECT_NEAR(x.rate(near(x, t, sign * w, 0, 0), true), sc.at_width * peak, 5e-3 * peak);
        }
        // Across the plane (chi at omega 0), full width 2.3548 chi_sigma / sin(theta).
        const double wc = 2.35482 * cfg.chi_sigma / std::sin(0.5 * t.ideal.tth * kDeg);
        EXPECT_NEAR(x.rate(near(x, t, 0, 0, 0.5 * wc), true), 0.5 * peak, 5e-3 * peak);
        EXPECT_NEAR(x.rate(near(x, t, 0, 0, -0.5 * wc), true), 0.5 * peak, 5e-3 * peak);
    }
}

TEST(CrystalRate, ShutterAndSlitAndEmptySpace) {
    CrystalConfig cfg = samples::triclinic_config();
    cfg.dark_rate = 0.5;
    const Crystal x(cfg);
    const auto t = x.true_settings({1, 2, 3})[0];
    EXPECT_EQ(x.rate(t.motors, false), 0.5);
    EXPECT_EQ(x.rate(near(x, t, 0, 0, 0, 0.0), true), cfg.background);  // slit 5 shut
    EXPECT_NEAR(x.rate(near(x, t, 0, 5.0, 0), true), cfg.background, 0.01 * 3000);  // far off the rocking curve
    EXPECT_NEAR(x.rate(near(x, t, 8.0, 0, 0), true), cfg.background, 1e-9);         // detector elsewhere
}

// The alpha2 copy lies at +-(theta2 - theta1) plus the monochromator shift in
// omega, and at its own 2theta.
TEST(CrystalRate, Alpha2CopyLandsAtItsBraggAngle) {
    CrystalConfig cfg = samples::triclinic_config();
    cfg.wavel2 = 0.71359;
    cfg.alpha2_ratio = 0.5;
    cfg.mono_shift = 0.03;
    cfg.eta = 0.0;
    cfg.omega_fwhm = 0.02;
    cfg.reflections = {{{3, -4, 5}, 3000.0}};
    const Crystal x(cfg);
    for (const auto& t : x.true_settings({3, -4, 5})) {
        SCOPED_TRACE(testing::Message() << "setting " << t.number);
        const double side = t.ideal.tth > 0 ? 1.0 : -1.0;
        const double th1 = 0.5 * std::fabs(t.ideal.tth) * kDeg;
        const double th2 = std::asin(cfg.wavel2 / cfg.wavel1 * std::sin(th1));
        const double d_th = (th2 - th1) / kDeg;
        ASSERT_GT(d_th, 0.09);  // the copies stay three widths apart
        const double d_omega = side * d_th + cfg.mono_shift, d_tth = side * 2 * d_th;
        const double at = peak_offset([&](double d) { return x.rate(near(x, t, d_tth, d_omega + d, 0), true); },
                                      0.015, 0.0005);
        EXPECT_NEAR(at, 0.0, 1e-3);
        EXPECT_NEAR(x.rate(near(x, t, d_tth, d_omega, 0), true), cfg.background + 0.5 * 3000, 5.0);
    }
}

// Line scans and maps see a function of the indices at the setting.
TEST(CrystalRate, ReciprocalSpaceRateFollowsTheIndices) {
    CrystalConfig cfg = samples::triclinic_config();
    cfg.model = RateModel::reciprocal;
    cfg.hkl_sigma = 0.03;
    cfg.zero_tth = 0.1;
    cfg.zero_chi = -0.2;
    const Crystal x(cfg);
    for (const Vec3& h : {Vec3{1, 2, 3}, Vec3{-1, -2, -3}, Vec3{1.04, 2, 3}, Vec3{3, 0.02, -1.01}, Vec3{2, 2, 2}}) {
        SCOPED_TRACE(testing::Message() << h[0] << " " << h[1] << " " << h[2]);
        Angles a;
        ASSERT_TRUE(x.ideal_setting(h, a, 2.0));
        a.tth += cfg.zero_tth;
        a.omega -= 0.5 * cfg.zero_tth;  // absolute omega without a zero error
        a.chi += cfg.zero_chi;
        const Motors m = x.to_motors(a);
        const Vec3 got = x.indices_at(m);
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(got[j], h[j], 1e-9);

        double peak = 0.0;
        for (const auto& r : cfg.reflections)
            if (r.hkl == Vec3{std::round(h[0]), std::round(h[1]), std::round(h[2])} ||
                r.hkl == Vec3{-std::round(h[0]), -std::round(h[1]), -std::round(h[2])})
                peak = r.rate;
        const Vec3 d{h[0] - std::round(h[0]), h[1] - std::round(h[1]), h[2] - std::round(h[2])};
        EXPECT_NEAR(x.rate(m, true), cfg.background + peak * std::exp(-0.5 * dot(d, d) / (0.03 * 0.03)), 1e-6);
    }
}

TEST(CrystalRate, ReflectionsInRangeAreAllThere) {
    CrystalConfig cfg = samples::triclinic_config();
    cfg.reflections.clear();
    Crystal x(cfg);
    x.add_reflections_in_range(15.0, 25.0, 100.0);
    // Counted over a box far larger than any in reach, one of each Friedel pair.
    int expected = 0;
    for (int h = -20; h <= 20; ++h)
        for (int k = -20; k <= 20; ++k)
            for (int l = -20; l <= 20; ++l) {
                const double s = 0.5 * cfg.wavel1 * norm(cfg.ub * Vec3{double(h), double(k), double(l)});
                const double tth = s <= 1 ? 2 * std::asin(s) / kDeg : 999;
                if (tth >= 15.0 && tth <= 25.0) ++expected;
            }
    EXPECT_GT(expected, 100);
    EXPECT_EQ(2 * int(x.config().reflections.size()), expected);

    // Each one has its peak.
    for (const auto& r : x.config().reflections) {
        const auto ts = x.true_settings(r.hkl);
        ASSERT_FALSE(ts.empty());
        EXPECT_GE(x.rate(ts[0].motors, true), cfg.background + 100.0 - 1e-6);
    }
}
