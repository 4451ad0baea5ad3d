#include "instrument/Drive_wait.h"

#include "instrument/Drive_positions.h"
#include "instrument/Drive_shutter.h"
#include "instrument/Interface.h"
#include "platform/window.h"
#include "instrument/setting_display.h"
#include "kit/FILES.h"
#include "kit/Graphics.h"
#include "state/flowcontrol.h"
#include "state/newdif.h"
#include "state/reset.h"

namespace kelvor {

namespace {

// 1 while a halt is being handled: a second press of the halt icon during the
// stop (whose reads may wait again) is not handled again.
int32_t g_halting = 0;
// Waits in progress: a wait inside a wait (a poll that reads a position)
// leaves the timer ticking for the one around it.
int g_depth = 0;
[[maybe_unused]] const bool wait_registered = register_reset([] {
    g_halting = 0;
    g_depth = 0;
});

bool motor_at_rest(void* context) {
    // Preset: a family without a poll variant leaves the status as it is, and
    // a wait must never depend on an unset status.
    int32_t ISTAT = 0;
    WAIT_MOTOR(*static_cast<int32_t*>(context), ISTAT);
    return ISTAT == 0;
}

}  // namespace

void wait_in_event_loop(bool (*at_rest)(void* context), void* context) {
    platform::Window& w = platform::window();
    w.set_timer(POLL_INTERVAL_MS, CB_POLL);
    ++g_depth;
    for (;;) {
        const int code = w.wait_event();
        if (code == CB_POLL) {
            const bool rest = at_rest(context);
            if (FLOWCOM.IFATAL != 0 || rest) break;
        } else if (code == platform::CB_HALT && g_halting != 1) {
            g_halting = 1;
            STPALL();
            ERRORLOG("Diffractometer halted by user");
            g_halting = 0;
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

void WTMTR(int32_t IMOT) { wait_in_event_loop(motor_at_rest, &IMOT); }

void STPALL() {
    STOP_ALL();
    if (FLOWCOM.IFATAL != 0) return;
    Arr1<float, 4> setting;
    RDALLMTR(setting);
    if (FLOWCOM.IFATAL != 0) return;
    DISPLAY_ACTION(0, setting);
    Arr1<float, 2> slits;
    slits(1) = RDMTR(5);
    if (FLOWCOM.IFATAL != 0) return;
    slits(2) = RDMTR(6);
    if (FLOWCOM.IFATAL != 0) return;
    DISPLAY_SLITS(slits);
    const int32_t shutter = SHUTTER_STATUS();
    if (FLOWCOM.IFATAL != 0) return;
    if (shutter == 0) DISPLAY_SHUTTER(0);
    invalidate_position_cache();
}

}  // namespace kelvor
