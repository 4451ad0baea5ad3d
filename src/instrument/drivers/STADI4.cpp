#include "instrument/drivers/STADI4.h"

#include "instrument/Interface_speeds.h"
#include "instrument/drivers/motor_model.h"
#include "state/newdif.h"

namespace kelvor {

void CHECK_MOTOR_2(int IMOT, RealsCref<10> MOTOR_PARM, int32_t& /*IERR*/) {
    const float* p = MOTOR_PARM.data();
    MOTCOM.STPDG(IMOT) = p[0];
    MOTCOM.SPEED(IMOT, 1) = 900.0f;
    MOTCOM.SPEED(IMOT, 2) = 120.0f;
    MOTCOM.SPEED(IMOT, 3) = 9.0f;
    motor_model::store_limits(IMOT, p, {-50.0f, 90.0f, -80.0f, 80.0f, 40.0f});
}

const DriverTable STADI4_DRIVER{
    .name = "STADI4",
    .reads_all_circles = true,
    .CHECK_MOTOR = CHECK_MOTOR_2,
    .GET_STEPSPEED = GET_STEPSPEED_2,
};

}  // namespace kelvor
