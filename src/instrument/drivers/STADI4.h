// STADI4 interface driver (INTERFACE_TYPE 2).
#pragma once

#include <cstdint>

#include "orientation/real_views.h"

namespace kelvor {

// Motor model of one profile MOTOR line.  The interface drives at fixed
// speeds, so the rate parameters of the line are not used.
void CHECK_MOTOR_2(int IMOT, RealsCref<10> MOTOR_PARM, int32_t& IERR);

}  // namespace kelvor
