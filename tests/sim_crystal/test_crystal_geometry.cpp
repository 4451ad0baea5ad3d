// The simulated crystal's geometry against the program's angle routines,
// through quantities that do not depend on how either chooses its axes.
#include <gtest/gtest.h>

#include <cmath>

#include "centering/Zref_Commands.h"
#include "orientation/UBCALCS.h"
#include "sim_crystal/crystal_fixture.h"
#include "state/all.h"
#include "support/test_env.h"

using namespace kelvor;
using namespace kelvor::sim;

namespace {

// The program's reciprocal vector of a setting.
Vec3 program_vector(const Angles& a) {
    float angl[4] = {float(a.tth), float(a.omega), float(a.chi), float(a.phi)};
    float h[3];
    CALCH(angl, h);
    return {h[0], h[1], h[2]};
}

double angle_between(const Vec3& a, const Vec3& b) {
    return std::acos(std::clamp(dot(a, b) / (norm(a) * norm(b)), -1.0, 1.0)) / kDeg;
}

}  // namespace

TEST(CrystalGeometry, CellGivesItsSpacings) {
    // 1/d from the reciprocal metric tensor, the inverse of the direct one.
    const double a = 7.1, b = 9.3, c = 11.7;
    const double ca = std::cos(83.0 * kDeg), cb = std::cos(97.5 * kDeg), cg = std::cos(104.0 * kDeg);
    const Mat3 G{Vec3{a * a, a * b * cg, a * c * cb}, Vec3{a * b * cg, b * b, b * c * ca},
                 Vec3{a * c * cb, b * c * ca, c * c}};
    const Mat3 Gs = inverse(G);
    const CrystalConfig cfg = samples::triclinic_config();
    for (const Vec3& h : {Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{0, 0, 1}, Vec3{1, -2, 3}, Vec3{-4, 1, 1}}) {
        const double inv_d = std::sqrt(dot(h, Gs * h));
        EXPECT_NEAR(norm(cfg.ub * h), inv_d, 1e-12) << h[0] << " " << h[1] << " " << h[2];
    }
}

// For several rotation senses: every setting of the crystal, given to the
// program's CALCH, gives a vector of the reflection's length, the eight
// settings of a reflection give +-the same vector, and two reflections keep
// the angle between them; the eight settings are those of the program's table.
TEST(CrystalGeometry, SettingsAgreeWithTheProgramsAngleRoutines) {
    const Senses senses[] = {{1, 1, 1, 1}, {1, -1, 1, 1}, {1, 1, -1, -1}, {-1, -1, -1, 1}};
    for (const Senses& sense : senses) {
        SCOPED_TRACE(testing::Message() << "senses " << sense[1] << " " << sense[2] << " " << sense[3]);
        kelvor::test::Env env;
        CrystalConfig cfg = samples::triclinic_config();
        cfg.sense = sense;
        const Crystal x(cfg);
        for (int i = 1; i <= 4; ++i) ANGCOM.PARITY(i) = float(sense[i - 1]);
        WAVECOM.WAVEL1 = float(cfg.wavel1);

        std::vector<Vec3> first;
        for (const auto& r : cfg.reflections) {
            const auto ts = x.true_settings(r.hkl, 3.0);
            ASSERT_EQ(ts.size(), 8u);
            const Vec3 g = cfg.ub * r.hkl;
            const Vec3 v1 = program_vector(ts[0].ideal);
            EXPECT_NEAR(norm(v1), norm(g), 2e-5 * norm(g));
            for (const auto& t : ts) {
                SCOPED_TRACE(testing::Message() << "setting " << t.number);
                const double sign = dot(t.diffracting, r.hkl) > 0 ? 1.0 : -1.0;
                const Vec3 vk = program_vector(t.ideal);
                for (int j = 0; j < 3; ++j) EXPECT_NEAR(vk[j], sign * v1[j], 2e-5 * norm(g));

                float table[4] = {float(ts[0].ideal.tth), float(ts[0].ideal.omega), float(ts[0].ideal.chi),
                                  float(ts[0].ideal.phi)};
                GET_ZREF(table, t.number);
                EXPECT_NEAR(table[0], t.ideal.tth, 1e-4);
                EXPECT_NEAR(table[1], t.ideal.omega, 1e-4);
                EXPECT_NEAR(fold180(table[2] - t.ideal.chi), 0.0, 1e-4);
                EXPECT_NEAR(fold180(table[3] - t.ideal.phi), 0.0, 1e-4);
            }
            first.push_back(v1);
        }
        for (size_t i = 0; i < first.size(); ++i)
            for (size_t j = i + 1; j < first.size(); ++j) {
                const Vec3 gi = cfg.ub * cfg.reflections[i].hkl, gj = cfg.ub * cfg.reflections[j].hkl;
                EXPECT_NEAR(angle_between(first[i], first[j]), angle_between(gi, gj), 2e-3);
            }
    }
}

TEST(CrystalGeometry, UnreachableReflectionHasNoSettings) {
    const Crystal x(samples::triclinic_config());
    EXPECT_TRUE(x.true_settings({20, 20, 20}).empty());  // beyond the limiting sphere
    EXPECT_TRUE(x.true_settings({0, 0, 0}).empty());
}

// First-order shifts of a crystal off the centre, against the textbook
// amounts (g1 = 150, g2 = 250 mm, 0.1 mm displacements; the second-order
// terms stay below 5e-5 degree).
TEST(CrystalGeometry, DisplacementShiftsMatchHandCalculations) {
    const double g1 = 150.0, g2 = 250.0, d = 0.1, rad = 1.0 / kDeg;
    for (double tth : {40.0, -40.0, 100.0}) {
        SCOPED_TRACE(testing::Message() << "2theta " << tth);
        const double th = 0.5 * tth * kDeg;
        const Vec3 beam{-std::sin(th), std::cos(th), 0.0};  // direction of the incident beam

        // Downstream along the beam: the aperture is seen d sin(2theta)/g2 further out,
        // so the peak comes that much nearer 2theta 0; the incident ray keeps its direction.
        CentreShifts s = centre_shifts(beam_offsets(d * beam, 0.5 * tth, g1, g2, kPlusSenses), 0.0, kPlusSenses);
        EXPECT_NEAR(s.tth, -d * std::sin(2 * th) / g2 * rad, 5e-5);
        EXPECT_NEAR(s.omega_abs, 0.0, 5e-5);
        EXPECT_NEAR(s.chi, 0.0, 1e-9);

        // Along the scattering vector: the incident ray turns by d cos(theta)/g1 and the
        // crystal must follow; the aperture turns the other way by d cos(theta)/g2.
        s = centre_shifts(beam_offsets({d, 0, 0}, 0.5 * tth, g1, g2, kPlusSenses), 0.0, kPlusSenses);
        EXPECT_NEAR(s.omega_abs, d * std::cos(th) / g1 * rad, 5e-5);
        EXPECT_NEAR(s.tth, d * std::cos(th) * (1 / g1 + 1 / g2) * rad, 5e-5);

        // Up the omega axis: the ray arrives rising by d/g1 and must leave falling by d/g2;
        // the scattering vector tilts by their sum over 2 sin(theta), and chi (at omega 10)
        // by that over cos(omega), in the opposite sense.
        s = centre_shifts(beam_offsets({0, 0, d}, 0.5 * tth, g1, g2, kPlusSenses), 10.0, kPlusSenses);
        EXPECT_NEAR(s.chi, d * (1 / g1 + 1 / g2) / (2 * std::sin(th)) / std::cos(10 * kDeg) * rad, 5e-5);
        EXPECT_NEAR(s.tth, 0.0, 5e-5);
        EXPECT_NEAR(s.omega_abs, 0.0, 5e-5);
    }
}
