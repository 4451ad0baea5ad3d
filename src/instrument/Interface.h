// Generic instrument operations: the one seam between the program and the
// controller drivers.  Each operation hands its arguments unchanged to the
// variant of the controller family in CTRLCOM.INTERFACE_TYPE (1 SMC9000,
// 2 STADI4, 6 P4, 7 SMC9300); with any other family it does nothing.
#pragma once

#include <cstdint>

#include "orientation/real_views.h"

namespace kelvor {

// Stores one motor of the instrument profile in the motor table: steps per
// degree, rate parameters, limits (with the family's defaults), speeds, the
// omega beam angle and the chi/phi restriction flags.  MOTOR_PARM holds the
// ten values of the profile's MOTOR line.  The caller presets IERR to 0; no
// family writes it.
void CHECK_MOTOR(int IMOT, RealsCref<10> MOTOR_PARM, int32_t& IERR);

}  // namespace kelvor
