// A calculation that runs for long on the program's own data (no instrument)
// and that the operator may halt: between its steps, the program's thread
// looks at the window's events now and then, and the halt icon (Ctrl-C on
// the terminal) sets a flag that the calculation's helper threads look at.
#pragma once

#include <atomic>
#include <chrono>

#include "platform/window.h"

namespace kelvor {

// The timer tick of each look at the window's events: due at once, so that
// a look takes what is waiting (the halt first) and returns.
inline constexpr int CB_LOOK = 991;

class halt_watch {
public:
    // Looks come every LOOK_EVERY_MS at the most; none in the first.
    static constexpr int LOOK_EVERY_MS = 50;

    halt_watch();
    // The window's timer and halt icon as before, where it looked.
    ~halt_watch();
    halt_watch(const halt_watch&) = delete;
    halt_watch& operator=(const halt_watch&) = delete;

    // On the program's thread: where LOOK_EVERY_MS have passed since the
    // start or the last look, one look at the events waiting (the halt icon
    // clickable meanwhile whatever the run mode; typed lines wait for the
    // console, anything else waits for the end of the calculation); true
    // once the operator has halted.
    bool look();
    // The halt, for any thread.
    const std::atomic<bool>& flag() const { return halt_; }
    bool halted() const { return halt_.load(std::memory_order_relaxed); }

private:
    std::atomic<bool> halt_{false};
    bool looked_ = false;
    platform::TimerSetting outer_{};
    std::chrono::steady_clock::time_point next_;
};

}  // namespace kelvor
