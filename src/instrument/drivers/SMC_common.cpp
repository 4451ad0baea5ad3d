#include "instrument/drivers/SMC_common.h"

#include "instrument/drivers/motor_model.h"
#include "shell/FILES.h"
#include "state/JMOTOR.h"
#include "state/newdif.h"

namespace kelvor {

void smc_check_motor(int IMOT, RealsCref<10> MOTOR_PARM) {
    const float* p = MOTOR_PARM.data();
    for (int k = 1; k <= 4; ++k) MOTCOM.RATES(IMOT, k) = p[k];
    MOTCOM.STPDG(IMOT) = p[0];
    // Maximum, medium and minimum speed from run, medium-move and start rates.
    MOTCOM.SPEED(IMOT, 1) = motor_model::speed_of_rate(MOTCOM.RATES(IMOT, 1), MOTCOM.STPDG(IMOT));
    MOTCOM.SPEED(IMOT, 2) = motor_model::speed_of_rate(MOTCOM.RATES(IMOT, 3), MOTCOM.STPDG(IMOT));
    MOTCOM.SPEED(IMOT, 3) = motor_model::speed_of_rate(MOTCOM.RATES(IMOT, 4), MOTCOM.STPDG(IMOT));
    motor_model::store_limits(IMOT, p, {-50.0f, 90.0f, -90.0f, 90.0f, 40.0f});

    const char name = MNAMCOM.MNAME(IMOT);
    const int axis = (name >= '1' && name <= '9') ? name - '0' : 0;
    if (axis == 0 || JMOTOR(axis) != 0) {
        ERRORLOG("Error in motorname decoding");
        return;
    }
    JMOTOR(axis) = IMOT;
}

}  // namespace kelvor
