// The motor model: steps, folding by whole turns and software limits.  Pure
// routines on the motor table; nothing here talks to the controller, so the
// angle calculations can use them without reaching the drives.
#pragma once

#include <cstdint>

#include "state/real_views.h"

namespace kelvor {

// ANGLE rounded to a whole number of steps of motor IMOT (halves away from
// zero).  A motor without a positive step count returns ANGLE as it is.
float R_ANGLE(float ANGLE, int IMOT);

// The angle of NSTEPS steps of motor IMOT: whole degrees plus the remaining
// steps.  A motor without a positive step count gives 0.
float CNVSTEP(int IMOT, int32_t NSTEPS);

// Folds ANGLE (program angle) by whole turns so that ANGLE + OFFSETS(IMOT)
// lies within LIMITS(IMOT,1..2).  IERR 0 folded, 1 no image fits (ANGLE
// unchanged); a value at the low limit is moved up a turn first.
void PUT_INTO_RANGE(float& ANGLE, int IMOT, int32_t& IERR);

// Number of characters needed to print N.
int32_t JFORMAT(int32_t N);

// Reachability of a setting.  IMOT 0 runs every test on the four circles,
// 1 to 4 only the tests of that circle.  IERR: 0 reachable, 1 outside the
// limits or the beam window (also any angle that is not finite), 2 against a
// constraint of the sample environment, 3 a circle is fixed by the operator.
// Chi and phi may come back folded by whole turns when restricted.
void SOFTLIMITS(RealsRef<4> ANGL, int IMOT, int32_t& IERR);

// SOFTLIMITS without its last test: the code the setting would have if no
// circle were fixed (0, 1 or 2), so that a device constraint shows also
// while a circle is fixed.
void softlimits_ignoring_fixed(RealsRef<4> ANGL, int IMOT, int32_t& IERR);

}  // namespace kelvor
