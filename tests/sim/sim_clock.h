// Simulated time for the tests: while installed, the program's clocks
// (DELAY, GET_TIME, ITIMER, the window's timer ticks) run on it, and a wait
// advances it at once instead of sleeping.  The instrument model reads the
// same clock, so motors move in simulated time.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/clock.h"

namespace kelvor::sim {

class SimClock {
public:
    // Starts at 0 ms; the wall clock shows START then and runs with it.
    explicit SimClock(platform::WallTime start = default_start());
    ~SimClock();   // the system's clocks again
    SimClock(const SimClock&) = delete;
    SimClock& operator=(const SimClock&) = delete;

    int64_t now_ms() const { return now_ms_.load(); }
    double seconds() const { return static_cast<double>(now_ms()) / 1000.0; }
    void advance(int64_t ms);

    // 13-DEC-26 09:55:12.340, the tests' usual wall time.
    static platform::WallTime default_start();

private:
    platform::WallTime wall_now() const;

    platform::WallTime start_;
    std::atomic<int64_t> now_ms_{0};
};

}  // namespace kelvor::sim
