// Centring one reflection in its eight equivalent settings against the
// simulated crystal, whose zero errors and displacement are known.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "centering/Zref_Commands.h"
#include "centering_fixture.h"
#include "orientation/UBCALCS.h"
#include "platform/window.h"
#include "kit/fortran_format.h"
#include "state/LOGCOM.h"

using namespace kelvor;
using kelvor::test::Lines;

namespace {

constexpr double kZeroTth = 0.05, kZeroOmega = -0.03, kZeroChi = 0.1;

const std::string kHeading = "     2Theta    Omega      Chi      Phi    Intens Width  Chi2   Eta";

class Center8 : public test::CenteringBench {
protected:
    Center8() {
        sim::CrystalConfig c = config();
        c.zero_tth = kZeroTth;
        c.zero_omega_abs = kZeroOmega;
        c.zero_chi = kZeroChi;
        c.g1 = 173.0;
        c.g2 = 290.0;
        configure(c);
        GONCOM.GONCON(1) = 173.0f;
        GONCOM.GONCON(2) = 290.0f;
        // Counts enough for the omega of each setting to a thousandth of a
        // degree, which the offsets need.
        CENTCOM.CEN_REQ_COUNTS = 200000.0f;
        CENTCOM.CEN_MAX_TIME = 20.0f;
    }

    void displace(const sim::Vec3& r) {
        sim::CrystalConfig c = config();
        c.displacement = r;
        configure(c);
    }
    // A crystal that gives the background only (every centring fails on its
    // first scan), or back to the one of the fixture.
    void dark(bool on) {
        sim::CrystalConfig c = config();
        if (on) {
            saved_reflections_ = c.reflections;
            c.reflections.clear();
        } else {
            c.reflections = saved_reflections_;
        }
        configure(c);
    }

    struct Out {
        RESULTS_t results;
        float phi = -999, counts = -999;
        int32_t nset = -99, ierr = -99;
        Lines console;
    };
    // CENTER8 from the setting the program calculates for the indices.
    Out center8(const sim::Vec3& hkl, int32_t icont = 1, int32_t ichi_order = 0) {
        float h[3] = {float(hkl[0]), float(hkl[1]), float(hkl[2])}, v[3], angl[4];
        int32_t code = -1;
        CALPHI(h, v);
        CALCA(v, angl, code);
        EXPECT_EQ(code, 0);
        return center8_at(angl, icont, ichi_order);
    }
    Out center8_at(const float angl[4], int32_t icont = 1, int32_t ichi_order = 0) {
        Out o;
        o.results.fill(-999.0f);
        o.console = env.lines_of([&] { CENTER8(angl, icont, ichi_order, o.results, o.phi, o.nset, o.counts, o.ierr); });
        return o;
    }
    bool untouched(const Out& o) const {
        for (int k = 1; k <= 10; ++k)
            if (o.results(k) != -999.0f) return false;
        return o.phi == -999.0f && o.counts == -999.0f;
    }

private:
    std::vector<sim::SimReflection> saved_reflections_;
};

// The lines of the centred settings: those with four angles and a rate.
std::vector<std::array<float, 4>> setting_angles(const Lines& console) {
    std::vector<std::array<float, 4>> out;
    for (const auto& l : console) {
        if (l.size() < 66 || l.find_first_of(":T") != std::string::npos) continue;
        std::array<float, 4> a{};
        for (int j = 0; j < 4; ++j) a[size_t(j)] = std::stof(l.substr(size_t(2 + 9 * j), 9));
        out.push_back(a);
    }
    return out;
}

long count_of(const Lines& lines, const std::string& text) { return std::count(lines.begin(), lines.end(), text); }

}  // namespace

// The zeroes within 0.02 degree, the true angles within 0.01 and the
// crystal's displacement within 0.01 mm; each centred setting indexes to
// the same reflection.  The offsets come from omegas fitted to some 200,000
// counts and scatter by up to 0.0019 mm (measured over 94 runs of different
// noise, the largest error 0.0074; over another 97, by up to 0.0016 and at
// most 0.0043); 0.01 refuses ordinary counts less than once in ten thousand
// runs, where 0.003 refused about one run in seven.
TEST_F(Center8, EightSettingsGiveZeroesTrueAnglesAndOffsets) {
    struct Case {
        sim::Vec3 hkl, r;
        double rate;
    };
    const Case cases[] = {{{1, 2, 3}, {0.05, -0.06, 0.07}, 15000}, {{3, 0, -1}, {0.1, 0.0, 0.0}, 20000},
                          {{-2, 1, 4}, {0.0, 0.02, -0.1}, 10000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "hkl " << c.hkl[0] << " " << c.hkl[1] << " " << c.hkl[2]);
        displace(c.r);
        const sim::TrueSetting t = truth(c.hkl);
        const Out o = center8(c.hkl);
        ASSERT_EQ(o.ierr, 0);
        EXPECT_EQ(o.nset, 8);
        EXPECT_NEAR(o.results(1), t.ideal.tth, 0.01);
        EXPECT_NEAR(o.results(2), t.ideal.omega, 0.01);
        EXPECT_NEAR(sim::fold180(o.results(3) - t.ideal.chi), 0.0, 0.01);
        EXPECT_NEAR(o.phi, t.program.phi, 0.01);
        EXPECT_NEAR(o.results(4), kZeroTth, 0.02);
        EXPECT_NEAR(o.results(5), kZeroOmega, 0.02);
        EXPECT_NEAR(o.results(6), kZeroChi, 0.02);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(o.results(7 + k), c.r[size_t(k)], 0.01) << "offset " << k + 1;
        EXPECT_NEAR(o.results(10), 0.0, 0.003);
        EXPECT_NEAR(o.counts, c.rate + 5.0, 0.02 * c.rate);

        // The report: heading, eight settings, averages, the outcome with
        // offsets and delta-H.
        ASSERT_EQ(o.console.size(), 1u + 1 + 8 + 4 + 6);
        EXPECT_EQ(o.console[0], " ");
        EXPECT_EQ(o.console[1], kHeading);
        EXPECT_EQ(o.console[11].substr(0, 38), std::string(29, ' ') + "Averages:");
        EXPECT_EQ(o.console[15].substr(0, 18), "     TRUE ANGLES: ");
        EXPECT_EQ(o.console[18].substr(0, 18), "         DELTA-H: ");

        const auto settings = setting_angles(o.console);
        ASSERT_EQ(settings.size(), 8u);
        for (int s = 1; s <= 8; ++s) {
            float a[4] = {settings[size_t(s - 1)][0], settings[size_t(s - 1)][1], settings[size_t(s - 1)][2],
                          settings[size_t(s - 1)][3]};
            float h[3];
            HCALC(a, h);
            const sim::Vec3 expect = truth(c.hkl, s).diffracting;
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(h[k], expect[size_t(k)], 0.05) << "setting " << s;
        }
    }
}

// The 2theta zero from the settings' 2theta: with a detector acceptance
// wider than the rocking curve (the theta/2theta scan then mostly follows
// the crystal), each setting's 2theta must still be the diffracted beam's.
TEST_F(Center8, TwoThetaZeroRecoveredWhereverItLies) {
    sim::CrystalConfig c = config();
    c.omega_fwhm = 0.25;
    c.tth_fwhm = 1.0;
    for (double zero : {-0.1, -0.05, 0.0, 0.05, 0.1}) {
        SCOPED_TRACE(testing::Message() << "2theta zero " << zero);
        c.zero_tth = zero;
        configure(c);
        const Out o = center8({1, 2, 3});
        ASSERT_EQ(o.ierr, 0);
        EXPECT_EQ(o.nset, 8);
        EXPECT_NEAR(o.results(4), zero, 0.01);
        EXPECT_NEAR(o.results(5), kZeroOmega, 0.01);
        EXPECT_NEAR(o.results(6), kZeroChi, 0.01);
    }
}

// Weak reflections (500 counts a second) through a flat-topped acceptance
// across the diffraction plane (a slit wider than the beam), with the
// example profiles' centering parameters: each chi scan's 11 points step
// about a third of the top's width, and the chi zero, averaged over the
// reflections as ZREF averages it, lies within 0.01 of the truth
// (measured: single reflections 0.093 to 0.104 for a true 0.1, their mean
// 0.098).
TEST_F(Center8, FlatTopsOfWeakReflectionsGiveTheChiZero) {
    test::set_example_centering_parameters();
    sim::CrystalConfig c = config();
    c.elev_shape.shape = sim::PeakShape::flat_top;
    c.omega_fwhm = 0.3;
    for (auto& r : c.reflections) r.rate = 500.0;
    configure(c);
    double sum = 0.0;
    int n = 0;
    for (const sim::Vec3& hkl : {sim::Vec3{1, 2, 3}, sim::Vec3{-2, 1, 4}, sim::Vec3{3, 0, -1}, sim::Vec3{0, 4, 2}}) {
        SCOPED_TRACE(testing::Message() << "hkl " << hkl[0] << " " << hkl[1] << " " << hkl[2]);
        const Out o = center8(hkl);
        ASSERT_EQ(o.ierr, 0);
        ASSERT_EQ(o.nset, 8);
        EXPECT_NEAR(o.results(6), kZeroChi, 0.04);
        sum += o.results(6);
        ++n;
    }
    EXPECT_NEAR(sum / n, kZeroChi, 0.01);
}

// Chi order: the settings of chi 10 (folded: 10, 10, -170, -170, 170, 170,
// -10, -10) are visited 3, 4, 7, 8, 1, 2, 5, 6.  With every centring failing
// and going on, each gives its line and adds one to IERR; no averages, no
// offsets, NSET 0 and the other results untouched.  Without going on the
// first failure ends it.
TEST_F(Center8, ChiOrderAndSettingsNotFound) {
    dark(true);
    std::vector<std::array<double, 3>> starts;   // 2theta, chi, phi at each centring's first scan
    before_scan = [&](const std::vector<test::ScanCall>&) {
        const std::array<double, 3> now{model.position(1), model.position(3), model.position(4)};
        if (starts.empty() || (starts.back()[0] > 0) != (now[0] > 0) || std::fabs(starts.back()[1] - now[1]) > 1e-3 ||
            std::fabs(starts.back()[2] - now[2]) > 1e-3)
            starts.push_back(now);
    };
    const float angl[4] = {20, 3, 10, 100};
    Out o = center8_at(angl, 1, 1);
    EXPECT_EQ(o.ierr, 8);
    EXPECT_EQ(o.nset, 0);
    EXPECT_TRUE(untouched(o));
    EXPECT_EQ(count_of(o.console, " Reflection Not Found"), 8);
    EXPECT_EQ(o.console[1], kHeading);
    EXPECT_EQ(o.console.back(), " Reflection Not Found");
    ASSERT_EQ(starts.size(), 8u);
    const int order[8] = {3, 4, 7, 8, 1, 2, 5, 6};
    for (int k = 0; k < 8; ++k) {
        float w[4] = {20, 3, 10, 100};
        GET_ZREF(w, order[k]);
        SCOPED_TRACE(k);
        EXPECT_NEAR(starts[size_t(k)][0], w[0], 1e-3);
        EXPECT_NEAR(sim::fold180(starts[size_t(k)][1] - w[2]), 0.0, 1e-3);
        EXPECT_NEAR(sim::fold180(starts[size_t(k)][2] - w[3]), 0.0, 1e-3);
    }

    starts.clear();
    o = center8_at(angl, 0, 0);
    EXPECT_EQ(o.ierr, 1);
    EXPECT_EQ(o.nset, -99);
    EXPECT_TRUE(untouched(o));
    EXPECT_EQ(count_of(o.console, " Reflection Not Found"), 1);
    EXPECT_EQ(o.console.back(), " Reflection Not Found");
    EXPECT_EQ(starts.size(), 1u);
}

// Settings beyond the limits are not driven to: a line each, IERR 1.
TEST_F(Center8, SettingsOutOfBounds) {
    limits(1, -5, 5);
    const float angl[4] = {20, 3, 10, 100};
    ops();
    Out o = center8_at(angl, 1, 0);
    EXPECT_EQ(o.ierr, 1);
    EXPECT_EQ(o.nset, 0);
    EXPECT_TRUE(untouched(o));
    EXPECT_EQ(o.console, (Lines{" ", kHeading, " Reflection OUT-OF-BOUNDS", " Reflection OUT-OF-BOUNDS",
                                " Reflection OUT-OF-BOUNDS", " Reflection OUT-OF-BOUNDS", " Reflection OUT-OF-BOUNDS",
                                " Reflection OUT-OF-BOUNDS", " Reflection OUT-OF-BOUNDS", " Reflection OUT-OF-BOUNDS"}));
    EXPECT_TRUE(only(ops(), "drive").empty());
    EXPECT_TRUE(scans.empty());

    o = center8_at(angl, 0, 0);
    EXPECT_EQ(o.ierr, 1);
    EXPECT_EQ(o.nset, -99);
    EXPECT_EQ(o.console, (Lines{" ", kHeading, " Reflection OUT-OF-BOUNDS"}));
}

// Settings 1 and 2 not found, the other six centred: no group of four is
// complete, so the pair 3-4 gives the result; IERR 0, NSET 2, and only the
// true angles and zeroes are reported.
TEST_F(Center8, TwoFailuresLeaveAPair) {
    const sim::TrueSetting t1 = truth({1, 2, 3}, 1);
    bool is_dark = false;
    before_scan = [&](const std::vector<test::ScanCall>&) {
        const bool at_1_or_2 = std::fabs(sim::fold180(model.position(3) - t1.program.chi)) < 1.0 &&
                               std::fabs(sim::fold180(model.position(4) - t1.program.phi)) < 1.0;
        if (at_1_or_2 != is_dark) dark(is_dark = at_1_or_2);
    };
    const Out o = center8({1, 2, 3});
    EXPECT_EQ(o.ierr, 0);
    EXPECT_EQ(o.nset, 2);
    EXPECT_EQ(count_of(o.console, " Reflection Not Found"), 2);
    EXPECT_EQ(setting_angles(o.console).size(), 6u);
    // The report gives the true angles of setting 4, the pair's member at
    // positive 2theta; the results are those of setting 1, where the
    // reflection is stored (setting 4 diffracts the opposite indices).
    const sim::TrueSetting t4 = truth({1, 2, 3}, 4);
    EXPECT_NEAR(o.results(1), t4.ideal.tth, 0.01);
    // A pair cannot part omega from the zeroes: the mean of the two omegas read.
    const double omega34 = (truth({1, 2, 3}, 3).program.omega + t4.program.omega) / 2;
    EXPECT_NEAR(o.results(2), -omega34, 0.02);
    EXPECT_NEAR(o.results(4), kZeroTth, 0.02);
    EXPECT_NEAR(o.phi, t1.program.phi, 0.01);
    EXPECT_NEAR(sim::fold180(o.results(3) - t1.program.chi), 0.0, 0.02);
    for (int k = 5; k <= 10; ++k) EXPECT_EQ(o.results(k), 0.0f) << k;
    // After the averages: blank, true angles, zeroes, blank.
    ASSERT_GE(o.console.size(), 4u);
    const Lines tail(o.console.end() - 4, o.console.end());
    EXPECT_EQ(tail[0], " ");
    ASSERT_EQ(tail[1].substr(0, 18), "     TRUE ANGLES: ");
    EXPECT_NEAR(std::stof(tail[1].substr(28, 10)), omega34, 0.02);
    EXPECT_NEAR(sim::fold180(std::stof(tail[1].substr(38, 10)) - t4.program.chi), 0.0, 0.02);
    EXPECT_EQ(tail[2].substr(0, 18), "          ZEROES: ");
    EXPECT_EQ(tail[3], " ");
}

// Chi turning only from -95 to 95 degrees (the P4's range) keeps settings 3
// to 6 out of reach: settings 1, 2, 7 and 8 give the 2theta and chi zeroes
// but not omega's, and the report says so instead of showing a 0 for it.
TEST_F(Center8, AZeroOutOfReachIsReportedNotDetermined) {
    limits(3, -95, 95);
    DEVCOM.CHI_RESTRICTED = 1;
    const Out o = center8({1, 2, 3});
    ASSERT_EQ(o.ierr, 0);
    EXPECT_EQ(o.nset, 4);
    const auto z = std::find_if(o.console.begin(), o.console.end(),
                                [](const std::string& l) { return l.rfind("          ZEROES: ", 0) == 0; });
    ASSERT_NE(z, o.console.end());
    ASSERT_EQ(z->size(), 71u) << *z;
    EXPECT_NEAR(std::stof(z->substr(18, 10)), kZeroTth, 0.02);
    EXPECT_EQ(z->substr(28, 10), std::string(10, ' '));
    EXPECT_NEAR(std::stof(z->substr(38, 10)), kZeroChi, 0.02);
    EXPECT_EQ(z->substr(48), "  NOT DETERMINED: OMEGA");
}

// The omega motor's angle and the alpha2 ratio as extra columns.
TEST_F(Center8, OptionalColumns) {
    LOGCOM.LOG_ZREF = 1;
    CENTCOM.FIT_RATIO_REFINE = 1;
    const Out o = center8({3, 0, -1});
    ASSERT_EQ(o.ierr, 0);
    EXPECT_EQ(o.console[1], kHeading + " AbsOm  Iratio");
    int lines = 0;
    for (const auto& l : o.console) {
        if (l.size() < 66 || l.find_first_of(":T=") != std::string::npos) continue;
        ++lines;
        ASSERT_EQ(l.size(), 80u) << l;
        const float tth = std::stof(l.substr(2, 9)), om = std::stof(l.substr(11, 9));
        EXPECT_NEAR(std::stof(l.substr(66, 9)), tth / 2 + om, 1e-3) << l;
        EXPECT_EQ(l[77], '.') << l;   // the ratio, two decimals
        EXPECT_NE(l[76], ' ') << l;
    }
    EXPECT_EQ(lines, 8);
    EXPECT_EQ(std::count_if(o.console.begin(), o.console.end(),
                            [](const std::string& l) { return l.rfind("     SX = ", 0) == 0; }),
              1);
}

// A halt in the fifth setting ends the routine with no further line and
// leaves the results as they were.
TEST_F(Center8, HaltInTheFifthSetting) {
    const sim::TrueSetting t5 = truth({1, 2, 3}, 5);
    bool pushed = false;
    before_scan = [&](const std::vector<test::ScanCall>&) {
        if (!pushed && std::fabs(sim::fold180(model.position(4) - t5.program.phi)) < 0.5) {
            win().push_event(platform::CB_HALT);
            pushed = true;
        }
    };
    const Out o = center8({1, 2, 3});
    ASSERT_TRUE(pushed);
    EXPECT_EQ(FLOWCOM.IFATAL, 1);
    EXPECT_EQ(o.nset, -99);
    EXPECT_TRUE(untouched(o));
    EXPECT_EQ(setting_angles(o.console).size(), 4u);
    EXPECT_EQ(count_of(o.console, " Reflection Not Found"), 0);
    EXPECT_FALSE(model.shutter_open());
}

// With the final omega scan fitted by a parabola there is no profile fit:
// each setting keeps the omega read back (not a stale fit's), and the fit
// quantities count as 0.
TEST_F(Center8, ParabolaFitKeepsTheOmegaReadBack) {
    CENTCOM.FIT_PARABOLA = true;
    FITCOM.LAST_FIT_OMEGA = 7.5f;
    const sim::TrueSetting t = truth({3, 0, -1});
    const Out o = center8({3, 0, -1});
    ASSERT_EQ(o.ierr, 0);
    EXPECT_EQ(o.nset, 8);
    EXPECT_NEAR(o.results(2), t.ideal.omega, 0.02);
    EXPECT_NEAR(o.results(5), kZeroOmega, 0.02);
    const auto settings = setting_angles(o.console);
    ASSERT_EQ(settings.size(), 8u);
    for (const auto& a : settings) EXPECT_LT(std::fabs(a[1]), 0.2f);
    for (const auto& l : o.console) {
        if (l.size() >= 66 && l.find_first_of(":T") == std::string::npos) {
            EXPECT_EQ(l.substr(48, 18), " 0.000     0  0.00") << l;
        }
    }
}
