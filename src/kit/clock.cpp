#include "kit/clock.h"

#include <cstdio>

#include "platform/clock.h"
#include "state/reset.h"

namespace kelvor {

namespace {
int64_t g_itimer_start_s = 0;   // whole seconds on the monotonic clock
[[maybe_unused]] const bool itimer_registered = register_reset([] { g_itimer_start_s = 0; });
}

void GET_TIME(int32_t& itime) {
    const platform::WallTime t = platform::wall_now();
    itime = ((t.hour * 60 + t.minute) * 60 + t.second) * 100 + t.millisecond / 10;
}

// Whole centiseconds, as the operator asked for them; below 10 ms nothing is
// waited.  The wait runs on the monotonic clock, so a change of the system
// clock (or midnight) neither ends it early nor stretches it.
void DELAY(int32_t milliseconds) {
    if (milliseconds <= 0) return;
    const int64_t pause_ms = static_cast<int64_t>(milliseconds / 10) * 10;
    if (pause_ms == 0) return;
    const int64_t start = platform::monotonic_ms();
    for (;;) {
        const int64_t left = pause_ms - (platform::monotonic_ms() - start);
        if (left <= 0) return;
        platform::sleep_ms(left);
    }
}

int32_t ITIMER(int32_t mode, int32_t limit_minutes) {
    const int64_t now_s = platform::monotonic_ms() / 1000;
    if (mode == 0) {
        g_itimer_start_s = now_s;
        return 0;
    }
    const double elapsed = static_cast<double>(now_s - g_itimer_start_s);
    return elapsed > static_cast<double>(limit_minutes) * 60.0 ? 1 : 0;
}

namespace {

std::string date_of(const platform::WallTime& t) {
    static const char* const months[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                         "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    const int m = (t.month >= 1 && t.month <= 12) ? t.month : 1;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d-%s-%02d", t.day % 100, months[m - 1], t.year % 100);
    return buf;
}

std::string time_of(const platform::WallTime& t) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.hour % 100, t.minute % 100, t.second % 100);
    return buf;
}

}  // namespace

std::string date_text() { return date_of(platform::wall_now()); }
std::string time_text() { return time_of(platform::wall_now()); }

DateTimeTexts date_time_texts() {
    const platform::WallTime t = platform::wall_now();
    return {date_of(t), time_of(t)};
}

}  // namespace kelvor
