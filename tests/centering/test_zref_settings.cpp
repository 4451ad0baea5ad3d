#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "centering/Zref_Commands.h"
#include "orientation/UBCALCS.h"
#include "state/all.h"
#include "support/test_env.h"

using namespace kelvor;

TEST(ZrefSettings, EightEquivalentSettingsOfOneReflection) {
    const float expected[8][4] = {{20, 3, 40, 100},   {-20, 3, 40, 100},  {-20, -3, 220, 100}, {20, -3, 220, 100},
                                  {20, -3, 140, 280}, {-20, -3, 140, 280}, {-20, 3, -40, 280}, {20, 3, -40, 280}};
    for (int n = 1; n <= 8; ++n) {
        float a[4] = {20, 3, 40, 100};
        GET_ZREF(a, n);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(a[k], expected[n - 1][k]) << "setting " << n << " angle " << k + 1;
    }
}

// Setting K of setting S is setting compose_settings(S, K) (chi and phi up
// to whole turns); and setting_of, told the sign of 2theta and whether the
// setting diffracts the reflection (odd settings) or its opposite (even),
// names a setting that GET_ZREF takes back to a setting 1 of the reflection
// (setting 1 itself, or setting 5, which diffracts as it does).
TEST(ZrefSettings, SettingsOfSettingsAreSettings) {
    const float one[4] = {20, 3, 40, 100};
    auto same = [](const float* a, const float* b) {
        return a[0] == b[0] && a[1] == b[1] && std::fmod(a[2] - b[2] + 720.0f, 360.0f) == 0.0f &&
               std::fmod(a[3] - b[3] + 720.0f, 360.0f) == 0.0f;
    };
    for (int s = 1; s <= 8; ++s) {
        float at_s[4] = {one[0], one[1], one[2], one[3]};
        GET_ZREF(at_s, s);
        for (int k = 1; k <= 8; ++k) {
            float twice[4] = {at_s[0], at_s[1], at_s[2], at_s[3]}, direct[4] = {one[0], one[1], one[2], one[3]};
            GET_ZREF(twice, k);
            GET_ZREF(direct, compose_settings(s, k));
            EXPECT_TRUE(same(twice, direct)) << "setting " << k << " of setting " << s;
        }
        float back[4] = {at_s[0], at_s[1], at_s[2], at_s[3]};
        GET_ZREF(back, setting_of(at_s[0], s % 2 == 0));
        float one_of_h[4] = {one[0], one[1], one[2], one[3]}, five_of_h[4] = {one[0], one[1], one[2], one[3]};
        GET_ZREF(five_of_h, 5);
        EXPECT_TRUE(same(back, one_of_h) || same(back, five_of_h)) << "setting " << s;
    }
    EXPECT_EQ(compose_settings(0, 1), 0);
    EXPECT_EQ(compose_settings(3, 9), 0);
}

namespace {

struct ZrefEnv : ::testing::Test {
    kelvor::test::Env env;
    ZrefEnv() {
        for (int m = 1; m <= 4; ++m) {
            MOTCOM.LIMITS(m, 1) = -1000.0f;
            MOTCOM.LIMITS(m, 2) = 1000.0f;
        }
        ANGCOM.PARITY.fill(1.0f);
    }
};

}  // namespace

// Chi and phi folded into +-180 even where the circles turn further; an
// angle that no whole turn brings within narrower limits stays as it is.
TEST_F(ZrefEnv, GeneratedSettingsAreFolded) {
    const float folded[8][4] = {{20, 3, 40, 100},    {-20, 3, 40, 100},   {-20, -3, -140, 100}, {20, -3, -140, 100},
                                {20, -3, 140, -80}, {-20, -3, 140, -80}, {-20, 3, -40, -80},   {20, 3, -40, -80}};
    ZrefAngles set;
    const float one[4] = {20, 3, 40, 100};
    GEN_ZREF(one, set);
    for (int s = 1; s <= 8; ++s)
        for (int j = 1; j <= 4; ++j) EXPECT_EQ(set(s, j), folded[s - 1][j - 1]) << "setting " << s << " angle " << j;

    // Chi from -10 to 250 (taken to 180): 220 and -40 have no image there.
    MOTCOM.LIMITS(3, 1) = -10.0f;
    MOTCOM.LIMITS(3, 2) = 250.0f;
    GEN_ZREF(one, set);
    EXPECT_EQ(set(3, 3), 220.0f);
    EXPECT_EQ(set(5, 3), 140.0f);
    EXPECT_EQ(set(7, 3), -40.0f);
    EXPECT_EQ(MOTCOM.LIMITS(3, 1), -10.0f);
    EXPECT_EQ(MOTCOM.LIMITS(3, 2), 250.0f);
    EXPECT_EQ(MOTCOM.LIMITS(4, 2), 1000.0f);
}

// Every one of the eight settings of a reflection indexes back to it: the
// odd settings to h, the even ones (the scattering vector reversed by the
// sign of 2theta) to its Friedel mate -h.
TEST_F(ZrefEnv, EightSettingsIndexToTheSameReflection) {
    const float ub[9] = {0.12f, -0.03f, 0.05f, 0.04f, 0.09f, -0.02f, -0.01f, 0.06f, 0.08f};
    for (int k = 0; k < 9; ++k) UBCOM.UB.data()[k] = ub[k];
    WAVECOM.WAVEL1 = 0.70930f;
    for (const auto& hkl : {std::array<float, 3>{1, 2, 3}, {-2, 1, 4}, {3, 0, -1}}) {
        float v[3], one[4];
        int32_t ierr = 0;
        CALPHI(hkl.data(), v);
        CALCA(v, one, ierr);
        ASSERT_NE(one[0], 0.0f);
        ZrefAngles set;
        GEN_ZREF(one, set);
        for (int s = 1; s <= 8; ++s) {
            float a[4] = {set(s, 1), set(s, 2), set(s, 3), set(s, 4)}, h[3];
            HCALC(a, h);
            const float sign = s % 2 == 1 ? 1.0f : -1.0f;
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(h[k], sign * hkl[k], 1e-4) << "setting " << s;
        }
    }
}
