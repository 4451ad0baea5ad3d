// DVLS, LDMT and INDX: the circles to a list entry's angles, a motor told
// its present position, the indices at a typed setting.  Each acts once when
// typed with its values and otherwise asks for one line after the other
// until a blank line or its ending value.
#include <cmath>

#include "commands/Commands.h"
#include "commands/Commands_input.h"
#include "instrument/Drive.h"
#include "orientation/steps_and_limits.h"
#include "instrument/Drive_positions.h"
#include "orientation/UBCALCS.h"
#include "orientation/Unitcell.h"
#include "kit/FILES.h"
#include "kit/Graphics.h"
#include "kit/fortran_format.h"
#include "kit/list_input.h"
#include "state/flowcontrol.h"
#include "state/kelvor.h"
#include "state/newdif.h"
#include "state/pending.h"

namespace kelvor {

using commands::blank_line_toggles;
using commands::prompt_while_pending;

namespace {

// Motors 1 to 6 (circles and slits) are always there to be loaded; the
// others only when the profile fits them.
constexpr int32_t ALWAYS_LOADABLE = 6;

void end_on_error() { FLOWCOM.PENDING_CMD = 0; }

void dvls_line() {
    int32_t n = 0;
    const ListReadResult r = list_read(FLOWCOM.STRINGIN, {&n});
    if (!r.ok() || r.taken < 1) return;
    if (n <= 0) {
        FLOWCOM.PENDING_CMD = 0;
        return;
    }
    const int32_t nrefln = LISTCOM.NREFLN;
    if (n > nrefln) {
        WRITE_OUT(Line("Error: only ").i(nrefln, 3).a(" peaks in list").str());
        return;
    }
    auto& CANGL = ANGCOM.CANGL;
    for (int i = 1; i <= 4; ++i) CANGL(i) = LISTCOM.ANGLST(i, n);
    int32_t result = 0;
    SOFTLIMITS(CANGL, 0, result);
    if (fatal()) return end_on_error();
    if (result == 1 || result == 2) {
        WRITE_OUT("  *** OUT OF BOUNDS ***");
        return;
    }
    if (result == 3) {
        WRITE_OUT("Target angles in bounds but a motor is fixed");
        return;
    }
    DRIVEP(0, result);
    if (fatal()) return end_on_error();
    if (result != 0) WRITE_OUT("***Error in Drive");
}

// Half of 2theta, which the controller adds to omega when omega is driven
// from the bisecting position.
float half_two_theta() { return RDMTR(1) / 2.0f; }

void ldmt_line() {
    auto& F = FLOWCOM;
    int32_t m = 0;
    float p = 0.0f;
    const ListReadResult r = list_read(F.STRINGIN, {&m, &p});
    if (!r.ok() || r.taken < 2) return;
    // A motor beyond the table is refused as one that is not fitted.
    if (m <= 0 || m > NMOTORS_MAX || (m > ALWAYS_LOADABLE && MOTCOM.IMOTOR(m) != 1)) {
        F.PENDING_CMD = 0;
        return;
    }
    const bool bisecting_omega = m == 2 && MOTCOM.OMEGA_RELATIVE != 0;
    if (bisecting_omega) {
        // Without 2theta the omega to load is unknown: nothing is loaded.
        p += half_two_theta();
        if (fatal()) return end_on_error();
    }
    LDMTR(m, p);
    if (fatal()) return end_on_error();
    float now = RDMTR(m);
    if (fatal()) return end_on_error();
    if (m == 2 && MOTCOM.OMEGA_RELATIVE == 1) {
        now += half_two_theta();
        if (fatal()) return end_on_error();
    }
    WRITE_OUT(Line(" Motor position is now: ").f(now, 8, 3).str());
}

void indx_line() {
    auto& F = FLOWCOM;
    Arr1<float, 4> setting;
    setting.fill(0.0f);
    const ListReadResult r = list_read(F.STRINGIN, {&setting(1), &setting(2), &setting(3), &setting(4)});
    if (!r.ok() || r.taken < 4) return;
    const float tth = std::fabs(setting(1));
    if (tth <= 0.001f || tth > 180.0f) {
        F.PENDING_CMD = 0;
        return;
    }
    // A matrix without an inverse gives no indices.
    if (!independent_columns(UBCOM.UB, SINGULAR_NORMALISED_DET)) {
        WRITE_OUT(" Invalid Orientation Matrix - Use COM");
        WRITE_OUT_CR(1);
        return;
    }
    Arr1<float, 3> h;
    HCALC(setting, h);
    WRITE_OUT(Line(" Indices: ").f(h(1), 8, 3).f(h(2), 8, 3).f(h(3), 8, 3).str());
    WRITE_OUT_CR(1);
}

}  // namespace

void DRIVE_LIST() {
    if (!blank_line_toggles(pending::DVLS)) dvls_line();
    prompt_while_pending(pending::DVLS, "DVLS: Enter list number>");
}

void MTINIT() {
    if (!blank_line_toggles(pending::LDMT)) ldmt_line();
    prompt_while_pending(pending::LDMT, "LDMT: Enter imot,angle>");
}

void GETIDX() {
    if (!blank_line_toggles(pending::INDX)) indx_line();
    prompt_while_pending(pending::INDX, "INDX: Enter angles>");
}

}  // namespace kelvor
