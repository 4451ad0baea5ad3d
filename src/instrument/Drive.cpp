#include "instrument/Drive.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "orientation/steps_and_limits.h"
#include "instrument/Drive_positions.h"
#include "instrument/Drive_shutter.h"
#include "instrument/Drive_verify.h"
#include "instrument/Drive_wait.h"
#include "instrument/Interface.h"
#include "orientation/UBCALCS.h"
#include "instrument/controller/setting_display.h"
#include "kit/FILES.h"
#include "kit/Graphics.h"
#include "kit/clock.h"
#include "kit/fortran_format.h"
#include "state/DRIVECOM.h"
#include "state/device.h"
#include "state/flowcontrol.h"
#include "state/kelvor.h"
#include "state/motor_control.h"
#include "state/newdif.h"

namespace kelvor {

namespace {

constexpr int SLIT_ATTEMPTS = 5;
constexpr float HALF_TURN = 180.001f;
// Redefinitions of chi or phi one unwinding may take before it gives up
// (each one can take several turns at once).
constexpr int WRAP_TRIES = 8;

bool all_circle_family() {
    const DriverTable* f = family_driver(CTRLCOM.INTERFACE_TYPE);
    return f && f->reads_all_circles;
}

// In fixed-phi mode a phi within 1.5 steps of 0 or of a half turn is exactly
// 0 or +180.
void snap_fixed_phi(float& phi) {
    if (DEVCOM.FIXED_PHI_MODE != 1) return;
    const float tol = 1.5f / MOTCOM.STPDG(4);
    if (std::fabs(phi) < tol) phi = 0.0f;
    if (std::fabs(phi + 180.0f) < tol) phi = 180.0f;
    if (std::fabs(phi - 180.0f) < tol) phi = 180.0f;
}

// Chi or phi of a setting about to be driven: unwound by whole turns when
// the circle turns freely, folded into its limits when restricted.  False
// when the drive is to stop (IERR 1 from the fold, or a fatal error).
bool settle_free_circle(int m, float& angle, int32_t& IERR) {
    const bool restricted = (m == 3 ? DEVCOM.CHI_RESTRICTED : DEVCOM.PHI_RESTRICTED) != 0;
    if (!restricted) {
        WRAP(m, angle);
        return !fatal();
    }
    float folded = angle;
    PUT_INTO_RANGE(folded, m, IERR);
    if (IERR == 1) return false;
    angle = folded;
    return true;
}

// The shutter closes before 2theta ends near the direct beam or crosses it.
bool shutter_safe_for(float tth_now, float tth_target) {
    if (std::fabs(tth_target) < 1.0f) {
        OFBEAM();
        if (fatal()) return false;
    }
    if (tth_now * tth_target < 0.0f) {
        OFBEAM();
        if (fatal()) return false;
    }
    return true;
}

// One drive pass of DRIVEP towards CANGL from CURPOS.  False when the drive
// ends here (nothing to move, or a fatal error); `moved` says which.
bool drivep_pass(Arr1<float, 4>& CURPOS, Arr1<int32_t, 4>& IDRIVE, bool& moved) {
    Arr1<float, 4>& CANGL = ANGCOM.CANGL;
    moved = false;
    RDALLMTR(CURPOS);
    if (fatal()) return false;
    CHECK_LIMITS();
    if (fatal()) return false;
    snap_fixed_phi(CANGL(4));
    DISPLAY_ACTION(10, CANGL);
    const bool relative = MOTCOM.OMEGA_RELATIVE == 1;
    if (relative) {
        CANGL(2) += CANGL(1) / 2.0f;
        CURPOS(2) += CURPOS(1) / 2.0f;
    }
    int n = 0, last = 0;
    for (int i = 1; i <= 4; ++i) {
        DRIVECOM.DIST(i) = std::fabs(CURPOS(i) - CANGL(i));
        IDRIVE(i) = DRIVECOM.DIST(i) > 1.0f / MOTCOM.STPDG(i) ? 1 : 0;
        if (IDRIVE(i) == 1) {
            ++n;
            last = i;
        }
    }
    if (n == 0) {
        if (relative) {
            CANGL(2) -= CANGL(1) / 2.0f;
            CURPOS(2) -= CURPOS(1) / 2.0f;
        }
        DISPLAY_ACTION(0, CURPOS);   // where the circles stand, as read
        return false;
    }
    if (!shutter_safe_for(CURPOS(1), CANGL(1))) return false;
    if (n == 1) {
        POSCOM.IFLAG(last) = 0;
        if (last == 1) POSCOM.IFLAG(2) = 0;
        CANGL(last) = R_ANGLE(CANGL(last), last);
        DRIVE_MOTOR(last, CANGL(last) + PARKCOM.OFFSETS(last), DRIVECOM.DIST(last));
    } else {
        for (int i = 1; i <= 4; ++i) {
            POSCOM.IFLAG(i) = 0;
            CANGL(i) = R_ANGLE(CANGL(i), i);
            DRIVECOM.ABS_XP(i) = CANGL(i) + PARKCOM.OFFSETS(i);
        }
        DRIVE_MOTOR_ALL();
    }
    if (relative) CANGL(2) -= CANGL(1) / 2.0f;
    if (fatal()) return false;
    for (int i = 1; i <= 4; ++i) {
        WTMTR(i);
        if (fatal()) return false;
    }
    moved = true;
    return true;
}

const MissTexts DRIVEP_TEXTS{"DRIVEP", " not reached in DRIVEP,  Targets were:", "  Attempting to read again",
                             " not reached in DRIVEP, Targets were:"};
const MissTexts DRIVE_TEXTS{"DRIVE", " not reached in DRIVE Targets were:", " Attempting to read again",
                            " not reached in DRIVE Targets were:"};

void chi_pause(float travel) {
    if (DEVCOM.CHI_PAUSE_TIME > 0.01f && travel > DEVCOM.CHI_PAUSE_ANGLE)
        DELAY(static_cast<int32_t>(DEVCOM.CHI_PAUSE_TIME * 1000.0f));
}

// DRIVEP and DRIVE up to their end; the public routines see to the panel
// when they end on an error.
void drivep_verified(int32_t IPRINT, int32_t& IERR) {
    Arr1<float, 4>& CANGL = ANGCOM.CANGL;
    IERR = 0;
    SOFTLIMITS(CANGL, 0, IERR);
    if (IERR == 1) {
        if (IPRINT == 1)
            WRITE_OUT(Line(" *****Angles out of bounds: ")
                          .f(CANGL(1), 9, 3).f(CANGL(2), 9, 3).f(CANGL(3), 9, 3).f(CANGL(4), 9, 3).str());
        return;
    }
    if (IERR == 3) {
        WRITE_OUT(" *****At least one of the circles is set Fixed. No drive executed");
        return;
    }
    for (int i = 1; i <= 4; ++i) CANGL(i) = R_ANGLE(CANGL(i), i);
    if (!settle_free_circle(3, CANGL(3), IERR)) return;
    if (!settle_free_circle(4, CANGL(4), IERR)) return;

    Arr1<float, 4> CURPOS;
    Arr1<int32_t, 4> IDRIVE;
    ArrivalCheck check(DRIVEP_TEXTS);
    for (;;) {
        bool moved = false;
        if (!drivep_pass(CURPOS, IDRIVE, moved)) return;
        const Arrival a = check.verify(CANGL, CURPOS);
        if (a == Arrival::fatal) return;
        if (a == Arrival::arrived) {
            if (IDRIVE(3) == 1) chi_pause(DRIVECOM.DIST(3));
            return;
        }
    }
}

void drive_verified(int32_t IMOT, float ANGLE, int32_t MODE, int32_t& IERR) {
    if (IMOT < 1 || IMOT > NMOTORS_MAX || MOTCOM.IMOTOR(IMOT) != 1) return;
    IERR = 0;
    Arr1<float, 4> CURLOC;
    RDALLMTR(CURLOC);
    if (fatal()) return;
    CHECK_LIMITS();
    if (fatal()) return;
    if (POSCOM.FIXMOTOR(IMOT)) {
        WRITE_OUT(Line(" *****Request to move motor ").i(IMOT, 1).a(" but is fixed").str());
        WRITE_OUT(Line(" Motor ").i(IMOT, 1).a(" was not moved").str());
        return;
    }
    if (IMOT >= 5) {
        // Slits without motors are set by hand: the value is taken as it is.
        if ((IMOT == 5 || IMOT == 6) && MOTCOM.SLITS_MOTORIZED == 0) {
            LDMTR(IMOT, ANGLE);
            return;
        }
        if (all_circle_family()) {
            WRITE_OUT(Line(" *****Motor ").i(IMOT, 1).a(" cannot be driven through this interface").str());
            IERR = 1;
            return;
        }
        SLIT_DRIVE(IMOT, ANGLE, IERR);
        return;
    }

    const float T = R_ANGLE(ANGLE, IMOT);
    const float D = std::fabs(T - CURLOC(IMOT));
    if (D < 1.0f / MOTCOM.STPDG(IMOT)) return;
    Arr1<float, 4> XPALL;
    for (int i = 1; i <= 4; ++i) XPALL(i) = R_ANGLE(CURLOC(i), i);
    XPALL(IMOT) = T;
    SOFTLIMITS(XPALL, 0, IERR);
    if (IERR == 1) return;
    if (MODE == 2 && IERR == 2) return;
    if (MODE == 2 && IERR == 3) {
        // A fixed circle must not hide a device constraint.
        Arr1<float, 4> copy = XPALL;
        int32_t code = 0;
        softlimits_ignoring_fixed(copy, 0, code);
        if (code == 2) {
            IERR = 2;
            return;
        }
    }
    if (IMOT == 3 || IMOT == 4) {
        WRAP(IMOT, XPALL(IMOT));
        if (fatal()) return;
    }
    DISPLAY_ACTION(10, XPALL);
    if (IMOT == 1 && !shutter_safe_for(CURLOC(1), T)) return;

    const bool relative = MOTCOM.OMEGA_RELATIVE == 1;
    ArrivalCheck check(DRIVE_TEXTS);
    for (;;) {
        POSCOM.IFLAG(IMOT) = 0;
        if (IMOT == 1) POSCOM.IFLAG(2) = 0;
        if (relative) XPALL(2) = R_ANGLE(XPALL(2) + XPALL(1) / 2.0f, 2);
        snap_fixed_phi(XPALL(4));
        if (IMOT == 1) {
            // Theta/2theta: omega follows by half the travel.
            for (int i = 1; i <= 4; ++i) DRIVECOM.ABS_XP(i) = XPALL(i) + PARKCOM.OFFSETS(i);
            DRIVECOM.DIST(1) = D;
            DRIVECOM.DIST(2) = D / 2.0f;
            DRIVECOM.DIST(3) = 0.0f;
            DRIVECOM.DIST(4) = 0.0f;
            DRIVE_MOTOR_ALL();
        } else {
            DRIVE_MOTOR(IMOT, XPALL(IMOT) + PARKCOM.OFFSETS(IMOT), D);
        }
        if (relative) XPALL(2) -= XPALL(1) / 2.0f;
        if (fatal()) return;
        WTMTR(IMOT);
        if (fatal()) return;
        if (IMOT == 1) {
            WTMTR(2);
            if (fatal()) return;
        }
        const Arrival a = check.verify(XPALL, CURLOC);
        if (a == Arrival::fatal) return;
        if (a == Arrival::arrived) {
            if (IMOT == 3) chi_pause(D);
            return;
        }
    }
}

}  // namespace

void DRIVEP(int32_t IPRINT, int32_t& IERR) {
    drivep_verified(IPRINT, IERR);
    if (fatal()) show_drive_ended_by_error();
}

void DRIVE(int32_t IMOT, float ANGLE, int32_t /*ISPARE*/, int32_t MODE, int32_t& IERR) {
    drive_verified(IMOT, ANGLE, MODE, IERR);
    if (fatal()) show_drive_ended_by_error();
}

void drive_two_theta_alone(float TTH, int32_t& IERR) {
    RDALLMTR(ANGCOM.CANGL);
    if (fatal()) return;
    if (MOTCOM.OMEGA_RELATIVE == 1) ANGCOM.CANGL(2) += (ANGCOM.CANGL(1) - TTH) / 2.0f;
    ANGCOM.CANGL(1) = TTH;
    DRIVEP(0, IERR);
}

void SLIT_DRIVE(int32_t IMOT, float TARGET, int32_t& IERR) {
    IERR = 0;
    // Limits of the auxiliary motors hold for the value itself (no offset).
    if (!std::isfinite(TARGET) || TARGET > MOTCOM.LIMITS(IMOT, 2) || TARGET < MOTCOM.LIMITS(IMOT, 1)) {
        IERR = 1;
        return;
    }
    const float spu = MOTCOM.STPDG(IMOT);
    const long long NT = std::llround(TARGET * spu);
    float C = RDMTR(IMOT);
    if (fatal()) return;
    if (std::llround(C * spu) == NT) return;
    const float D = std::fabs(TARGET - C);
    for (int attempt = 1; attempt <= SLIT_ATTEMPTS; ++attempt) {
        // Each attempt reads the controller again, never the cache.
        POSCOM.IFLAG(IMOT) = 0;
        DRIVE_MOTOR(IMOT, TARGET + PARKCOM.OFFSETS(IMOT), D);
        if (fatal()) return;
        WTMTR(IMOT);
        if (fatal()) return;
        C = RDMTR(IMOT);
        if (fatal()) return;
        if (std::llround(C * spu) == NT) {
            if (IMOT == 5 || IMOT == 6) {
                Arr1<float, 2> slits;
                slits(1) = IMOT == 5 ? C : RDMTR(5);
                slits(2) = IMOT == 6 ? C : RDMTR(6);
                if (!fatal()) DISPLAY_SLITS(slits);
            } else if (IMOT == 7) {
                DISPLAY_DD(C);
            } else if (IMOT == 8) {
                DISPLAY_SAMPLEZ(C);
            }
            return;
        }
        WARNING(Line("     Motor target not reached for motor ")
                    .i(IMOT, 1).a(". Target = ").f(TARGET, 8, 3).a(" actual = ").f(C, 8, 3).str());
    }
    ERRORLOG(" ****** 5 consecutive failures to reach target in slit_drive");
    IERR = 1;
}

void WRAP(int32_t IMOT, float TARGET) {
    if (IMOT == 3 && DEVCOM.CHI_RESTRICTED == 1) return;
    if (IMOT == 4 && DEVCOM.PHI_RESTRICTED == 1) return;
    if ((IMOT != 3 && IMOT != 4) || !std::isfinite(TARGET)) return;
    for (int tries = 0;; ++tries) {
        float C = RDMTR(IMOT);
        if (fatal()) return;
        const float Dd = TARGET - C;
        if (std::fabs(Dd) <= HALF_TURN) return;
        if (tries == WRAP_TRIES) {
            // The controller does not take the new position: driving on would
            // take the long way round.
            ERRORLOG(Line(" *****Motor ").i(IMOT, 1).a(" could not be unwound by whole turns").str());
            return;
        }
        // Whole turns towards the target, as many as leave at most half a
        // turn to go (one, unless the target is several turns away).
        const double turns = std::max(1.0, std::floor((std::fabs(Dd) - HALF_TURN) / 360.0) + 1.0);
        C = static_cast<float>(C + 360.0 * turns * SGN(Dd));
        LDMTR(IMOT, C);
        if (fatal()) return;
    }
}

}  // namespace kelvor
