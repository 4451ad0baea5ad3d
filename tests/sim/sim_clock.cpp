#include "sim/sim_clock.h"

namespace kelvor::sim {

SimClock::SimClock(platform::WallTime start) : start_(start) {
    platform::set_monotonic_clock([this] { return now_ms(); }, [this](int64_t ms) { advance(ms); });
    platform::set_wall_clock([this] { return wall_now(); });
}

SimClock::~SimClock() {
    platform::set_monotonic_clock({});
    platform::set_wall_clock({});
}

void SimClock::advance(int64_t ms) {
    if (ms > 0) now_ms_ += ms;
}

platform::WallTime SimClock::default_start() {
    platform::WallTime t;
    t.year = 2026;
    t.month = 12;
    t.day = 13;
    t.hour = 9;
    t.minute = 55;
    t.second = 12;
    t.millisecond = 340;
    return t;
}

// The start plus the time passed, carried into seconds, minutes, hours and
// days (a test never runs for a month of simulated time).
platform::WallTime SimClock::wall_now() const {
    platform::WallTime t = start_;
    int64_t ms = ((static_cast<int64_t>(t.hour) * 60 + t.minute) * 60 + t.second) * 1000 + t.millisecond + now_ms();
    constexpr int64_t DAY = 24LL * 3600 * 1000;
    t.day += static_cast<int>(ms / DAY);
    ms %= DAY;
    t.millisecond = static_cast<int>(ms % 1000);
    ms /= 1000;
    t.second = static_cast<int>(ms % 60);
    ms /= 60;
    t.minute = static_cast<int>(ms % 60);
    t.hour = static_cast<int>(ms / 60);
    return t;
}

}  // namespace kelvor::sim
