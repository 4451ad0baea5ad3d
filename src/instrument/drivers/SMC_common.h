// What the SMC9000 and SMC9300 drivers share.
#pragma once

#include <cstdint>

#include "orientation/real_views.h"

namespace kelvor {

// Motor model of one profile MOTOR line, the same for both controllers: the
// motor table, and the controller axis (the digit MNAME(IMOT)) recorded in
// JMOTOR.  An axis name that is not a digit 1 to 9, or an axis already
// taken, is reported through ERRORLOG.
void smc_check_motor(int IMOT, RealsCref<10> MOTOR_PARM);

}  // namespace kelvor
