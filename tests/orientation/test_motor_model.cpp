// Motor model: step rounding, folding by whole turns, printed widths and the
// reachability test of a setting with its four result codes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "orientation/steps_and_limits.h"
#include "state/all.h"
#include "state/reset.h"

using namespace kelvor;

namespace {

class MotorModel : public ::testing::Test {
protected:
    MotorModel() {
        reset_program();
        ANGCOM.PARITY.fill(1.0f);
        set_limits(1, -50, 90);
        set_limits(2, -90, 90);
        set_limits(3, -180, 180);
        set_limits(4, -180, 180);
        MOTCOM.OMEGA_BEAMANG = 40.0f;
    }

    static void set_limits(int m, float low, float high) {
        MOTCOM.LIMITS(m, 1) = low;
        MOTCOM.LIMITS(m, 2) = high;
    }
    static int limits_of(float tth, float om, float chi, float phi, int imot = 0) {
        float a[4] = {tth, om, chi, phi};
        int32_t ierr = -1;
        SOFTLIMITS(a, imot, ierr);
        return ierr;
    }
};

}  // namespace

TEST_F(MotorModel, RoundingToWholeSteps) {
    MOTCOM.STPDG(1) = 10.0f;
    EXPECT_FLOAT_EQ(R_ANGLE(0.25f, 1), 0.3f);   // halves away from zero
    EXPECT_FLOAT_EQ(R_ANGLE(-0.25f, 1), -0.3f);
    EXPECT_FLOAT_EQ(R_ANGLE(0.24f, 1), 0.2f);
    // Beyond the integer range of steps, still rounded, never overflowing.
    MOTCOM.STPDG(2) = 1.0e6f;
    EXPECT_FLOAT_EQ(R_ANGLE(1.0e5f, 2), 1.0e5f);
    // A motor without steps per degree keeps the angle.
    EXPECT_EQ(R_ANGLE(1.234f, 5), 1.234f);

    MOTCOM.STPDG(3) = 400.0f;
    EXPECT_NEAR(CNVSTEP(3, 1234567), 3086.4175f, 2e-4f);
    EXPECT_NEAR(CNVSTEP(3, -1234567), -3086.4175f, 2e-4f);
    EXPECT_EQ(CNVSTEP(3, 0), 0.0f);
    EXPECT_EQ(CNVSTEP(5, 100), 0.0f);
}

TEST_F(MotorModel, FoldingIntoLimits) {
    struct Case {
        float low, high, offset, in;
        int ierr;
        float out;
    };
    const Case cases[] = {
        {-180, 180, 0, 190, 0, -170},
        {-180, 180, 0, -190, 0, 170},
        {-180, 180, 0, 180, 0, 180},       // the high limit itself stays
        {-180, 180, 0, 1090, 0, 10},       // several turns
        {-180, 180, 0, -1790, 0, 10},
        {-100, 100, 0, 300, 0, -60},
        {-100, 100, 0, -300, 0, 60},
        {-100, 100, 0, 200, 1, 200},       // image -160 below the low limit
        {-90, 90, 0, -90, 1, -90},         // the low limit is moved up a turn, then refused
        {-90, 90, 0, 45, 0, 45},
        {0, 360, 10, -20, 0, 340},         // folded in controller coordinates
        {-180, 180, 0, 3.0e10f, 0, 64},    // huge, yet folded at once (30000001024 mod 360)
        {-180, 180, 0, NAN, 1, NAN},
        {-180, 180, 0, -INFINITY, 1, -INFINITY},
    };
    for (const Case& k : cases) {
        set_limits(3, k.low, k.high);
        PARKCOM.OFFSETS(3) = k.offset;
        float a = k.in;
        int32_t ierr = -1;
        PUT_INTO_RANGE(a, 3, ierr);
        EXPECT_EQ(ierr, k.ierr) << k.in;
        if (!std::isfinite(k.out))
            EXPECT_TRUE(std::isnan(k.out) ? std::isnan(a) : a == k.out);
        else
            EXPECT_NEAR(a, k.out, 1e-3f) << k.in;
    }
}

TEST_F(MotorModel, PrintedWidthOfIntegers) {
    struct Case {
        int32_t n, width;
    };
    const Case cases[] = {{0, 1},          {-5, 2},          {100, 3},         {-1000, 5},     {9, 1},
                          {99999999, 8},   {999999999, 9},   {1000000000, 10}, {2147483647, 10},
                          {std::numeric_limits<int32_t>::min(), 11}};
    for (const Case& k : cases) EXPECT_EQ(JFORMAT(k.n), k.width) << k.n;
}

TEST_F(MotorModel, LimitsAndBeamWindow) {
    struct Case {
        float a[4];
        int imot, ierr;
    };
    const Case cases[] = {
        {{20, 0, 0, 0}, 0, 0},
        {{90, 0, 0, 0}, 0, 0},       // equal to a limit passes
        {{90.01f, 0, 0, 0}, 0, 1},   // 2theta above its limit
        {{-50.01f, 0, 0, 0}, 0, 1},
        {{-50.01f, 0, 0, 0}, 2, 0},  // motor 2 alone does not test 2theta
        {{20, 50, 0, 0}, 0, 0},      // absolute omega 60, beam window 130
        {{20, 70, 0, 0}, 0, 1},      // absolute omega 80 passes, window 150 fails
        {{20, 81, 0, 0}, 2, 1},      // absolute omega 91 outside its limits
        {{20, 81, 0, 0}, 4, 0},      // phi alone runs neither omega test
        {{NAN, 0, 0, 0}, 0, 1},      // angles that are not numbers never pass
        {{20, 0, INFINITY, 0}, 0, 1},
        {{20, 0, 0, NAN}, 4, 1},
    };
    for (const Case& k : cases) EXPECT_EQ(limits_of(k.a[0], k.a[1], k.a[2], k.a[3], k.imot), k.ierr)
        << k.a[0] << " " << k.a[1] << " imot " << k.imot;

    // Beam window: B = 90 - |2theta|/2 + omega * sign(2theta) within [40, 140].
    set_limits(2, -180, 180);
    EXPECT_EQ(limits_of(20, 60, 0, 0), 0);   // B 140
    EXPECT_EQ(limits_of(20, 61, 0, 0), 1);   // B 141
    EXPECT_EQ(limits_of(-20, -60, 0, 0), 0);
    EXPECT_EQ(limits_of(-20, -61, 0, 0), 1);
    EXPECT_EQ(limits_of(20, -40, 0, 0), 0);  // B 40
    EXPECT_EQ(limits_of(20, -41, 0, 0), 1);
}

TEST_F(MotorModel, RestrictedChiAndPhiAreFolded) {
    DEVCOM.CHI_RESTRICTED = 1;
    DEVCOM.PHI_RESTRICTED = 1;
    set_limits(3, -45, 45);
    set_limits(4, 0, 360);
    float a[4] = {20, 0, 370, -90};
    int32_t ierr = -1;
    SOFTLIMITS(a, 0, ierr);
    EXPECT_EQ(ierr, 0);
    EXPECT_FLOAT_EQ(a[2], 10.0f);
    EXPECT_FLOAT_EQ(a[3], 270.0f);

    float b[4] = {20, 0, 100, -90};  // no turn brings chi 100 within 45
    SOFTLIMITS(b, 0, ierr);
    EXPECT_EQ(ierr, 1);
    EXPECT_EQ(b[2], 100.0f);
    EXPECT_EQ(b[3], -90.0f);  // phi is not reached

    // Unrestricted circles are never folded.
    DEVCOM.CHI_RESTRICTED = 0;
    SOFTLIMITS(b, 0, ierr);
    EXPECT_EQ(ierr, 0);
    EXPECT_EQ(b[2], 100.0f);
    EXPECT_FLOAT_EQ(b[3], 270.0f);
}

TEST_F(MotorModel, DeviceConstraintsGiveTwo) {
    // Fixed-phi mode: both beams within PSI_MAX of the device axis (the
    // phi-axis x direction at chi 0, phi 0).
    DEVCOM.FIXED_PHI_MODE = 1;
    DEVCOM.PSI_MAX = 40.0f;
    EXPECT_EQ(limits_of(20, 0, 0, 0), 0);   // beams at 10 degrees from the axis
    EXPECT_EQ(limits_of(20, 25, 0, 0), 0);  // at 35 and 15
    EXPECT_EQ(limits_of(20, 31, 0, 0), 2);  // at 41 and 21
    EXPECT_EQ(limits_of(20, 0, 0, 50), 2);  // phi turns the axis away: 60 and 40
    DEVCOM.PSI_MAX = 61.0f;
    EXPECT_EQ(limits_of(20, 0, 0, 50), 0);
    DEVCOM.PSI_MAX = 50.0f;
    EXPECT_EQ(limits_of(20, 20, 0, 30), 2);  // at 60 and 40
    ANGCOM.PARITY(2) = -1.0f;                // the omega sense enters the test
    EXPECT_EQ(limits_of(20, 20, 0, 30), 0);  // at 20 and 0
    DEVCOM.FIXED_PHI_MODE = 0;

    // Device 6: z-axis and gasket-plane restrictions.
    DEVCOM.DEVICE_NO = 6;
    DEVCOM.ZAXIS_RESTRICTION = 60.0f;   // |sin chi sin(th +- om)| at most 0.5
    DEVCOM.GASKET_RESTRICTION = 10.0f;  // the two beam terms at most 0.985
    EXPECT_EQ(limits_of(40, 0, 0, 0), 0);    // beam terms 0.940
    EXPECT_EQ(limits_of(60, 10, 30, 0), 0);  // z terms 0.321 and 0.171
    EXPECT_EQ(limits_of(60, 10, 70, 0), 2);  // z term 0.604
    DEVCOM.ZAXIS_RESTRICTION = 50.0f;        // 0.643
    EXPECT_EQ(limits_of(60, 10, 70, 0), 0);
    DEVCOM.GASKET_RESTRICTION = 15.0f;       // 0.966 against the beam term 0.985
    EXPECT_EQ(limits_of(20, 0, 0, 0), 2);
    DEVCOM.GASKET_RESTRICTION = 5.0f;
    EXPECT_EQ(limits_of(20, 0, 0, 0), 0);
    // A setting outside the 2theta limits returns 1 before the device tests.
    DEVCOM.ZAXIS_RESTRICTION = 89.0f;
    EXPECT_EQ(limits_of(60, 10, 70, 0), 2);
    EXPECT_EQ(limits_of(100, 10, 70, 0), 1);
}

TEST_F(MotorModel, FixedCircleGivesThree) {
    POSCOM.FIXMOTOR(4) = true;
    EXPECT_EQ(limits_of(20, 0, 0, 0), 3);    // also when phi would not move
    EXPECT_EQ(limits_of(100, 0, 0, 0), 1);   // a limit failure still comes first
    EXPECT_EQ(limits_of(20, 0, 0, 0, 4), 3);
    EXPECT_EQ(limits_of(20, 0, 0, 0, 3), 0); // only the tested circle counts
    DEVCOM.DEVICE_NO = 6;                    // 3 replaces a 2
    DEVCOM.ZAXIS_RESTRICTION = 80.0f;        // gasket restriction 0: no limit
    EXPECT_EQ(limits_of(60, 10, 70, 0), 3);
    POSCOM.FIXMOTOR(4) = false;
    EXPECT_EQ(limits_of(60, 10, 70, 0), 2);
}
