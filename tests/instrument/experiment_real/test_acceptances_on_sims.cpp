// The centering in real mode against the simulators, on detectors whose
// acceptance in 2theta is not the simulators' Gaussian of 1 degree: a slit
// wider than the beam (flat-topped), a mosaic crystal's tails
// (pseudo-Voigt), and a narrow Gaussian of 0.2 degree that the example
// profiles' theta/2theta step of some 0.21 degree leaves between two points.
// The instrument's 2theta zero is off; the search finds a reflection from
// its grid, CNTR centres what it found on both sides, and CEN8 there gives
// the zero again.  The shapes on the STADI4; the narrow acceptance also on
// an SMC family and on the P4, whose motors step 0.01 degree; a flat top on
// the SMC family too.  The acceptance across the plane stays Gaussian.
#include "experiment_fixture.h"

using namespace kelvor;
using namespace kelvor::test;

namespace {

struct Case {
    Rig rig;
    sim::PeakShape shape;
    double fwhm, zero_tth;
};

std::string case_name(const ::testing::TestParamInfo<Case>& p) {
    const char* s = p.param.shape == sim::PeakShape::gaussian    ? "Gaussian"
                    : p.param.shape == sim::PeakShape::flat_top ? "FlatTop"
                                                                 : "PseudoVoigt";
    return rig_name(p.param.rig) + "_" + s + "_" + std::to_string(std::lround(p.param.fwhm * 10)) + "tenths";
}

class AcceptanceOnSim : public ::testing::TestWithParam<Case> {
protected:
    AcceptanceOnSim() : on(GetParam().rig) {}

    // A 6 A cubic crystal in a general orientation, every reflection to
    // 2theta 60 at 2000 counts a second; the program knows its matrix.
    void SetUp() override {
        sim::CrystalConfig c;
        c.ub = sim::ub_from_cell(6.0, 6.0, 6.0, 90.0, 90.0, 90.0, sim::axis_rotation({1.0, 2.0, 3.0}, 20.0));
        c.background = 5.0;
        c.zero_tth = GetParam().zero_tth;
        c.tth_fwhm = GetParam().fwhm;
        c.tth_shape.shape = GetParam().shape;
        c.tth_shape.eta = 0.5;
        on.start(c, 2.0, 60.0, 2000.0, true);
    }

    // A low-order reflection between 2theta 14 and 40 whose setting 1 and
    // its negative-2theta mate the limits let the program reach.
    sim::Vec3 reflection() {
        for (int h = 0; h <= 3; ++h)
            for (int k = -3; k <= 3; ++k)
                for (int l = -3; l <= 3; ++l) {
                    const sim::Vec3 hkl{double(h), double(k), double(l)};
                    const auto t = on.crystal->true_settings(hkl);
                    if (t.size() < 2 || std::fabs(t[0].ideal.tth) < 14.0 || std::fabs(t[0].ideal.tth) > 40.0) continue;
                    if (CrystalOnSim::reachable(t[0].program) && CrystalOnSim::reachable(t[1].program)) return hkl;
                }
        ADD_FAILURE() << "no reflection within reach";
        return {1, 1, 2};
    }

    CrystalOnSim on;
};

TEST_P(AcceptanceOnSim, SearchThenCntrAndCen8FindTheTwoThetaZero) {
    const double zero = GetParam().zero_tth;
    const sim::Vec3 hkl = reflection();
    const sim::TrueSetting t = on.crystal->true_settings(hkl).at(0);
    SCOPED_TRACE(testing::Message() << "hkl " << hkl[0] << " " << hkl[1] << " " << hkl[2]);

    // The search's grid about the reflection: apertures of 2 mm step 2theta
    // by 0.4 degree and chi by some 1.6, so the nearest grid point stands
    // 0.13 degree off in 2theta and 0.1 off in chi.
    char tth[64], chi[64], phi[64];
    std::snprintf(tth, sizeof tth, "%.2f %.2f", t.program.tth - 0.27, t.program.tth + 0.53);
    std::snprintf(chi, sizeof chi, "%.2f %.2f", t.program.chi - 1.5, t.program.chi + 1.7);
    std::snprintf(phi, sizeof phi, "%.2f %.2f 0.4", t.program.phi - 8.0, t.program.phi + 8.0);
    on.type_all({"SRCH", "2 2", tth, chi, phi, "0.1 10"});
    ASSERT_EQ(on.rig.win().prompt, "Proceed with Search (Y/N):");
    const std::vector<SearchMax> peaks = search_peaks(on.type("Y"));
    ASSERT_TRUE(on.ended());
    ASSERT_FALSE(peaks.empty());

    // CNTR of each peak found: the true 2theta and the zero from the two sides.
    for (const SearchMax& p : peaks) {
        char go[80];
        std::snprintf(go, sizeof go, "GOTO %.2f %.2f %.2f %.2f", p.tth, p.om, p.chi, p.phi);
        SCOPED_TRACE(go);
        EXPECT_EQ(on.type(go), Lines{});
        const Lines cntr = on.type_all({"CNTR", "n"});
        EXPECT_EQ(CrystalOnSim::containing(cntr, "Not Centered"), Lines{}) << testing::PrintToString(cntr);
        const std::vector<double> a = values_after(cntr, " Angles: ");
        ASSERT_EQ(a.size(), 5u) << testing::PrintToString(cntr);
        EXPECT_NEAR(a[0], t.ideal.tth, 0.01);
        const std::vector<double> z = values_after(cntr, "   Zero: ");
        ASSERT_FALSE(z.empty());
        EXPECT_NEAR(z[0], zero, 0.01);
    }

    // The eight settings from where CNTR left it, going on past those out of reach.
    const Lines cen8 = on.type_all({"CEN8", "y", "y", "", "n"});
    EXPECT_TRUE(on.ended());
    EXPECT_EQ(CrystalOnSim::containing(cen8, "Failure"), Lines{}) << testing::PrintToString(cen8);
    const std::vector<double> zeroes = values_after(cen8, "          ZEROES: ");
    ASSERT_EQ(zeroes.size(), 3u) << testing::PrintToString(cen8);
    EXPECT_NEAR(zeroes[0], zero, 0.01);
    EXPECT_NEAR(zeroes[1], 0.0, 0.01);

    EXPECT_EQ(on.errors(), Lines{});
    EXPECT_EQ(on.rig.sim->violations(), Lines{});
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, AcceptanceOnSim,
    ::testing::Values(Case{{"STADI4", 1}, sim::PeakShape::flat_top, 0.6, 0.08},
                      Case{{"STADI4", 1}, sim::PeakShape::pseudo_voigt, 0.6, -0.06},
                      Case{{"STADI4", 1}, sim::PeakShape::gaussian, 0.2, 0.05},
                      Case{{"SMC9000", 2}, sim::PeakShape::gaussian, 0.2, -0.08},
                      Case{{"SMC9000", 2}, sim::PeakShape::flat_top, 0.4, 0.10},
                      Case{{"P4", 1}, sim::PeakShape::gaussian, 0.2, 0.06}),
    case_name);

}  // namespace
