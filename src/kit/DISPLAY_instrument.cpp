// Displays of the instrument set-up: the sample environment and the device
// table, motor limits, fixed motors and the logging switches.
#include <cmath>
#include <string>

#include "kit/DISPLAY.h"
#include "kit/FILES.h"
#include "kit/fortran_format.h"
#include "kit/text_util.h"
#include "state/device.h"
#include "state/LOGCOM.h"
#include "state/motor_control.h"
#include "state/newdif.h"

namespace kelvor {

namespace {

void out(const Line& l) { WRITE_OUT(l.str()); }
void blank() { WRITE_OUT_CR(1); }

// A motor counts as present only when IMOTOR is exactly 1; the limit and fixed-motor listings skip
// the others.
bool present(int m) { return MOTCOM.IMOTOR(m) == 1; }

// A restricted circle whose limits span a whole turn still turns freely.
bool non_circular(int m) { return MOTCOM.LIMITS(m, 2) - MOTCOM.LIMITS(m, 1) > 359.9f; }

// A span above 359.9 degrees prints as Non-circular without numbers; e.g. limits -90 and 270 span
// 360, while -90 and 90 print as a restricted range.
void restriction_line(int m, const char* circle) {
    const std::string c(circle);
    if (non_circular(m))
        WRITE_OUT("  " + c + " Non-circular");
    else
        out(Line("  " + c + " Restricted, Range: ").f(MOTCOM.LIMITS(m, 1), 6, 1).a(" to ").f(MOTCOM.LIMITS(m, 2), 6, 1));
}

// The switch state as "OFF" or "ON "; a value other than 1 counts as off.
const char* state_text(int32_t v) { return v == 1 ? "ON " : "OFF"; }

}  // namespace

void DISPLAY_DEVICE() {
    const DEVCOM_t& D = DEVCOM;
    const int dev = D.DEVICE_NO;
    blank();
    // 0 means no device; a number from 1 to NDEVICES is named from DEVNAMES, padded to 10 columns.
    if (dev == 0)
        WRITE_OUT("  Current Device is NONE:");
    else if (dev >= 1 && dev <= NDEVICES)
        WRITE_OUT("Current Device is " + pad_right(DEVNAMES(dev), 10) + " with following constraints:");
    else  // only an edited experiment file holds such a number: the table has no name for it
        WRITE_OUT("Current Device is UNKNOWN (number " + std::to_string(dev) + ") with following constraints:");
    // Only FIXED_PHI_MODE 1 selects fixed-phi; any other value prints bisecting.
    if (D.FIXED_PHI_MODE == 1)
        out(Line("  Fixed Phi Mode, Psi(max) =").f(D.PSI_MAX, 5, 1));
    else
        WRITE_OUT("  Bisecting Mode");
    DISPLAY_CIRCULARITY();
    // Device 6 alone shows the gasket and z-axis restrictions.
    if (dev == 6) {
        out(Line("  Angle restriction in gasket plane is ").f(D.GASKET_RESTRICTION, 4, 1).a(" degrees"));
        out(Line("  Angle restriction towards z-axis is ").f(D.ZAXIS_RESTRICTION, 4, 1).a(" degrees"));
    }
    blank();
    // Devices 2 to 5 show the absolute omega limits and the chi pause; a pause of 0.1 s or less
    // counts as none, and the time prints as an integer.
    if (dev >= 2 && dev <= 5) {
        out(Line("  Absolute omega limits are: ").f(MOTCOM.LIMITS(2, 1), 6, 2).a(" and ").f(MOTCOM.LIMITS(2, 2), 6, 2));
        if (D.CHI_PAUSE_TIME > 0.1f)
            out(Line("  Drives will pause for ").i(int_part(D.CHI_PAUSE_TIME), 3).a(" secs after moves of more than ")
                    .f(D.CHI_PAUSE_ANGLE, 6, 1).a(" degs on chi"));
        else
            WRITE_OUT("  No pause after moves of chi");
    }
}

void DISPLAY_CIRCULARITY() {
    if (DEVCOM.CHI_RESTRICTED == 1) restriction_line(3, "Chi");
    // Runs whether or not chi is restricted: it warns when the magnitudes of the two chi limits
    // differ by more than 0.1, e.g. -90 and 100.
    if (std::fabs(std::fabs(MOTCOM.LIMITS(3, 1)) - std::fabs(MOTCOM.LIMITS(3, 2))) > 0.1f)
        WRITE_OUT("   Assymetric Chi Limits May Cause Problems in Zref");
    if (DEVCOM.PHI_RESTRICTED == 1) restriction_line(4, "Phi");
}

void DISPLAY_DEVICE_TYPES() {
    blank();
    WRITE_OUT("  AVAILABLE DEVICES:");
    WRITE_OUT("  DEVICE      NO.  CHIMIN  CHIMAX  PHIMIN  PHIMAX");
    blank();
    // Device 0 is not read from the table, so its row is written by hand with its limit columns
    // left blank.
    out(Line("  AIR").x(10).a("0").x(34).a("   BISECTING MODE"));
    for (int n = 1; n <= NDEVICES; ++n) {
        Line l("  ");
        l.a(pad_right(DEVNAMES(n), 10)).i(n, 4).x(2);
        // CHIPHI(1..4, n) fill the CHIMIN, CHIMAX, PHIMIN and PHIMAX columns of the heading, shown
        // without decimals.
        for (int k = 1; k <= 4; ++k) l.f(CHIPHI(k, n), 8, 0);
        // Any non-zero first device flag marks fixed-phi mode.
        l.a(DEVFLAGS(1, n) != 0 ? "   FIXED PHI MODE" : "   BISECTING MODE");
        out(l);
    }
    WRITE_OUT("          (Zero pairs indicate no limits)");
    blank();
}

void DISPLAY_LIMITS() {
    blank();
    WRITE_OUT(std::string(15, ' ') + "Current Limits" + std::string(5, ' ') + "Maximum Limits");
    for (int m = 1; m <= NMOTORS_MAX; ++m) {
        if (!present(m)) continue;
        // The label is built once and copied into whichever line the motor gets.
        const Line motor = Line(" Motor ").i(m, 2);
        // Chi and phi print no numbers in two cases: an unrestricted circle shows No limits, and a
        // restricted one spanning more than 359.9 degrees shows Non-circular.
        if (m == 3 || m == 4) {
            const int32_t flag = m == 3 ? DEVCOM.CHI_RESTRICTED : DEVCOM.PHI_RESTRICTED;
            if (flag == 0) {
                out(Line(motor.str()).a(":      No limits"));
                continue;
            }
            if (non_circular(m)) {
                out(Line(motor.str()).a(":     Non-circular"));
                continue;
            }
        }
        // Current limits first, then HARDLIMITS, each in 10 columns with 3 decimals.
        out(Line(motor.str()).a(": ").f(MOTCOM.LIMITS(m, 1), 10, 3).f(MOTCOM.LIMITS(m, 2), 10, 3)
                .f(MOTCOM.HARDLIMITS(m, 1), 10, 3).f(MOTCOM.HARDLIMITS(m, 2), 10, 3));
    }
    blank();
}

void DISPLAY_FIX() {
    int nfixed = 0;
    // The first pass only counts, so whether the "No Motors are fixed" line is written is settled
    // before any motor line.
    for (int m = 1; m <= NMOTORS_MAX; ++m)
        if (present(m) && POSCOM.FIXMOTOR(m)) ++nfixed;
    blank();
    if (nfixed == 0) WRITE_OUT(" No Motors are fixed");
    for (int m = 1; m <= NMOTORS_MAX; ++m)
        if (present(m) && POSCOM.FIXMOTOR(m)) out(Line(" Motor ").i(m, 2).a(" is fixed by software"));
    blank();
}

void DISPLAY_LOG() {
    const LOGCOM_t& L = LOGCOM;
    const std::string five(5, ' ');
    blank();
    // state_text pads ON to three characters, so both states fill the same width.
    WRITE_OUT(five + "LOGGING OF FINAL OMEGA PROFILES TO FILE IS NOW  " + state_text(L.LOG_OMSCANS));
    WRITE_OUT(five + "COPYING OF ALL SCAN PROFILES FROM PROF TO PKPROF.DAT IS NOW  " + state_text(L.LOG_PKPROF));
    WRITE_OUT(five + "COMM ECHO TO SCREEN IS NOW  " + state_text(L.LOG_COMM));
    WRITE_OUT(five + "EXTRA ZREF OUTPUT TO SCREEN IS NOW  " + state_text(L.LOG_ZREF));
    blank();
}

}  // namespace kelvor
