#include "instrument/drivers/SMC9000.h"

#include "instrument/Interface_speeds.h"
#include "instrument/drivers/SMC_common.h"

namespace kelvor {

void CHECK_MOTOR_1(int IMOT, RealsCref<10> MOTOR_PARM, int32_t& /*IERR*/) { smc_check_motor(IMOT, MOTOR_PARM); }

const DriverTable SMC9000_DRIVER{
    .name = "SMC9000",
    .CHECK_MOTOR = CHECK_MOTOR_1,
    .GET_STEPSPEED = GET_STEPSPEED_1,
};

}  // namespace kelvor
