#include "instrument/controller/event_wait.h"

#include "instrument/controller/serial_wait.h"
#include "platform/window.h"
#include "state/flowcontrol.h"
#include "state/reset.h"

namespace kelvor {

namespace {

// Waits in progress: a wait inside a wait (a poll that reads a position)
// leaves the timer ticking for the one around it.
int g_depth = 0;
[[maybe_unused]] const bool wait_registered = register_reset([] { g_depth = 0; });

struct MotorPoll {
    const DriverTable* family;
    int32_t motor;
};

bool motor_at_rest(void* context) {
    const MotorPoll& p = *static_cast<const MotorPoll*>(context);
    // Preset: a family without a poll variant leaves the status as it is, and
    // a wait must never depend on an unset status.
    int32_t ISTAT = 0;
    if (p.family && p.family->WAIT_MOTOR) p.family->WAIT_MOTOR(p.motor, ISTAT);
    return ISTAT == 0;
}

}  // namespace

void wait_in_event_loop(bool (*at_rest)(void* context), void* context, bool first_poll_at_once) {
    platform::Window& w = platform::window();
    // A first tick due at once comes after the events already waiting (the
    // halt icon first), without a sleep before it.
    bool first = first_poll_at_once;
    w.set_timer(first ? 0 : POLL_INTERVAL_MS, CB_POLL);
    ++g_depth;
    for (;;) {
        const int code = w.wait_event();
        if (code == CB_POLL) {
            if (first) w.set_timer(POLL_INTERVAL_MS, CB_POLL);
            first = false;
            const bool rest = at_rest(context);
            if (FLOWCOM.IFATAL != 0 || rest) break;
        } else if (code == platform::CB_HALT && !halt_in_progress()) {
            // A second press during the stop (whose reads wait again, on the
            // port or here) is not handled again.
            report_serial_halt();
            break;
        }
        // Typed lines, a close request and a halt during the halt wait: ignored.
    }
    --g_depth;
    if (g_depth > 0)
        w.set_timer(POLL_INTERVAL_MS, CB_POLL);
    else
        w.set_timer(IDLE_INTERVAL_MS, 0);
}

void poll_again_in(int ms) {
    if (g_depth > 0) platform::window().set_timer(ms > POLL_INTERVAL_MS ? ms : POLL_INTERVAL_MS, CB_POLL);
}

void wait_for_motor(const DriverTable* family, int32_t IMOT) {
    MotorPoll poll{family, IMOT};
    // A family that holds its replies answers the poll only once its motors
    // have stopped (or reports rest at once): no tick is waited for first.
    wait_in_event_loop(motor_at_rest, &poll, family && family->holds_replies);
}

}  // namespace kelvor
