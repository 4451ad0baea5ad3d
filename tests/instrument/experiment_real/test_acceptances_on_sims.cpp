// The centering in real mode against the simulators, on detectors whose
// acceptance in 2theta is not the simulators' Gaussian of 1 degree: a slit
// wider than the beam (flat-topped), a mosaic crystal's tails
// (pseudo-Voigt), and a narrow Gaussian of 0.2 degree that the example
// profiles' theta/2theta step of some 0.21 degree leaves between two points.
// The instrument's 2theta zero is off; the search finds a reflection from
// its grid, CNTR centres what it found on both sides, and CEN8 there gives
// the zero again.  The shapes on the STADI4; the narrow acceptance also on
// an SMC family and on the P4, whose motors step 0.01 degree; a flat top on
// the SMC family too.  Across the plane the peaks are Gaussian, and in the
// last cases as flat-topped or as pseudo-Voigt as in 2theta, as a real
// detector and a mosaic crystal give them together.
#include "experiment_fixture.h"

using namespace kelvor;
using namespace kelvor::test;

namespace {

struct Case {
    Rig rig;
    sim::PeakShape shape;
    double fwhm, zero_tth;
    sim::PeakShape across = sim::PeakShape::gaussian;
};

const char* shape_label(sim::PeakShape s) {
    return s == sim::PeakShape::gaussian ? "Gaussian" : s == sim::PeakShape::flat_top ? "FlatTop" : "PseudoVoigt";
}

std::string case_name(const ::testing::TestParamInfo<Case>& p) {
    std::string name = rig_name(p.param.rig) + "_" + shape_label(p.param.shape) + "_" +
                       std::to_string(std::lround(p.param.fwhm * 10)) + "tenths";
    if (p.param.across != sim::PeakShape::gaussian) name += std::string("_across_") + shape_label(p.param.across);
    return name;
}

class AcceptanceOnSim : public ::testing::TestWithParam<Case> {
protected:
    AcceptanceOnSim() : on(GetParam().rig) {}

    // The cubic crystal with the acceptance of the case, every reflection to
    // 2theta 60 at 2000 counts a second; the program knows its matrix.
    void SetUp() override {
        sim::CrystalConfig c = cubic_crystal(GetParam().zero_tth);
        c.tth_fwhm = GetParam().fwhm;
        c.tth_shape.shape = GetParam().shape;
        c.tth_shape.eta = 0.5;
        c.elev_shape = {GetParam().across, 0.5};
        on.start(c, 2.0, 60.0, 2000.0, true);
    }

    CrystalOnSim on;
};

TEST_P(AcceptanceOnSim, SearchThenCntrAndCen8FindTheTwoThetaZero) {
    const double zero = GetParam().zero_tth;
    const sim::Vec3 hkl = on.reflection_within_reach();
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
        const CrystalOnSim::Centred c = on.cntr();
        ASSERT_EQ(c.angles.size(), 5u);
        EXPECT_NEAR(c.angles[0], t.ideal.tth, 0.01);
        EXPECT_NEAR(c.zero, zero, 0.01);
    }

    // The eight settings from where CNTR left it, going on past those out of reach.
    // (Where chi is restricted, the settings reached may not give omega's zero.)
    const std::array<double, 3> zeroes = on.cen8_zeroes();
    EXPECT_NEAR(zeroes[0], zero, 0.01);
    if (!std::isnan(zeroes[1])) {
        EXPECT_NEAR(zeroes[1], 0.0, 0.01);
    }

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
                      Case{{"P4", 1}, sim::PeakShape::gaussian, 0.2, 0.06},
                      Case{{"STADI4", 1}, sim::PeakShape::flat_top, 0.6, -0.09, sim::PeakShape::flat_top},
                      Case{{"STADI4", 1}, sim::PeakShape::gaussian, 0.2, 0.07, sim::PeakShape::pseudo_voigt},
                      Case{{"SMC9300", 2}, sim::PeakShape::pseudo_voigt, 0.6, 0.04, sim::PeakShape::pseudo_voigt}),
    case_name);

}  // namespace
