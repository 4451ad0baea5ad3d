/*
 * Polls the window's events between steps of a long calculation. The first look saves the window's
 * timer and shows the halt icon. Each look restores that timer, and destruction restores the timer
 * and sets the icon by run mode.
 */
#include "orientation/halt_watch.h"

#include "state/RUNCOM.h"

namespace kelvor {

halt_watch::halt_watch() : next_(std::chrono::steady_clock::now() + std::chrono::milliseconds(LOOK_EVERY_MS)) {}

halt_watch::~halt_watch() {
    // Nothing was changed unless a look happened, so there is nothing to restore.
    if (!looked_) return;
    platform::Window& w = platform::window();
    w.set_timer(outer_.interval_ms, outer_.callback);
    w.set_halt_status(RUNCOM.RUN_MODE == 1 ? platform::STATUS_ACTIVE : platform::STATUS_INACTIVE);
}

bool halt_watch::look() {
    if (halted()) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now < next_) return false;
    platform::Window& w = platform::window();
    if (!looked_) {
        looked_ = true;
        outer_ = w.timer();
        w.set_halt_status(platform::STATUS_ACTIVE);
    }
    // A zero-interval timer posts CB_LOOK at once, so the loop ends after the events queued before
    // it are read; codes other than the halt are passed over here.
    w.set_timer(0, CB_LOOK);
    for (;;) {
        const int code = w.wait_event();
        if (code == CB_LOOK) break;
        if (code == platform::CB_HALT) {
            halt_.store(true, std::memory_order_relaxed);
            break;
        }
    }
    w.set_timer(outer_.interval_ms, outer_.callback);
    next_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(LOOK_EVERY_MS);
    return halted();
}

}  // namespace kelvor
