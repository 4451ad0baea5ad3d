// The motor model stored from one profile MOTOR line, by controller family.
#include <gtest/gtest.h>

#include "instrument/Interface.h"
#include "instrument/drivers/JMOTOR.h"
#include "state/all.h"
#include "support/test_env.h"

using namespace kelvor;

namespace {

enum Family { SMC9000 = 1, STADI4 = 2, P4 = 6, SMC9300 = 7 };

// Calls the generic operation for motor m of the given family; the values
// are steps, four rates, low and high limit, beam angle, two unused.
int32_t check(int family, int m, std::initializer_list<float> values, char axis = '1') {
    CTRLCOM.INTERFACE_TYPE = family;
    MNAMCOM.MNAME(m) = axis;
    float p[10] = {};
    int k = 0;
    for (float v : values) p[k++] = v;
    int32_t ierr = 0;
    CHECK_MOTOR(m, p, ierr);
    return ierr;
}

}  // namespace

TEST(CheckMotor, LimitsLeftAtZeroTakeTheFamilyDefaults) {
    struct Case {
        int family;
        float tth_low, tth_high, om_low, om_high, beamang;
    };
    const Case cases[] = {{STADI4, -50, 90, -80, 80, 40},
                          {P4, -106, 116, -40, 40, 35},
                          {SMC9000, -50, 90, -90, 90, 40},
                          {SMC9300, -50, 90, -90, 90, 40}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.family);
        test::Env env;
        EXPECT_EQ(check(c.family, 1, {400, 300, 0, 300, 0, 0.5f, -0.99f}, '1'), 0);
        EXPECT_EQ(check(c.family, 2, {400, 300, 0, 300, 0, 0, 0, 0.9f}, '2'), 0);
        EXPECT_EQ(MOTCOM.LIMITS(1, 1), c.tth_low);
        EXPECT_EQ(MOTCOM.LIMITS(1, 2), c.tth_high);
        EXPECT_EQ(MOTCOM.LIMITS(2, 1), c.om_low);
        EXPECT_EQ(MOTCOM.LIMITS(2, 2), c.om_high);
        EXPECT_EQ(MOTCOM.OMEGA_BEAMANG, c.beamang);
        EXPECT_EQ(MOTCOM.HARDLIMITS(1, 1), c.tth_low);  // copied after the defaults
        EXPECT_EQ(MOTCOM.HARDLIMITS(2, 2), c.om_high);

        // Given limits of 1 or more are kept; other motors get no defaults.
        check(c.family, 1, {400, 300, 0, 300, 0, -1, 1}, '3');
        EXPECT_EQ(MOTCOM.LIMITS(1, 1), -1.0f);
        EXPECT_EQ(MOTCOM.LIMITS(1, 2), 1.0f);
        check(c.family, 7, {400, 300, 0, 300, 0, 0, 0, 0}, '7');
        EXPECT_EQ(MOTCOM.LIMITS(7, 2), 0.0f);
    }
}

TEST(CheckMotor, ChiAndPhiRestrictedOnlyByLimitsAbove001) {
    test::Env env;
    check(STADI4, 3, {400, 0, 0, 0, 0, -0.005f, 0.005f});
    check(STADI4, 4, {400, 0, 0, 0, 0, 0, 0.02f});
    EXPECT_EQ(DEVCOM.CHI_RESTRICTED, 0);
    EXPECT_EQ(DEVCOM.CHI_RESTRICTED_HW, 0);
    EXPECT_EQ(DEVCOM.PHI_RESTRICTED, 1);
    EXPECT_EQ(DEVCOM.PHI_RESTRICTED_HW, 1);
    check(STADI4, 3, {400, 0, 0, 0, 0, -95, 95});
    EXPECT_EQ(DEVCOM.CHI_RESTRICTED, 1);
}

TEST(CheckMotor, SpeedsAndRatesByFamily) {
    test::Env env;
    check(STADI4, 1, {400, 1000, 2000, 3000, 4000});
    EXPECT_EQ(MOTCOM.STPDG(1), 400.0f);
    EXPECT_EQ(MOTCOM.SPEED(1, 1), 900.0f);
    EXPECT_EQ(MOTCOM.SPEED(1, 2), 120.0f);
    EXPECT_EQ(MOTCOM.SPEED(1, 3), 9.0f);
    EXPECT_EQ(MOTCOM.RATES(1, 1), 0.0f);  // fixed speeds: the rates are not stored

    // P4: a first or third rate outside 100..600 becomes 600; one speed from the first.
    check(P4, 1, {100, 700, 50, 99, 7});
    EXPECT_EQ(MOTCOM.RATES(1, 1), 600.0f);
    EXPECT_EQ(MOTCOM.RATES(1, 2), 50.0f);
    EXPECT_EQ(MOTCOM.RATES(1, 3), 600.0f);
    EXPECT_EQ(MOTCOM.RATES(1, 4), 7.0f);
    EXPECT_EQ(MOTCOM.SPEED(1, 1), 360.0f);
    EXPECT_EQ(MOTCOM.SPEED(1, 3), 360.0f);
    check(P4, 2, {100, 100, 0, 600, 0});
    EXPECT_EQ(MOTCOM.RATES(2, 1), 100.0f);  // the bounds themselves stay
    EXPECT_EQ(MOTCOM.RATES(2, 3), 600.0f);

    // SMC: maximum, medium, minimum speed from rates 1, 3 and 4.
    check(SMC9300, 3, {1000, 4000, 200, 1500, 400}, '3');
    EXPECT_EQ(MOTCOM.SPEED(3, 1), 240.0f);
    EXPECT_EQ(MOTCOM.SPEED(3, 2), 90.0f);
    EXPECT_EQ(MOTCOM.SPEED(3, 3), 24.0f);
    EXPECT_EQ(MOTCOM.RATES(3, 2), 200.0f);

    // Zero steps per degree gives no speed rather than an infinite one.
    check(SMC9000, 4, {0, 4000, 20, 1500, 10}, '4');
    EXPECT_EQ(MOTCOM.SPEED(4, 1), 0.0f);
    check(P4, 4, {0, 300});
    EXPECT_EQ(MOTCOM.SPEED(4, 1), 0.0f);
}

TEST(CheckMotor, SmcRecordsTheAxisOfEachMotorAndRefusesBadNames) {
    for (int family : {SMC9000, SMC9300}) {
        SCOPED_TRACE(family);
        test::Env env;
        check(family, 1, {1000}, '2');
        check(family, 2, {1000}, '1');
        EXPECT_EQ(JMOTOR(2), 1);
        EXPECT_EQ(JMOTOR(1), 2);
        EXPECT_EQ(FLOWCOM.IFATAL, 0);
        for (char bad : {'2', '0', 'X'}) {
            FLOWCOM.IFATAL = 0;
            env.win().boxes.clear();
            EXPECT_EQ(check(family, 3, {1000}, bad), 0);  // the flag is never set
            EXPECT_EQ(FLOWCOM.IFATAL, 1) << bad;
            ASSERT_EQ(env.win().boxes.size(), 1u);
            EXPECT_EQ(env.win().boxes[0].text, "Error in motorname decoding");
        }
        EXPECT_EQ(JMOTOR(2), 1);  // left as it was
        EXPECT_EQ(MOTCOM.STPDG(3), 1000.0f);  // the model is stored all the same
    }
}

TEST(CheckMotor, NoDriverStoresNothing) {
    for (int family : {0, 3, 4}) {
        test::Env env;
        check(family, 1, {400, 300, 0, 300, 0, -10, 100});
        EXPECT_EQ(MOTCOM.STPDG(1), 0.0f);
        EXPECT_EQ(MOTCOM.LIMITS(1, 2), 0.0f);
    }
}
