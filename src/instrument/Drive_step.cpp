#include "instrument/Drive_step.h"

#include <cmath>
#include <string>

#include "instrument/Drive.h"
#include "instrument/Drive_positions.h"
#include "instrument/Drive_shutter.h"
#include "instrument/Drive_wait.h"
#include "instrument/Interface.h"
#include "instrument/controller/serial_wait.h"
#include "platform/window.h"
#include "kit/FILES.h"
#include "kit/Graphics.h"
#include "kit/clock.h"
#include "kit/fortran_format.h"
#include "kit/list_input.h"
#include "kit/text_util.h"
#include "state/PHOTOCOM.h"
#include "state/device.h"
#include "state/flowcontrol.h"
#include "state/kelvor.h"
#include "state/motor_control.h"
#include "state/newdif.h"
#include "state/pending.h"
#include "state/reset.h"

namespace kelvor {

namespace {

constexpr int DWELL_TICK_MS = 1000;
// Slack for ranges that are whole multiples of their step in 4-byte reals.
constexpr float WHOLE_STEPS = 1.0e-4f;

// The date and the time in hours and minutes, as the reports show them.
std::string stamp() {
    const DateTimeTexts t = date_time_texts();
    return pad_right(t.date, 9) + ":" + t.time.substr(0, 5);
}

Line with_angles(const char* text, const Arr1<float, 4>& a) {
    Line l(text);
    for (int k = 1; k <= 4; ++k) l.f(a(k), 8, 3);
    return l;
}

// Holds until more than MINUTES whole minutes have passed, polling the clock
// once a second; false when the operator halted (everything stopped and the
// halt reported).
bool dwell(int32_t minutes) {
    static bool halting = false;
    [[maybe_unused]] static const bool registered = register_reset([] { halting = false; });
    platform::Window& w = platform::window();
    w.set_timer(DWELL_TICK_MS, CB_POLL);
    for (;;) {
        const int code = w.wait_event();
        if (code == CB_POLL) {
            if (ITIMER(1, minutes) == 1) break;
        } else if (code == platform::CB_HALT && !halting) {
            halting = true;
            const std::string halted = halt_report_text();
            STPALL();
            w.set_timer(IDLE_INTERVAL_MS, 0);
            ERRORLOG(halted);
            halting = false;
            return false;
        }
    }
    w.set_timer(IDLE_INTERVAL_MS, 0);
    return true;
}

}  // namespace

void STEPSCAN(int32_t IMOT, float START, float END, float STEP, float TIME) {
    if (STEP == 0.0f || (END - START) * STEP < 0.0f) {
        WRITE_OUT(" *****Step size of 0 or of the wrong sign. STEP procedure aborted");
        return;
    }
    Arr1<float, 4> a;
    RDALLMTR(a);
    if (fatal()) return;
    const int32_t minutes = int_part(TIME);
    WRITE_OUT(with_angles("  Initial positions before start of scan: ", a).str());
    WRITE_OUT_CR(2);
    // Positions counted from the start, so that the end is reached.
    const int32_t last = int_part(std::fabs(END - START) / std::fabs(STEP) + WHOLE_STEPS);
    for (int32_t i = 0; i <= last; ++i) {
        const float p = START + static_cast<float>(i) * STEP;
        int32_t ierr = 0;
        DRIVE(IMOT, p, 0, 0, ierr);
        if (fatal()) return;
        if (ierr == 1) {
            WRITE_OUT_CR(1);
            WRITE_OUT(" *****Requested motor positions out of bounds. STEP procedure aborted");
            WRITE_OUT_CR(2);
            return;
        }
        ITIMER(0, 0);
        const std::string at = stamp();
        RDALLMTR(a);
        if (fatal()) return;
        WRITE_OUT(with_angles("   Arrived at angles ", a).a(" at  ").a(at).str());
        if (!dwell(minutes)) return;
    }
    WRITE_OUT("   STEP COMPLETED at  " + stamp());
    WRITE_OUT_CR(1);
}

void RUN_PHOTO(int32_t MINUTES) {
    // The turning points, one motor step inside the range, in the program's
    // angles (the limits are the controller's).
    const float one = MOTCOM.STPDG(4) > 0.0f ? 1.0f / MOTCOM.STPDG(4) : 0.0f;
    float low = -180.0f + one, high = 180.0f - one;
    if (DEVCOM.PHI_RESTRICTED == 1) {
        low = MOTCOM.LIMITS(4, 1) - PARKCOM.OFFSETS(4) + one;
        high = MOTCOM.LIMITS(4, 2) - PARKCOM.OFFSETS(4) - one;
    }
    int32_t ierr = 0;
    DRIVE(4, low, 0, 0, ierr);
    if (fatal()) return;
    // Refused, or phi is fixed: the swing would never move (another circle
    // fixed is reported by the drive, which moves phi all the same).
    if (ierr == 1 || POSCOM.FIXMOTOR(4)) {
        WRITE_OUT(Line(" *****Phi cannot be driven to").f(low, 10, 4).a(". Photo scan aborted").str());
        return;
    }
    ITIMER(0, 0);
    WRITE_OUT_CR(2);
    WRITE_OUT("   Started photo scan at  " + stamp());
    PHOTOCOM.PHOTO_MODE = 1;
    ONBEAM();
    PHOTOCOM.PHOTO_MODE = 0;
    if (fatal()) return;

    // Each half swing stops at 0, so that it covers the whole range even
    // where the drive would take the shorter way round.
    auto to = [&ierr](float phi) {
        DRIVE(4, phi, 0, 0, ierr);
        return !fatal();
    };
    for (;;) {
        if (!to(0.0f) || !to(high)) return;
        if (ITIMER(1, MINUTES) == 1) break;
        if (!to(0.0f) || !to(low)) return;
        if (ITIMER(1, MINUTES) == 1) break;
    }
    OFBEAM();
    if (fatal()) return;
    for (int k = 1; k <= 4; ++k) ANGCOM.CANGL(k) = PARKCOM.PHOTO_POS(k);
    DRIVEP(0, ierr);
    WRITE_OUT("   Completed photo scan at  " + stamp());
    WRITE_OUT_CR(1);
}

void SEARCH_REFERENCE() {
    auto& F = FLOWCOM;
    if (F.PENDING_CMD != pending::FREF) {
        WRITE_OUT_CR(2);
        SET_PROMPT("If diffractometer is at safe position, enter \"Y\":");
        F.PENDING_CMD = pending::FREF;
        return;
    }
    std::string word;
    const ListReadResult r = list_read(F.STRINGIN, {&word});
    if (r.ok() && r.taken == 0) {
        WRITE_OUT(" Searching for reference positions aborted");
    } else if (r.ok() && !word.empty() && is_yes(word[0])) {
        WRITE_OUT(" Searching for reference positions, please wait:");
        int32_t status = 1;
        SEARCH_REFERENCE_MARKS(status);
        if (!fatal()) READ_INTERFACE();
        WRITE_OUT(status == 0 ? " Found reference positions" : " DID NOT find reference positions");
    }
    F.PENDING_CMD = 0;
    SET_PROMPT_KELVOR();
}

}  // namespace kelvor
