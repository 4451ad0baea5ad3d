// Time of day, delays on the monotonic clock, interval tests and date texts.
#include <gtest/gtest.h>

#include "platform/clock.h"
#include "kit/Graphics.h"
#include "kit/clock.h"
#include "kit/text_util.h"
#include "state/RUNCOM.h"
#include "state/flowcontrol.h"

using namespace kelvor;

namespace {

struct FakeClocks {
    int64_t mono = 1'000'000;
    std::vector<int64_t> sleeps;
    FakeClocks() {
        platform::set_monotonic_clock([this] { return mono; }, [this](int64_t ms) {
            sleeps.push_back(ms);
            mono += ms;
        });
    }
    ~FakeClocks() {
        platform::set_monotonic_clock({});
        platform::set_wall_clock({});
    }
    void set_wall(int y, int mo, int d, int h, int mi, int s, int ms) {
        platform::set_wall_clock([=] {
            platform::WallTime t;
            t.year = y; t.month = mo; t.day = d; t.hour = h; t.minute = mi; t.second = s; t.millisecond = ms;
            return t;
        });
    }
};

}  // namespace

TEST(Clock, GetTimeCountsCentisecondsSinceMidnight) {
    FakeClocks c;
    int32_t t = -1;
    c.set_wall(2026, 12, 13, 0, 0, 0, 9);
    GET_TIME(t);
    EXPECT_EQ(t, 0);
    c.set_wall(2026, 12, 13, 23, 59, 59, 999);
    GET_TIME(t);
    EXPECT_EQ(t, 8'639'999);
}

TEST(Clock, DelayWaitsWholeCentisecondsAndNothingBelowTen) {
    FakeClocks c;
    for (int ms : {0, -5, 1, 9}) {
        DELAY(ms);
        EXPECT_TRUE(c.sleeps.empty()) << ms;
    }
    const int64_t start = c.mono;
    DELAY(25);   // 2 centiseconds
    EXPECT_EQ(c.mono - start, 20);
}

TEST(Clock, DelayIsNotCutShortByTheWallClock) {
    // The wall clock passes midnight (or is set back) during the pause; the
    // pause is still the full 20 ms.
    FakeClocks c;
    c.set_wall(2026, 12, 13, 23, 59, 59, 990);
    const int64_t start = c.mono;
    DELAY(20);
    EXPECT_EQ(c.mono - start, 20);
}

TEST(Clock, ItimerComparesWholeSecondsWithTheLimit) {
    FakeClocks c;
    c.mono = 10 * 3600 * 1000 + 58 * 60 * 1000 + 30 * 1000;   // 10:58:30
    EXPECT_EQ(ITIMER(0, 0), 0);
    c.mono += 120 * 1000;   // 11:00:30, exactly 2 minutes
    EXPECT_EQ(ITIMER(1, 2), 0);
    c.mono += 1000;
    EXPECT_EQ(ITIMER(1, 2), 1);
    EXPECT_EQ(ITIMER(1, 3), 0);   // a test does not restart the interval
    c.mono += 150 * 1000;
    EXPECT_EQ(ITIMER(1, 4), 1);
}

TEST(Clock, ItimerAcrossMidnightCountsRealSeconds) {
    FakeClocks c;
    c.set_wall(2026, 12, 13, 23, 59, 0, 0);
    EXPECT_EQ(ITIMER(0, 0), 0);
    c.set_wall(2026, 12, 14, 0, 1, 30, 0);
    c.mono += 150 * 1000;
    EXPECT_EQ(ITIMER(1, 2), 1);   // 150 s > 120 s
    EXPECT_EQ(ITIMER(1, 3), 0);
}

TEST(Clock, DateAndTimeTexts) {
    FakeClocks c;
    c.set_wall(2026, 12, 13, 9, 5, 7, 0);
    EXPECT_EQ(date_text(), "13-DEC-26");
    EXPECT_EQ(time_text(), "09:05:07");
    c.set_wall(2031, 1, 2, 23, 59, 59, 999);
    EXPECT_EQ(date_text(), "02-JAN-31");
    EXPECT_EQ(time_text(), "23:59:59");
}

TEST(Clock, StampsReadTheClockOnceAcrossMidnight) {
    FakeClocks c;
    // The first reading is the last moment of the 13th, every later one the
    // first of the 14th: date and time must come from the same reading.
    int reads = 0;
    platform::set_wall_clock([&reads] {
        platform::WallTime t;
        t.year = 2026; t.month = 12;
        if (reads++ == 0) {
            t.day = 13; t.hour = 23; t.minute = 59; t.second = 59; t.millisecond = 999;
        } else {
            t.day = 14;
        }
        return t;
    });
    const DateTimeTexts now = date_time_texts();
    EXPECT_EQ(now.date + " " + now.time, "13-DEC-26 23:59:59");
    RUNCOM.RUN_MODE = 0;
    reads = 0;
    SET_PROMPT_KELVOR();
    EXPECT_EQ(trim_right(FLOWCOM.PROMPT), "13-DEC-26:23:59:DMKELVOR>");
}
