// What the drivers keep between exchanges (the SMC axis table, the P4 reply
// switch and status) is put back to its start with the rest of the program.
#include <gtest/gtest.h>

#include "instrument/drivers/JMOTOR.h"
#include "instrument/drivers/P4COM.h"
#include "state/reset.h"

namespace kelvor {
namespace {

TEST(DriverState, ResetProgramRestoresStartValues) {
    JMOTOR(2) = 4;
    P4COM.P4_REPLY = 1;
    P4COM.P4_STATUS = 32769;
    P4COM.P4_STATUS2 = 7;

    reset_program();

    for (int k = 1; k <= 10; ++k) EXPECT_EQ(JMOTOR(k), 0) << "axis " << k;
    EXPECT_EQ(P4COM.P4_REPLY, 0);
    EXPECT_EQ(P4COM.P4_STATUS, 0);
    EXPECT_EQ(P4COM.P4_STATUS2, 0);
}

}  // namespace
}  // namespace kelvor
