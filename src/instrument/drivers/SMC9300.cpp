#include "instrument/drivers/SMC9300.h"

#include "instrument/drivers/SMC_common.h"

namespace kelvor {

void CHECK_MOTOR_7(int IMOT, RealsCref<10> MOTOR_PARM, int32_t& /*IERR*/) { smc_check_motor(IMOT, MOTOR_PARM); }

}  // namespace kelvor
