#include "instrument/drivers/SMC9300.h"

#include "instrument/Interface_speeds.h"
#include "instrument/drivers/SMC_common.h"

namespace kelvor {

void CHECK_MOTOR_7(int IMOT, RealsCref<10> MOTOR_PARM, int32_t& /*IERR*/) { smc_check_motor(IMOT, MOTOR_PARM); }

const DriverTable SMC9300_DRIVER{
    .name = "SMC9300",
    .CHECK_MOTOR = CHECK_MOTOR_7,
    .GET_STEPSPEED = GET_STEPSPEED_7,
};

}  // namespace kelvor
