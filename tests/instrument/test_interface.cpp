// The generic operations' dispatch: a family's variant gets the arguments
// (and its out-parameters come back), a missing variant or an interface type
// without a driver does nothing at all, and only the tests' own families can
// be registered.
#include <gtest/gtest.h>

#include <string>

#include "instrument/Interface.h"
#include "state/all.h"
#include "support/test_env.h"

using namespace kelvor;

namespace {

// File-scope and never reset, so it holds the motor number the last wait_motor call received,
// letting a test see that WAIT_MOTOR passed its argument through.
int32_t g_polled_motor = 0;

void read_motor(int32_t IMOT, int32_t& IERR, float& POS, std::string& RETSTRING) {
    // POS is derived from the motor number (motor 3 gives 30.0), so the test can tell that IMOT
    // arrived unchanged; IERR and RETSTRING are overwritten so the caller's 9 and empty string
    // visibly change.
    POS = 10.0f * static_cast<float>(IMOT);
    IERR = 0;
    RETSTRING = "answer";
}

void wait_motor(int32_t IMOT, int32_t& ISTAT) {
    g_polled_motor = IMOT;
    ISTAT = 1;
}

// Only two variants are set; every other entry keeps the DriverTable default, which the dispatch
// treats as absent (GET_SHUTTER_STATUS below leaves its argument alone).
DriverTable two_variants() {
    DriverTable t;
    t.name = "two variants";
    t.READ_MOTOR_INTERFACE = read_motor;
    t.WAIT_MOTOR = wait_motor;
    return t;
}
// Static storage because register_family keeps the address: the test later compares the returned
// pointer with &TWO_VARIANTS.
const DriverTable TWO_VARIANTS = two_variants();

}  // namespace

TEST(Interface, TypesWithoutADriverDoNothing) {
    test::Env env;
    // Each out-parameter starts at a distinct sentinel so that any write by a dispatched call
    // would show in the checks below.
    for (int32_t type : {0, 3, 4, 98}) {
        SCOPED_TRACE(type);
        CTRLCOM.INTERFACE_TYPE = type;
        float angl[4] = {1, 2, 3, 4};
        int32_t ierr = 7, istat = 5, shutter = 3;
        std::string reply = "kept";
        READ_ALL_MOTOR_INTERFACE(angl, ierr, reply);
        WAIT_MOTOR(1, istat);
        GET_SHUTTER_STATUS(shutter);
        DRIVE_MOTOR(1, 10.0f, 10.0f);
        STOP_ALL();
        EXPECT_EQ(angl[0], 1.0f);
        EXPECT_EQ(angl[3], 4.0f);
        EXPECT_EQ(ierr, 7);
        EXPECT_EQ(reply, "kept");
        EXPECT_EQ(istat, 5);
        EXPECT_EQ(shutter, 3);
        EXPECT_EQ(GET_STEPSPEED(1, 0.05f), 0.0f);
        EXPECT_EQ(family_driver(type), nullptr);
    }
    // No driver also means no console lines and no boxes, not merely untouched arguments.
    EXPECT_TRUE(env.win().console.empty());
    EXPECT_TRUE(env.win().boxes.empty());
}

TEST(Interface, VariantsGetTheArgumentsAndMissingOnesLeaveEverything) {
    test::Env env;
    // register_family returns the table it replaces, so nullptr here means type 97 was free.
    ASSERT_EQ(register_family(97, &TWO_VARIANTS), nullptr);
    CTRLCOM.INTERFACE_TYPE = 97;
    int32_t ierr = 9;
    float pos = 0.0f;
    std::string reply;
    READ_MOTOR_INTERFACE(3, ierr, pos, reply);
    EXPECT_EQ(ierr, 0);
    EXPECT_EQ(pos, 30.0f);
    EXPECT_EQ(reply, "answer");
    int32_t istat = 0;
    WAIT_MOTOR(4, istat);
    EXPECT_EQ(g_polled_motor, 4);
    EXPECT_EQ(istat, 1);
    // This family has no shutter read: the caller's value stands.
    int32_t shutter = 2;
    GET_SHUTTER_STATUS(shutter);
    EXPECT_EQ(shutter, 2);
    // Registering nullptr removes the family and hands back the old table; the registry is global,
    // so this leaves 97 empty for later tests.
    EXPECT_EQ(register_family(97, nullptr), &TWO_VARIANTS);
    EXPECT_EQ(family_driver(97), nullptr);
}

TEST(Interface, OnlyTypesThatNameNoControllerCanBeRegistered) {
    // A refused registration returns nullptr and leaves the table as it was; for type 0 that table
    // stays nullptr.
    for (int32_t type : {0, 1, 2, 6, 7}) {
        const DriverTable* before = family_driver(type);
        EXPECT_EQ(register_family(type, &TWO_VARIANTS), nullptr) << type;
        EXPECT_EQ(family_driver(type), before) << type;
    }
    EXPECT_STREQ(family_driver(1)->name, "SMC9000");
    EXPECT_STREQ(family_driver(2)->name, "STADI4");
    EXPECT_STREQ(family_driver(6)->name, "P4");
    EXPECT_STREQ(family_driver(7)->name, "SMC9300");
    // reads_all_circles is true for STADI4 and P4 and false for SMC9300.
    EXPECT_TRUE(family_driver(2)->reads_all_circles);
    EXPECT_TRUE(family_driver(6)->reads_all_circles);
    EXPECT_FALSE(family_driver(7)->reads_all_circles);
}
