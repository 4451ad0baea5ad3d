#include "instrument/drivers/P4.h"

#include "instrument/Interface_speeds.h"
#include "instrument/drivers/motor_model.h"
#include "state/newdif.h"

namespace kelvor {

namespace {
// The interface accepts rates from 100 to 600 only.
float rate_in_range(float r) { return (r > 600.0f || r < 100.0f) ? 600.0f : r; }
}  // namespace

void CHECK_MOTOR_6(int IMOT, RealsCref<10> MOTOR_PARM, int32_t& /*IERR*/) {
    const float* p = MOTOR_PARM.data();
    for (int k = 1; k <= 4; ++k) MOTCOM.RATES(IMOT, k) = p[k];
    MOTCOM.RATES(IMOT, 1) = rate_in_range(MOTCOM.RATES(IMOT, 1));
    MOTCOM.RATES(IMOT, 3) = rate_in_range(MOTCOM.RATES(IMOT, 3));
    MOTCOM.STPDG(IMOT) = p[0];
    const float speed = motor_model::speed_of_rate(MOTCOM.RATES(IMOT, 1), MOTCOM.STPDG(IMOT));
    for (int k = 1; k <= 3; ++k) MOTCOM.SPEED(IMOT, k) = speed;
    motor_model::store_limits(IMOT, p, {-106.0f, 116.0f, -40.0f, 40.0f, 35.0f});
}

const DriverTable P4_DRIVER{
    .name = "P4",
    .reads_all_circles = true,
    .CHECK_MOTOR = CHECK_MOTOR_6,
    .GET_STEPSPEED = GET_STEPSPEED_6,
};

}  // namespace kelvor
