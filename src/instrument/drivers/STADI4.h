// STADI4 interface driver (INTERFACE_TYPE 2).
#pragma once

#include <cstdint>

#include "instrument/driver_table.h"
#include "orientation/real_views.h"

namespace kelvor {

// Motor model of one profile MOTOR line.  The interface drives at fixed
// speeds, so the rate parameters of the line are not used.
void CHECK_MOTOR_2(int IMOT, RealsCref<10> MOTOR_PARM, int32_t& IERR);

// The variants of the generic operations this driver has so far.
extern const DriverTable STADI4_DRIVER;

}  // namespace kelvor
