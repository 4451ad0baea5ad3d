// Driving with verification: the four circles to the commanded setting
// (DRIVEP), one motor (DRIVE), an auxiliary motor (SLIT_DRIVE), and the
// unwinding of chi and phi by whole turns (WRAP).
//
// Targets are rounded to whole motor steps and tested against the software
// limits and the sample environment; the shutter is closed before 2theta
// crosses or comes near the direct beam; each wait serves the halt icon;
// arrival is checked against the positions read back: a miss is read again
// once, then driven again up to four times, and the next miss is an error.
#pragma once

#include <cstdint>

namespace kelvor {

// Drives 2theta, omega, chi, phi to ANGCOM.CANGL and writes the setting
// reached back into CANGL (rounded to steps, chi and phi folded or unwound,
// omega measured from the bisecting position).  IPRINT 1 reports a setting
// outside the limits.  IERR: the limit code, 0 reachable, 1 refused, 2
// against a device constraint but driven, 3 refused because a circle is
// fixed; where chi or phi is restricted, the fold's result (0, or 1 refused).
void DRIVEP(int32_t IPRINT, int32_t& IERR);

// Drives motor IMOT (1 to 10; 1 moves 2theta with omega following) to ANGLE,
// the program's angle or mm.  ISPARE is not read.  MODE 2 refuses a setting
// against a device constraint.  IERR: 0, the limit code, or 1 from an
// auxiliary motor; untouched when the motor is not present.
void DRIVE(int32_t IMOT, float ANGLE, int32_t ISPARE, int32_t MODE, int32_t& IERR);

// Drives 2theta alone to TTH: omega, measured from the bisecting position,
// goes the other way by half the travel, so that the omega motor, and the
// crystal with it, keeps its place.  One drive of the setting (DRIVEP), chi
// and phi where they stand.  IERR as DRIVEP gives it.
void drive_two_theta_alone(float TTH, int32_t& IERR);

// Auxiliary motor IMOT (5 to 10) to TARGET within its limits, up to five
// attempts.  IERR 1: outside the limits, or the target was not reached.
void SLIT_DRIVE(int32_t IMOT, float TARGET, int32_t& IERR);

// Redefines the present chi (IMOT 3) or phi (IMOT 4) by whole turns, without
// motion, until TARGET is at most half a turn away.  Nothing for a restricted
// circle or any other motor.
void WRAP(int32_t IMOT, float TARGET);

}  // namespace kelvor
