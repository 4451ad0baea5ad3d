// True angles, zeroes and crystal offsets from centred equivalent settings.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

#include "centering/Zref_Commands.h"
#include "sim/crystal.h"
#include "state/all.h"
#include "support/test_env.h"

using namespace kelvor;

namespace {

const float kPlus[4] = {1, 1, 1, 1};

// The eight settings of (20, 3, 40, 100) as an instrument with zero errors
// reads them: 2theta +0.1, omega +0.05 (so omega + 2theta/2 +0.1), chi +0.2.
ZrefAngles measured_example() {
    ZrefAngles a;
    for (int s = 1; s <= 8; ++s) {
        float w[4] = {20, 3, 40, 100};
        GET_ZREF(w, s);
        a(s, 1) = w[0] + 0.1f;
        a(s, 2) = w[1] + 0.05f;
        a(s, 3) = w[2] + 0.2f;
        a(s, 4) = w[3];
    }
    return a;
}

ZrefFlags flags(std::initializer_list<int> settings) {
    ZrefFlags f;
    for (int s : settings) f(s) = 1;
    return f;
}

std::vector<int> on(const ZrefFlags& f) {
    std::vector<int> v;
    for (int s = 1; s <= 8; ++s)
        if (f(s)) v.push_back(s);
    return v;
}

// CALC_OFFSETS over the eight settings the simulated crystal diffracts in,
// as the program's angles.
void offsets_of(const std::vector<kelvor::sim::TrueSetting>& truth, const float parity[4],
                const kelvor::sim::CrystalConfig& c, RESULTS_t& res, int32_t& ierr) {
    ZrefAngles a;
    for (const auto& t : truth) {
        a(t.number, 1) = float(t.program.tth);
        a(t.number, 2) = float(t.program.omega);
        a(t.number, 3) = float(t.program.chi);
        a(t.number, 4) = float(t.program.phi);
    }
    ZrefFlags iset = flags({1, 2, 3, 4, 5, 6, 7, 8});
    CALC_OFFSETS(a, parity, float(c.g1), float(c.g2), res, iset, ierr);
}

}  // namespace

TEST(ZrefOffsets, EightSettingsGiveTrueAnglesAndZeroes) {
    RESULTS_t r;
    ZrefFlags iset = flags({1, 2, 3, 4, 5, 6, 7, 8});
    int32_t ierr = 99;
    CALC_OFFSETS(measured_example(), kPlus, 173, 290, r, iset, ierr);
    EXPECT_EQ(ierr, 0);
    const float expected[10] = {20, 3, 40, 0.1f, 0.1f, 0.2f, 0, 0, 0, 0};
    for (int k = 1; k <= 10; ++k) EXPECT_NEAR(r(k), expected[k - 1], 2e-4) << "RESULTS(" << k << ")";
    EXPECT_EQ(on(iset).size(), 8u);
}

// Partial sets: which settings are used, and what they give.
TEST(ZrefOffsets, PartialSetsUseTheFirstCompleteGroupOrPair) {
    struct Case {
        const char* what;
        std::initializer_list<int> centred;
        std::vector<int> used;
        float results[6];
    };
    const Case cases[] = {
        // Chi from (A1+A2+A3+A4)/4 - 90 keeps its zero; no chi zero.
        {"1 to 4", {1, 2, 3, 4}, {1, 2, 3, 4}, {20, 3, 40.2f, 0.1f, 0.1f, 0}},
        // The 2theta zero from settings 1 to 4 only.
        {"1 to 5", {1, 2, 3, 4, 5}, {1, 2, 3, 4}, {20, 3, 40.2f, 0.1f, 0.1f, 0}},
        {"1 to 4, 7, 8: the first group wins", {1, 2, 3, 4, 7, 8}, {1, 2, 3, 4}, {20, 3, 40.2f, 0.1f, 0.1f, 0}},
        // The true omega keeps the omega zero: this group cannot give it.
        {"1, 2, 7, 8", {1, 2, 7, 8}, {1, 2, 7, 8}, {20, 3.1f, 40, 0.1f, 0, 0.2f}},
        // Only positive 2theta: the 2theta as measured, with its own zero and
        // none of the omega zero; no 2theta or omega zero.
        {"1, 4, 5, 8", {1, 4, 5, 8}, {1, 4, 5, 8}, {20.1f, 3, 40, 0, 0, 0.2f}},
        // A pair gives the angles of its member at positive 2theta (setting 4).
        {"3 and 4", {3, 4}, {3, 4}, {20, -2.95f, 220.2f, 0.1f, 0, 0}},
        {"2, 5, 6: the pair 5-6", {2, 5, 6}, {5, 6}, {20, -2.95f, 140.2f, 0.1f, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RESULTS_t r;
        r.fill(7.0f);
        ZrefFlags iset = flags(c.centred);
        int32_t ierr = 99;
        CALC_OFFSETS(measured_example(), kPlus, 173, 290, r, iset, ierr);
        ASSERT_EQ(ierr, 0);
        EXPECT_EQ(on(iset), c.used);
        for (int k = 1; k <= 6; ++k) EXPECT_NEAR(r(k), c.results[k - 1], 2e-4) << "RESULTS(" << k << ")";
        for (int k = 7; k <= 10; ++k) EXPECT_EQ(r(k), 0.0f) << "RESULTS(" << k << ")";
    }
}

// Each failure, with the results cleared and the flags left as they came.
TEST(ZrefOffsets, InconsistentSettingsAreRefused) {
    struct Case {
        const char* what;
        std::initializer_list<int> centred;
        int setting, angle;  // one angle changed (setting 0: none)
        float value;
        int32_t code;
    };
    const Case cases[] = {
        {"one setting", {1}, 0, 0, 0, -1},
        {"no group and no pair", {1, 3, 5, 7}, 0, 0, 0, -1},
        {"2theta signs of a pair alike", {1, 2}, 2, 1, 20.1f, 1},
        {"a 2theta of exactly 0 counts as positive", {1, 2}, 2, 1, 0.0f, 1},
        {"omega signs of a pair differ", {3, 4}, 4, 2, 2.95f, 2},
        {"chi of a pair 5.5 apart", {1, 2}, 2, 3, 45.7f, 3},
        // The pair test sees the values as read, before any turn of 360.
        {"chi read a turn on at setting 2", {1, 2}, 2, 3, 400.2f, 3},
        {"setting 5 without its half turn of phi", {1, 5, 6}, 5, 4, 100.0f, 4},
        {"phi of setting 5 179.98 on", {1, 5, 6}, 5, 4, 279.98f, 4},
        {"phi of setting 5 180.02 on", {1, 5, 6}, 5, 4, 280.02f, 4},
        {"phi of setting 2 off by 0.02", {1, 2}, 2, 4, 100.02f, 4},
        {"a chi that one turn cannot mend", {1, 2, 3}, 3, 3, 250.2f, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZrefAngles a = measured_example();
        if (c.setting) a(c.setting, c.angle) = c.value;
        RESULTS_t r;
        r.fill(7.0f);
        ZrefFlags iset = flags(c.centred);
        const ZrefFlags before = iset;
        int32_t ierr = 99;
        CALC_OFFSETS(a, kPlus, 173, 290, r, iset, ierr);
        EXPECT_EQ(ierr, c.code);
        EXPECT_EQ(iset, before);
        for (int k = 1; k <= 10; ++k) EXPECT_EQ(r(k), 0.0f) << "RESULTS(" << k << ")";
    }
}

TEST(ZrefOffsets, SmallDifferencesAndWholeTurnsPass) {
    struct Change {
        int setting, angle;
        float value;
    };
    struct Case {
        const char* what;
        std::initializer_list<int> centred;
        std::vector<Change> changes;
        std::vector<int> used;
    };
    const Case cases[] = {
        {"phi of setting 5 180.005 on", {1, 5, 6}, {{5, 4, 280.005f}}, {5, 6}},
        {"phi of setting 5 half a turn back", {1, 5, 6}, {{5, 4, -80.0f}}, {5, 6}},
        {"omega signs within 1 degree are not tested", {1, 2}, {{1, 2, 0.5f}, {2, 2, -0.5f}}, {1, 2}},
        // Setting 3 read a turn back is brought into line; the pair 1-2 is used.
        {"chi of setting 3 a turn back", {1, 2, 3}, {{3, 3, -139.8f}}, {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZrefAngles a = measured_example();
        for (const Change& ch : c.changes) a(ch.setting, ch.angle) = ch.value;
        RESULTS_t r;
        ZrefFlags iset = flags(c.centred);
        int32_t ierr = 99;
        CALC_OFFSETS(a, kPlus, 173, 290, r, iset, ierr);
        EXPECT_EQ(ierr, 0);
        EXPECT_EQ(on(iset), c.used);
    }
}

TEST(ZrefOffsets, SettingNumbersOutsideTheTableAreRefused) {
    for (int n : {0, 9, -1}) {
        float a[4] = {20, 3, 40, 100};
        EXPECT_FALSE(GET_ZREF(a, n));
        EXPECT_EQ(a[0], 20.0f);
        EXPECT_EQ(a[2], 40.0f);
        float chi = 400.0f;
        int32_t code = 0;
        ADJUST_CHI(40.0f, chi, n, code);
        EXPECT_EQ(code, 30);
        EXPECT_EQ(chi, 400.0f);
    }
    float chi = 321.0f;   // setting 7 expects -40
    int32_t code = 1;
    ADJUST_CHI(40.0f, chi, 7, code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(chi, -39.0f);
}

// The crystal offsets against the simulated crystal, displaced up to 0.1 mm,
// at true omegas up to 20 degrees, for several rotation senses: a reversed
// omega (and 2theta) is the mirror image of the instrument, which must give
// the same offsets in the frame of the phi axis.
TEST(ZrefOffsets, OffsetsAgreeWithTheDisplacedCrystal) {
    using namespace kelvor::sim;
    CrystalConfig c;
    const Mat3 U = axis_rotation({0.3, -0.5, 0.8}, 37.0) * axis_rotation({1.0, 0.2, 0.0}, -21.0);
    c.ub = ub_from_cell(7.1, 9.3, 11.7, 83.0, 97.5, 104.0, U);
    c.wavel1 = 0.70930;
    c.g1 = 173.0;
    c.g2 = 290.0;
    c.zero_tth = 0.06;
    c.zero_omega_abs = -0.04;
    c.zero_chi = 0.15;
    const Vec3 displacements[] = {{0.1, 0, 0}, {0, 0.1, 0}, {0, 0, 0.1}, {0.05, -0.06, 0.07}, {-0.02, 0.03, -0.01}};
    const Vec3 reflections[] = {{1, 2, 3}, {-2, 1, 4}, {3, 0, -1}};
    const Senses senses[] = {{1, 1, 1, 1}, {1, 1, -1, 1}, {-1, -1, 1, -1}, {1, -1, -1, 1}, {-1, -1, -1, -1}};
    for (const Senses& sense : senses) {
        c.sense = sense;
        const float parity[4] = {float(sense[0]), float(sense[1]), float(sense[2]), float(sense[3])};
        for (const Vec3& r : displacements) {
            c.displacement = r;
            const Crystal x(c);
            for (const Vec3& hkl : reflections) {
                for (double omega : {0.0, 3.0, 10.0, 20.0}) {
                    SCOPED_TRACE(testing::Message() << "senses " << sense[0] << sense[1] << sense[2] << sense[3] << ", r " << r[0] << " " << r[1]
                                                    << " " << r[2] << ", hkl " << hkl[0] << " " << hkl[1] << " "
                                                    << hkl[2] << ", omega " << omega);
                    const auto truth = x.true_settings(hkl, omega);
                    ASSERT_EQ(truth.size(), 8u);
                    RESULTS_t res;
                    int32_t ierr = 99;
                    offsets_of(truth, parity, c, res, ierr);
                    ASSERT_EQ(ierr, 0);
                    const Angles& one = truth[0].ideal;
                    EXPECT_NEAR(res(1), one.tth, 0.01);
                    EXPECT_NEAR(res(2), one.omega, 0.01);
                    EXPECT_NEAR(fold180(res(3) - one.chi), 0.0, 0.01);
                    EXPECT_NEAR(res(4), c.zero_tth, 0.02);
                    EXPECT_NEAR(res(5), c.zero_omega_abs, 0.02);
                    EXPECT_NEAR(res(6), c.zero_chi, 0.02);
                    // A few per cent of the displacement.
                    const double tol = 0.03 * norm(r);
                    for (int k = 0; k < 3; ++k) EXPECT_NEAR(res(7 + k), r[k], tol) << "offset " << k + 1;
                    EXPECT_NEAR(res(10), 0.0, tol);
                }
            }
        }
    }
}

// Delta-H is the height of the diffraction plane over the detector
// aperture's centre: an aperture raised by h gives -h, and no offsets,
// whichever way omega and 2theta turn.
TEST(ZrefOffsets, DeltaHFollowsTheApertureHeight) {
    using namespace kelvor::sim;
    CrystalConfig c;
    c.ub = ub_from_cell(7.1, 9.3, 11.7, 83.0, 97.5, 104.0, axis_rotation({0.3, -0.5, 0.8}, 37.0));
    c.wavel1 = 0.70930;
    c.g1 = 173.0;
    c.g2 = 290.0;
    struct Case {
        double h, mirror;
    };
    for (const Case& k : {Case{0.1, 1}, Case{-0.05, 1}, Case{0.1, -1}}) {
        const double h = k.h;
        c.aperture_height = h;
        c.sense = {k.mirror, k.mirror, 1.0, 1.0};
        const float parity[4] = {float(k.mirror), float(k.mirror), 1.0f, 1.0f};
        const Crystal x(c);
        for (double omega : {0.0, 10.0, 20.0}) {
            SCOPED_TRACE(testing::Message() << "height " << h << ", senses " << k.mirror << ", omega " << omega);
            const auto truth = x.true_settings({1, 2, 3}, omega);
            ASSERT_EQ(truth.size(), 8u);
            RESULTS_t res;
            int32_t ierr = 99;
            offsets_of(truth, parity, c, res, ierr);
            ASSERT_EQ(ierr, 0);
            EXPECT_NEAR(res(10), -h, 0.03 * std::fabs(h));
            for (int k = 7; k <= 9; ++k) EXPECT_NEAR(res(k), 0.0, 0.03 * std::fabs(h));
        }
    }
}

TEST(ZrefOffsets, GoniometerDistancesMustBePositiveForOffsets) {
    for (float g : {0.0f, -173.0f}) {
        RESULTS_t r;
        ZrefFlags iset = flags({1, 2, 3, 4, 5, 6, 7, 8});
        int32_t ierr = 99;
        ZrefAngles a = measured_example();
        a(1, 2) += 0.01f;   // something for the offsets to show
        CALC_OFFSETS(a, kPlus, g, 290, r, iset, ierr);
        EXPECT_EQ(ierr, 0);
        EXPECT_NEAR(r(1), 20.0f, 0.01);
        EXPECT_NEAR(r(4), 0.1f, 1e-4);
        for (int k = 7; k <= 10; ++k) EXPECT_EQ(r(k), 0.0f);
        EXPECT_FALSE(offsets_computable(g, 290));
        EXPECT_FALSE(offsets_computable(173, g));
    }
    EXPECT_TRUE(offsets_computable(173, 290));
}

TEST(ZrefOffsets, WhatEachSetGives) {
    struct Case {
        std::initializer_list<int> used;
        float g1;
        std::array<bool, 7> given;
    };
    const Case cases[] = {
        {{1, 2, 3, 4, 5, 6, 7, 8}, 173, {true, true, true, true, true, true, true}},
        {{1, 2, 3, 4, 5, 6, 7, 8}, 0, {true, true, true, false, false, false, false}},
        {{1, 2, 3, 4}, 173, {true, true, false, false, false, false, false}},
        {{1, 2, 7, 8}, 173, {true, false, true, false, false, false, false}},
        {{1, 4, 5, 8}, 173, {false, false, true, false, false, false, false}},
        {{3, 4}, 173, {true, false, false, false, false, false, false}},
    };
    for (const Case& c : cases) EXPECT_EQ(results_given(flags(c.used), c.g1, 290), c.given);
}

TEST(ZrefOffsets, LogShowsTheIntermediateQuantities) {
    test::Env env;
    LOGCOM.LOG_ZREF = 1;
    ZrefAngles a = measured_example();
    a(1, 2) += 0.016f;   // omega of setting 1 off: SX = SY = 0.002
    RESULTS_t r;
    ZrefFlags iset = flags({1, 2, 3, 4, 5, 6, 7, 8});
    int32_t ierr = 99;
    const auto lines = env.lines_of([&] { CALC_OFFSETS(a, kPlus, 173, 290, r, iset, ierr); });
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], " ");
    EXPECT_EQ(lines[1], "     SX = 0.0020  SY = 0.0020  DELXTL = 0.0000");
    EXPECT_EQ(lines[2].substr(0, 27), "     OFFSETS ON THETA AXES:");
    EXPECT_EQ(lines[2].size(), 27u + 24u);
    EXPECT_EQ(lines[3], "     DELCHI = 0.0000 DELP4 = 0.0000");
    LOGCOM.LOG_ZREF = 0;
    EXPECT_TRUE(env.lines_of([&] { CALC_OFFSETS(a, kPlus, 173, 290, r, iset, ierr); }).empty());
}
