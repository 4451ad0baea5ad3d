// The centering in real mode against the simulator of every controller
// family, through both serial back ends, on an instrument whose 2theta zero
// is off by 0.05 to 0.1 degree: CNTR from a start 0.3 degree off in 2theta
// centres the reflection on both sides and finds the zero; CEN8 there and
// ZREF from the calculated settings find it again from the equivalent
// settings the limits let it reach.
#include <array>

#include "experiment_fixture.h"

using namespace kelvor;
using namespace kelvor::test;

namespace {

struct Case {
    Rig rig;
    double zero_tth;
};

std::string case_name(const ::testing::TestParamInfo<Case>& p) {
    char z[16];
    std::snprintf(z, sizeof z, "%s%03d", p.param.zero_tth < 0 ? "minus" : "plus",
                  static_cast<int>(std::lround(std::fabs(p.param.zero_tth) * 1000)));
    return rig_name(p.param.rig) + "_zero_" + z;
}

class CenteringOnSim : public ::testing::TestWithParam<Case> {
protected:
    CenteringOnSim() : on(GetParam().rig) {}

    // A 6 A cubic crystal in a general orientation, every reflection to
    // 2theta 40 at 2000 counts a second; the program knows its matrix.
    void SetUp() override { on.start(cubic_crystal(GetParam().zero_tth), 2.0, 60.0, 2000.0, true); }

    // The first of a few low-order reflections between 2theta 14 and 40
    // whose setting 1 and its negative-2theta mate the limits let the
    // program reach.
    sim::Vec3 reflection() { return on.reflection_within_reach(); }

    CrystalOnSim on;
};

TEST_P(CenteringOnSim, CntrFromOffInTwoThetaThenCen8AndZrefFindTheZero) {
    const double zero = GetParam().zero_tth;
    const sim::Vec3 hkl = reflection();
    const sim::TrueSetting t = on.crystal->true_settings(hkl).at(0);
    SCOPED_TRACE(testing::Message() << "hkl " << hkl[0] << " " << hkl[1] << " " << hkl[2]);

    sim::Angles start = t.program;
    start.tth += 0.3;
    on.place(start);
    const Lines cntr = on.type_all({"CNTR", "n"});
    EXPECT_EQ(CrystalOnSim::containing(cntr, "Not Centered"), Lines{}) << testing::PrintToString(cntr);
    const std::vector<double> a = values_after(cntr, " Angles: ");
    ASSERT_EQ(a.size(), 5u) << testing::PrintToString(cntr);
    EXPECT_NEAR(a[0], t.ideal.tth, 0.01);
    EXPECT_NEAR(a[1], t.program.omega, 0.01);
    const std::vector<double> z = values_after(cntr, "   Zero: ");
    ASSERT_FALSE(z.empty());
    EXPECT_NEAR(z[0], zero, 0.01);

    // The eight settings from the centre CNTR left, going on past those out
    // of reach.
    const Lines cen8 = on.type_all({"CEN8", "y", "y", "", "n"});
    EXPECT_TRUE(on.ended());
    EXPECT_EQ(CrystalOnSim::containing(cen8, "Failure"), Lines{}) << testing::PrintToString(cen8);
    // The P4's chi, -95 to 95 degrees, keeps settings 3 to 6 out of reach:
    // the four left cannot give the omega zero, which is then named not
    // determined rather than shown as 0.
    const bool chi_within_95 = std::string(GetParam().rig.family) == "P4";
    const std::array<double, 3> zeroes = CrystalOnSim::report_zeroes(cen8);
    EXPECT_NEAR(zeroes[0], zero, 0.01) << testing::PrintToString(cen8);
    if (chi_within_95) {
        EXPECT_TRUE(std::isnan(zeroes[1])) << testing::PrintToString(cen8);
        EXPECT_EQ(CrystalOnSim::containing(cen8, "  NOT DETERMINED: OMEGA").size(), 1u);
    } else {
        EXPECT_NEAR(zeroes[1], 0.0, 0.01);
    }
    EXPECT_NEAR(zeroes[2], 0.0, 0.05);

    // ZREF of the reflection from its calculated settings: the zero again.
    LISTCOM.NREFLN = 1;
    put_list_entry(1, static_cast<float>(hkl[0]), static_cast<float>(hkl[1]), static_cast<float>(hkl[2]), 0, 0, 0, 0,
                   0, 1, 7);
    const Lines zref = on.type_all({"ZREF", "Y", "C", "Y", "", ""});
    EXPECT_TRUE(on.ended());
    EXPECT_EQ(CrystalOnSim::containing(zref, "Failure"), Lines{}) << testing::PrintToString(zref);
    const std::array<double, 3> zz = CrystalOnSim::report_zeroes(zref);
    EXPECT_NEAR(zz[0], zero, 0.01) << testing::PrintToString(zref);
    EXPECT_EQ(std::isnan(zz[1]), chi_within_95);

    EXPECT_EQ(on.errors(), Lines{});
    EXPECT_EQ(on.rig.sim->violations(), Lines{});
}

INSTANTIATE_TEST_SUITE_P(EveryFamilyBothBackEnds, CenteringOnSim,
                         ::testing::Values(Case{{"SMC9000", 1}, -0.10}, Case{{"SMC9000", 2}, 0.10},
                                           Case{{"SMC9300", 1}, 0.05}, Case{{"SMC9300", 2}, -0.05},
                                           Case{{"STADI4", 1}, 0.10}, Case{{"STADI4", 2}, -0.05},
                                           Case{{"P4", 1}, -0.10}, Case{{"P4", 2}, 0.05}),
                         case_name);

// Reflections at 2theta 85 to 100 whose chi peak is 1.25 times as wide as
// the chi scan's range (the counts at the scan's ends at 55 to 65 % of its
// top), a Gaussian or a mosaic crystal's pseudo-Voigt: REF centres every one
// of eight of them, chi within 0.06 degree of the truth (a quarter of the
// chi step there; the fit tables put the centre's rms at about 0.02 degree
// at these counts).  In six runs of every row, one of them under a load of
// eight busy processes, each centred all of its eight, chi at most 0.053
// degree off (the simulator's noise is seeded: the runs repeat one set of
// counts); with three other seeds as well, 288 reflections in all, none was
// refused and chi came out 0.019 degree rms from the truth.
// Scans with nothing in them are the fit tables' part (test_peak_shapes).
// The program once refused such chi fits as "FWHM ... wider than the
// scan's range" (REF 4 of 8 on the STADI4, 6 of 8 on the P4, at 2theta
// 86-99), and with one Mo wavelength in use it fitted the final omega scan
// with an empty alpha2 component that lies past the scan's end above
// 2theta 95 (REF 6 of 8 refused as "centre ... not bracketed").
//
// REF centres every reflection on both sides of the beam, and the example
// profiles keep some of these settings out of reach.  The P4's omega limits
// (-40 to 40 degrees of absolute omega) let no reflection above 2theta 80
// be reached at +2theta and -2theta both: its rows open them to -60 to 60.
// The beam window of 40 degrees (the least angle of the chi circle from
// either beam) of the other families stops the theta/2theta scan of a
// bisecting reflection above 2theta about 97.5: the Mo rows above 95 take
// the P4's 35 (the SMC9000's Cu reflections there stand at 2theta 97).
// The simulators model neither limit beyond the switches the limits set.
struct WideCase {
    Rig rig;
    double tth_low, tth_high;  // the reflections chosen
    sim::PeakShape chi_shape;
    // The omega limits and beam window the profile is given; all 0: its own.
    double omega_low, omega_high, beam_angle;
};

std::string wide_case_name(const ::testing::TestParamInfo<WideCase>& p) {
    char r[32];
    std::snprintf(r, sizeof r, "_tth_%03d_%03d_", static_cast<int>(p.param.tth_low),
                  static_cast<int>(p.param.tth_high));
    std::string shape = sim::shape_name(p.param.chi_shape);
    std::erase(shape, '-');
    return rig_name(p.param.rig) + r + shape;
}

class WideChiOnSim : public ::testing::TestWithParam<WideCase> {
protected:
    WideChiOnSim() : on(GetParam().rig) {}

    // A 6 A cubic crystal, every reflection at 2000 counts a second, its
    // chi peak widened after the profile is read; the program knows its
    // matrix.
    void SetUp() override {
        const WideCase& w = GetParam();
        if (w.beam_angle != 0.0) on.set_omega_limits(w.omega_low, w.omega_high, w.beam_angle);
        if (::testing::Test::HasFatalFailure()) return;
        on.start(cubic_crystal(0.0), w.tth_low - 5.0, w.tth_high + 5.0, 2000.0, true);
        if (::testing::Test::HasFatalFailure()) return;
        // The chi scan spans 10 steps of 1.25 w / 11 (w the chi width at
        // slit 5): a FWHM of 1.25 such ranges.
        sim::CrystalConfig c = on.crystal->config();
        c.chi_sigma = 1.25 * 10.0 * 1.25 / 11.0 * CENTCOM.CEN_CHI_WIDTH / 2.3548;
        c.elev_shape.shape = GetParam().chi_shape;
        on.crystal->reconfigure(c);
    }

    CrystalOnSim on;
};

TEST_P(WideChiOnSim, RefCentresReflectionsWhoseChiPeakFillsTheScan) {
    struct Entry {
        sim::Vec3 hkl;
        sim::TrueSetting truth;
    };
    std::vector<Entry> list;
    for (int h = 0; h <= 13 && list.size() < 8; ++h)
        for (int k = -13; k <= 13 && list.size() < 8; ++k)
            for (int l = -13; l <= 13 && list.size() < 8; ++l) {
                const sim::Vec3 hkl{double(h), double(k), double(l)};
                const auto t = on.crystal->true_settings(hkl);
                if (t.empty() || t[0].ideal.tth < GetParam().tth_low || t[0].ideal.tth > GetParam().tth_high) continue;
                // REF centres each on both sides of the beam.
                sim::Angles mate = t[0].program;
                mate.tth = -mate.tth;
                if (!CrystalOnSim::reachable(t[0].program) || !CrystalOnSim::reachable(mate)) continue;
                list.push_back({hkl, t[0]});
            }
    ASSERT_EQ(list.size(), 8u);
    LISTCOM.NREFLN = 8;
    for (int i = 1; i <= 8; ++i) {
        const Entry& e = list[static_cast<size_t>(i - 1)];
        put_list_entry(i, static_cast<float>(e.hkl[0]), static_cast<float>(e.hkl[1]), static_cast<float>(e.hkl[2]),
                       static_cast<float>(e.truth.program.tth), static_cast<float>(e.truth.program.omega),
                       static_cast<float>(e.truth.program.chi), static_cast<float>(e.truth.program.phi), 0, 1, 0);
    }
    const Lines refined = on.type_all({"REF", "y", "", ""});
    ASSERT_TRUE(on.ended());
    EXPECT_EQ(CrystalOnSim::containing(refined, "Not Found"), Lines{}) << testing::PrintToString(refined);
    EXPECT_EQ(CrystalOnSim::containing(refined, "not Accessible"), Lines{}) << testing::PrintToString(refined);
    EXPECT_EQ(CrystalOnSim::containing(refined, "Chi fit"), Lines{}) << testing::PrintToString(refined);
    for (int i = 1; i <= 8; ++i) {
        const Entry& e = list[static_cast<size_t>(i - 1)];
        SCOPED_TRACE(testing::Message() << "hkl " << e.hkl[0] << " " << e.hkl[1] << " " << e.hkl[2] << ", 2theta "
                                        << e.truth.ideal.tth);
        EXPECT_NEAR(LISTCOM.ANGLST(3, i), e.truth.program.chi, 0.06);
    }
    EXPECT_EQ(on.errors(), Lines{});
    EXPECT_EQ(on.rig.sim->violations(), Lines{});
}

constexpr sim::PeakShape kGaussian = sim::PeakShape::gaussian;

INSTANTIATE_TEST_SUITE_P(EveryFamily, WideChiOnSim,
                         ::testing::Values(WideCase{{"SMC9000", 2}, 85.0, 95.0, kGaussian, 0, 0, 0},
                                           WideCase{{"SMC9300", 1}, 85.0, 95.0, kGaussian, 0, 0, 0},
                                           WideCase{{"STADI4", 1}, 85.0, 95.0, kGaussian, 0, 0, 0},
                                           WideCase{{"P4", 2}, 85.0, 95.0, kGaussian, -60, 60, 35},
                                           WideCase{{"SMC9000", 1}, 95.0, 100.0, kGaussian, 0, 0, 0},
                                           WideCase{{"SMC9300", 2}, 95.0, 100.0, kGaussian, -90, 90, 35},
                                           WideCase{{"STADI4", 2}, 95.0, 100.0, kGaussian, -80, 80, 35},
                                           WideCase{{"P4", 1}, 95.0, 100.0, kGaussian, -60, 60, 35},
                                           WideCase{{"STADI4", 1}, 85.0, 100.0, sim::PeakShape::pseudo_voigt, -80,
                                                    80, 35}),
                         wide_case_name);

}  // namespace
