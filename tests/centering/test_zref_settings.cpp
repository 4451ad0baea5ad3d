#include <gtest/gtest.h>

#include "centering/Zref_Commands.h"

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
