// CNTR in real mode against the simulators of the STADI4 and the SMC9300 on
// peaks of a real instrument's shapes across the diffraction plane: a
// detector slit taller than the beam (flat-topped) and a mosaic crystal
// (pseudo-Voigt, half Lorentzian), 3 degrees wide in chi at the reflection
// and as wide as the simulators make them by default (1.8 degrees there),
// at 20000 counts a second over a 2theta acceptance of 0.6 degree
// (Gaussian).  Each centres the reflection on both sides from a start off
// in every circle, and finds the 2theta zero.
#include "experiment_fixture.h"

using namespace kelvor;
using namespace kelvor::test;

namespace {

struct Case {
    Rig rig;
    sim::PeakShape across;
    double chi_fwhm;   // the full width across the plane at the reflection (slit 5 at 1 mm), degrees
};

std::string case_name(const ::testing::TestParamInfo<Case>& p) {
    const char* shape = p.param.across == sim::PeakShape::flat_top ? "_flat_topped_" : "_pseudo_Voigt_";
    return rig_name(p.param.rig) + shape + std::to_string(std::lround(p.param.chi_fwhm * 10)) + "_tenths";
}

constexpr double kZeroTth = 0.05;
constexpr sim::Vec3 kHkl{3, 3, 1};

class CenteringShapesOnSim : public ::testing::TestWithParam<Case> {
protected:
    CenteringShapesOnSim() : on(GetParam().rig) {}

    // A 6 A cubic crystal in a general orientation, every reflection to
    // 2theta 60 at 20000 counts a second; the program knows its matrix.
    void SetUp() override {
        sim::CrystalConfig c = cubic_crystal(kZeroTth);
        c.tth_fwhm = 0.6;
        c.elev_shape = {GetParam().across, 0.5};
        on.start(c, 2.0, 60.0, 20000.0, true);
        if (::testing::Test::HasFatalFailure()) return;
        // Across the plane the full width is 2.3548 chi_sigma / sin theta.
        sim::Angles ideal;
        ASSERT_TRUE(on.crystal->ideal_setting(kHkl, ideal));
        c = on.crystal->config();
        c.chi_sigma = GetParam().chi_fwhm * std::sin(std::fabs(ideal.tth) / 114.59156) / 2.3548;
        on.crystal->reconfigure(c);
    }

    CrystalOnSim on;
};

TEST_P(CenteringShapesOnSim, CntrCentresTheReflectionOnBothSidesAndFindsTheZero) {
    const auto all = on.crystal->true_settings(kHkl);
    ASSERT_GE(all.size(), 2u);
    const sim::TrueSetting& t = all[0];
    ASSERT_TRUE(CrystalOnSim::reachable(t.program) && CrystalOnSim::reachable(all[1].program));

    sim::Angles start = t.program;
    start.tth += 0.1;
    start.omega -= 0.05;
    start.chi += 0.5;
    on.place(start);
    const Lines cntr = on.type_all({"CNTR", "n"});
    EXPECT_EQ(CrystalOnSim::containing(cntr, "Not Centered"), Lines{}) << testing::PrintToString(cntr);
    EXPECT_EQ(CrystalOnSim::containing(cntr, "rejected"), Lines{});
    const std::vector<double> a = values_after(cntr, " Angles: ");
    ASSERT_EQ(a.size(), 5u) << testing::PrintToString(cntr);
    EXPECT_NEAR(a[0], t.ideal.tth, 0.01);
    EXPECT_NEAR(a[1], t.program.omega, 0.01);
    // Chi within a twentieth of the narrower width across the plane.
    EXPECT_NEAR(sim::fold180(a[2] - t.program.chi), 0.0, 0.09);
    const std::vector<double> z = values_after(cntr, "   Zero: ");
    ASSERT_FALSE(z.empty()) << testing::PrintToString(cntr);
    EXPECT_NEAR(z[0], kZeroTth, 0.01);
    EXPECT_EQ(on.errors(), Lines{});
    EXPECT_EQ(on.rig.sim->violations(), Lines{});
}

INSTANTIATE_TEST_SUITE_P(StadiAndSmc, CenteringShapesOnSim,
                         ::testing::Values(Case{{"STADI4", 1}, sim::PeakShape::flat_top, 3.0},
                                           Case{{"STADI4", 1}, sim::PeakShape::pseudo_voigt, 3.0},
                                           Case{{"STADI4", 1}, sim::PeakShape::flat_top, 1.8},
                                           Case{{"STADI4", 1}, sim::PeakShape::pseudo_voigt, 1.8},
                                           Case{{"SMC9300", 2}, sim::PeakShape::flat_top, 3.0},
                                           Case{{"SMC9300", 2}, sim::PeakShape::pseudo_voigt, 3.0},
                                           Case{{"SMC9300", 2}, sim::PeakShape::flat_top, 1.8},
                                           Case{{"SMC9300", 2}, sim::PeakShape::pseudo_voigt, 1.8}),
                         case_name);

}  // namespace
