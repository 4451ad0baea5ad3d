// Wall clock for dates, times and stamps; a monotonic clock for delays and
// intervals, so that setting the system clock never cuts a delay short.
#pragma once

#include <cstdint>
#include <functional>

namespace kelvor::platform {

struct WallTime {
    int year = 2000;     // four digits
    int month = 1;       // 1..12
    int day = 1;         // 1..31
    int hour = 0, minute = 0, second = 0, millisecond = 0;
};

WallTime wall_now();
int64_t monotonic_ms();
void sleep_ms(int64_t ms);

// A front end whose window must go on painting while the program sleeps
// registers PUMP: a sleep on the system's clock calls it every few
// milliseconds.  It must serve no event of the program's own (a sleep serves
// none).  An empty function removes it.
void set_sleep_pump(std::function<void()> pump);

// Tests replace the clocks; an empty function restores the system's.
void set_wall_clock(std::function<WallTime()> f);
void set_monotonic_clock(std::function<int64_t()> f, std::function<void(int64_t)> sleeper = {});

}  // namespace kelvor::platform
