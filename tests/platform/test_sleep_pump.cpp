// A sleep keeps the front end's window painting through its pump, unless a
// test's clock stands in for the system's.
#include <gtest/gtest.h>

#include "platform/clock.h"

using namespace kelvor::platform;

TEST(SleepPump, CalledThroughoutASleepOnTheSystemClock) {
    int pumped = 0;
    set_sleep_pump([&] { ++pumped; });
    const int64_t t0 = monotonic_ms();
    sleep_ms(60);
    EXPECT_GE(monotonic_ms() - t0, 60);
    // Once at the start and once more when the sleep ends, however late a
    // busy machine wakes the thread between pumps.
    EXPECT_GE(pumped, 2);

    // A simulated clock takes the sleep over: nothing to paint meanwhile.
    int64_t now = 0;
    set_monotonic_clock([&] { return now; }, [&](int64_t ms) { now += ms; });
    pumped = 0;
    sleep_ms(5000);
    EXPECT_EQ(now, 5000);
    EXPECT_EQ(pumped, 0);
    set_monotonic_clock({});
    set_sleep_pump({});
}
