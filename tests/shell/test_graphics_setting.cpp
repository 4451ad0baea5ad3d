// The status panel's first filling at start: what the motors read shows, and
// what is not there is hidden.
#include <gtest/gtest.h>

#include "kit/Graphics.h"
#include "shell/Graphics_setting.h"
#include "shell/instrument_links.h"
#include "state/all.h"
#include "support/test_env.h"

using namespace kelvor;

namespace {

int field(int k) { return widget_id(1, k); }

struct DisplayInit : ::testing::Test {
    platform::FakeWindow& win() { return env.win(); }
    test::Env env;
};

}  // namespace

TEST_F(DisplayInit, ReadsTheMotorsAndHidesAbsentOnes) {
    RUNCOM.RUN_MODE = 1;
    CREATE_REAL_MASTER();
    instrument_links.RDALLMTR = [](RealsRef<4> a) {
        for (int i = 1; i <= 4; ++i) a(i) = 10.0f * static_cast<float>(i);
    };
    instrument_links.RDMTR = [](int32_t m) { return static_cast<float>(m) + 0.5f; };
    MOTCOM.IMOTOR(7) = 1;
    DISPLAY_INIT();
    EXPECT_EQ(win().field_texts[field(40)], "Waiting at:");
    EXPECT_FLOAT_EQ(win().field_values[field(44)], 40.0f);
    EXPECT_FLOAT_EQ(win().field_values[field(46)], 5.5f);
    EXPECT_FLOAT_EQ(win().field_values[field(47)], 6.5f);
    EXPECT_FLOAT_EQ(win().field_values[field(66)], 7.5f);
    EXPECT_EQ(win().field_status.count(field(66)), 0u);
    EXPECT_EQ(win().field_status[field(67)], platform::STATUS_HIDDEN);
    EXPECT_EQ(win().field_status[field(68)], platform::STATUS_HIDDEN);

    // A failed read leaves the panel as it was.
    instrument_links.RDALLMTR = [](RealsRef<4>) { FLOWCOM.IFATAL = 1; };
    win().field_texts[field(40)] = "WAITING";
    DISPLAY_INIT();
    EXPECT_EQ(win().field_texts[field(40)], "WAITING");
}
