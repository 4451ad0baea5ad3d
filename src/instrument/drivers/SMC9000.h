// SMC9000 controller driver (INTERFACE_TYPE 1).
#pragma once

#include <cstdint>

#include "instrument/controller/driver_table.h"
#include "state/real_views.h"

namespace kelvor {

// Motor model of one profile MOTOR line and the motor's controller axis.
void CHECK_MOTOR_1(int IMOT, RealsCref<10> MOTOR_PARM, int32_t& IERR);

// The SMC9000's variants of the generic operations.
extern const DriverTable SMC9000_DRIVER;

}  // namespace kelvor
