// MOT, FIX and GOTO: one motor to a target, a motor fixed or freed, the four
// circles to a typed setting.  Each acts once when typed with its values and
// otherwise asks for one line after the other until a blank line or its
// ending value.
#include <cmath>

#include "commands/Commands.h"
#include "commands/Commands_input.h"
#include "instrument/Drive.h"
#include "orientation/steps_and_limits.h"
#include "kit/DISPLAY.h"
#include "kit/FILES.h"
#include "kit/Graphics.h"
#include "kit/list_input.h"
#include "state/flowcontrol.h"
#include "state/kelvor.h"
#include "state/motor_control.h"
#include "state/newdif.h"
#include "state/pending.h"

namespace kelvor {

using commands::blank_line_toggles;
using commands::prompt_while_pending;

namespace {

// One line of MOT.  False when the command ends without its prompt (an
// error during the drive).
bool mot_line() {
    auto& F = FLOWCOM;
    int32_t m = 0;
    float target = 0.0f;
    const ListReadResult r = list_read(F.STRINGIN, {&m, &target});
    if (!r.ok() || r.taken < 2) return true;
    if (m < 1 || m > NMOTORS_MAX) return true;
    if (MOTCOM.IMOTOR(m) != 1) {
        F.PENDING_CMD = 0;
        return true;
    }
    // Mode 1: a setting against a device constraint is driven all the same.
    int32_t code = 0;
    DRIVE(m, target, 0, 1, code);
    if (fatal()) {
        F.PENDING_CMD = 0;
        return false;
    }
    if (code == 1) WRITE_OUT("Target angle OUT OF BOUNDS");
    return true;
}

void fix_line() {
    int32_t m = 0, state = 0;
    const ListReadResult r = list_read(FLOWCOM.STRINGIN, {&m, &state});
    if (!r.ok() || r.taken < 2) return;
    if (m > NMOTORS_MAX) return;
    if (m <= 0) {
        FLOWCOM.PENDING_CMD = 0;
        return;
    }
    if (MOTCOM.IMOTOR(m) == 0) return;
    POSCOM.FIXMOTOR(m) = state == 1;
}

// One line of GOTO.  False when the command ends without its prompt.
bool goto_line() {
    auto& F = FLOWCOM;
    auto& CANGL = ANGCOM.CANGL;
    CANGL.fill(0.0f);
    // An incomplete line leaves the values it held in CANGL for a later DRIV.
    const ListReadResult r = list_read(F.STRINGIN, {&CANGL(1), &CANGL(2), &CANGL(3), &CANGL(4)});
    if (!r.ok() || r.taken < 4) return true;
    if (std::fabs(CANGL(1)) + std::fabs(CANGL(2)) + std::fabs(CANGL(3)) + std::fabs(CANGL(4)) < 0.01f) {
        F.PENDING_CMD = 0;
        return true;
    }
    int32_t code = 0;
    SOFTLIMITS(CANGL, 0, code);
    if (code == 1) {
        WRITE_OUT("Target angles OUT OF BOUNDS");
        return true;
    }
    if (code == 3) {
        WRITE_OUT("Target angles in bounds but a motor is fixed");
        return true;
    }
    DRIVEP(0, code);
    if (fatal()) {
        F.PENDING_CMD = 0;
        return false;
    }
    return true;
}

}  // namespace

void MOTORU() {
    if (!blank_line_toggles(pending::MOT) && !mot_line()) return;
    prompt_while_pending(pending::MOT, "MOT: Enter imot,angle>");
}

void RUN_FIX() {
    if (!blank_line_toggles(pending::FIX)) fix_line();
    prompt_while_pending(pending::FIX, "FIX: Enter motor and fix state>");
    DISPLAY_FIX();
}

void GOTO_ANGLES() {
    if (!blank_line_toggles(pending::GOTO) && !goto_line()) return;
    prompt_while_pending(pending::GOTO, "GOTO: Enter angles>");
}

}  // namespace kelvor
