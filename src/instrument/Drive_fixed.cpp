#include "instrument/Drive_fixed.h"

#include <cmath>

#include "instrument/Drive.h"
#include "orientation/steps_and_limits.h"
#include "instrument/Drive_positions.h"
#include "instrument/Interface.h"
#include "instrument/controller/serial_wait.h"
#include "kit/FILES.h"
#include "kit/fortran_format.h"
#include "state/STOPCOM.h"
#include "state/flowcontrol.h"
#include "state/kelvor.h"
#include "state/motor_control.h"
#include "state/newdif.h"

namespace kelvor {

namespace {

constexpr float PARK_TOLERANCE_STEPS = 2.0f;
constexpr const char* NOT_PARKED_TEXT =
    " The park position lies outside the present limits: the diffractometer was not parked";

bool unmotorised_slit(int m) { return (m == 5 || m == 6) && MOTCOM.SLITS_MOTORIZED == 0; }

// A motor whose position the controller cannot report (beyond the four
// circles of an interface that reads them together): the program's record
// is all there is.
bool unreadable_motor(int m) {
    const DriverTable* f = family_driver(CTRLCOM.INTERFACE_TYPE);
    return m > 4 && f && f->reads_all_circles;
}

bool offsets_changed() {
    for (int m = 1; m <= NMOTORS_MAX; ++m)
        if (STOPCOM.PARKED_OFFSETS[m - 1] != PARKCOM.OFFSETS(m)) return true;
    return false;
}

// Position P of motor M (a program angle under the present offsets) as the
// program would have read it under the offsets of the last park.
float under_parked_offsets(int m, float p) {
    float v = p + PARKCOM.OFFSETS(m) - STOPCOM.PARKED_OFFSETS[m - 1];
    if (m == 2 && MOTCOM.OMEGA_RELATIVE == 1) v -= (PARKCOM.OFFSETS(1) - STOPCOM.PARKED_OFFSETS[0]) / 2.0f;
    return v;
}

}  // namespace

void ZERO() {
    ANGCOM.CANGL.fill(0.0f);
    int32_t ierr = 0;
    DRIVEP(0, ierr);
}

namespace {

// The park proper; STOPCOM.NOT_PARKED counts the motors it left standing.
void park_motors() {
    STOPCOM.NOT_PARKED = 0;
    Arr1<float, 4>& CANGL = ANGCOM.CANGL;
    for (int i = 1; i <= 4; ++i) CANGL(i) = PARKCOM.PARK_POS(i);
    int32_t ierr = 0;
    SOFTLIMITS(CANGL, 0, ierr);
    if (ierr == 1) {
        WARNING(NOT_PARKED_TEXT, Wrap::words);
        STOPCOM.NOT_PARKED = 4;
        return;
    }
    DRIVEP(0, ierr);
    if (fatal()) return;
    // A chi or phi that cannot be folded into its limits, or a circle fixed
    // by the operator (DRIVEP says so itself): the circles stay where they are.
    if (ierr == 1) WARNING(NOT_PARKED_TEXT, Wrap::words);
    if (ierr == 1 || ierr == 3) STOPCOM.NOT_PARKED = 4;
    for (int m = 5; m <= NMOTORS_MAX; ++m) {
        if (MOTCOM.IMOTOR(m) != 1 || unmotorised_slit(m)) continue;
        DRIVE(m, PARKCOM.PARK_POS(m), 0, 0, ierr);
        if (fatal()) return;
        // A motor the interface cannot drive is taken to stand parked, as at
        // the park check of the start.
        if (unreadable_motor(m)) continue;
        if (ierr != 0 || POSCOM.FIXMOTOR(m)) {
            WARNING(Line(" Motor ").i(m, 1).a(" could not be parked").str());
            ++STOPCOM.NOT_PARKED;
        }
    }
}

}  // namespace

void PARK() {
    park_motors();
    // A park the operator halted has not failed: what its stop left is
    // judged on its own.
    if (!fatal())
        STOPCOM.LAST_PARK = STOPCOM.NOT_PARKED == 0 ? 1 : 2;
    else
        STOPCOM.LAST_PARK = halt_served() ? 0 : 2;
}

void DRIVE_VIEW(int32_t N) {
    Arr1<float, 4>& CANGL = ANGCOM.CANGL;
    for (int i = 1; i <= 4; ++i) CANGL(i) = PARKCOM.VIEW_POS(i);
    int32_t K = N;
    if (N > 4) {
        CANGL(3) = PARKCOM.VIEW_POS(3) + 180.0f;
        K = N - 4;
    }
    CANGL(4) = N <= 4 ? 90.0f * static_cast<float>(K - 1) + PARKCOM.VIEW_POS(4)
                      : 90.0f * static_cast<float>(K - 1) + 90.0f - PARKCOM.VIEW_POS(4);
    int32_t ierr = 0;
    DRIVEP(0, ierr);
}

void CHECK_PARK() {
    WRITE_OUT_CR(2);
    WRITE_OUT(" Checking motor positions, please wait:");
    // Motors nobody can read (slits without motors, auxiliary motors an
    // interface does not report) are taken to stand where they were parked;
    // reading them would only give what the program last stored.
    for (int m = 5; m <= NMOTORS_MAX; ++m)
        if (unmotorised_slit(m) || (MOTCOM.IMOTOR(m) != 0 && unreadable_motor(m)))
            POSCOM.STORED_POS(m) = PARKCOM.PARK_POS(m);
    bool all_parked = true;
    // Every motor away from its park position stands where the park
    // position was under the offsets of the last park: the OFFSET line has
    // changed since, and the counters are sound.
    bool offsets_explain = STOPCOM.PARKED_OFFSETS_KNOWN == 1 && offsets_changed();
    for (int m = 1; m <= NMOTORS_MAX; ++m) {
        if (MOTCOM.IMOTOR(m) == 0 || unmotorised_slit(m) || unreadable_motor(m)) continue;
        const float p = RDMTR(m);
        if (fatal()) return;
        const std::string name(1, MNAMCOM.MNAME(m));
        if (std::fabs(p - PARKCOM.PARK_POS(m)) <= PARK_TOLERANCE_STEPS / MOTCOM.STPDG(m)) {
            WRITE_OUT(Line(std::string(15, ' ')).a("MOTOR ").i(m, 1).a(" Controller: ").a(name).a("     OK").str());
        } else {
            all_parked = false;
            if (std::fabs(under_parked_offsets(m, p) - PARKCOM.PARK_POS(m)) > PARK_TOLERANCE_STEPS / MOTCOM.STPDG(m))
                offsets_explain = false;
            MESSAGE(Line(" *****WARNING: MOTOR ")
                        .i(m, 1).a(" Controller: ").a(name).a(" at").f(p, 8, 3).a(" Park position is: ")
                        .f(PARKCOM.PARK_POS(m), 8, 3).str());
        }
    }
    if (all_parked) return;
    if (offsets_explain)
        ERRORLOG("     The OFFSET line has changed since the last park: use PARK to drive to the park position"
                 " (LDMT would undo the new offsets)");
    else
        ERRORLOG("     Check odometers. If necessary use LDMT to reinitialise motor positions");
}

}  // namespace kelvor
