// P4 interface driver (INTERFACE_TYPE 6).
#pragma once

#include <cstdint>

#include "instrument/driver_table.h"
#include "orientation/real_views.h"

namespace kelvor {

// Motor model of one profile MOTOR line (values 1 to 8 are used).
void CHECK_MOTOR_6(int IMOT, RealsCref<10> MOTOR_PARM, int32_t& IERR);

// The variants of the generic operations this driver has so far.
extern const DriverTable P4_DRIVER;

}  // namespace kelvor
