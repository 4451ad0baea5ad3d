// Common state for the orientation tests: a fresh environment with the fake
// window, all rotation senses +1, and motor limits so wide that the limit
// test passes every setting, also in fixed-phi mode (the angle routines call it last).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "state/all.h"
#include "support/test_env.h"

namespace kelvor::test {

class OrientationTest : public ::testing::Test {
protected:
    OrientationTest() {
        ANGCOM.PARITY.fill(1.0f);
        WAVECOM.WAVEL1 = 1.0f;
        for (int m = 1; m <= 4; ++m) {
            MOTCOM.LIMITS(m, 1) = -1000.0f;
            MOTCOM.LIMITS(m, 2) = 1000.0f;
        }
        MOTCOM.OMEGA_BEAMANG = -1000.0f;
        DEVCOM.PSI_MAX = 180.0f;  // fixed-phi mode: any beam direction allowed
    }

    void set_ub(const float (&rows)[3][3]) {
        for (int i = 1; i <= 3; ++i)
            for (int j = 1; j <= 3; ++j) UBCOM.UB(i, j) = rows[i - 1][j - 1];
    }

    std::vector<std::string> console() { return env.win().console_texts(); }

    Env env;
};

}  // namespace kelvor::test
