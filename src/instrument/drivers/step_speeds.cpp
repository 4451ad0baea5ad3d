#include "instrument/drivers/step_speeds.h"

#include "state/newdif.h"

namespace kelvor {

// A fraction of the medium speed: the controller ramps from there.
void GET_STEPSPEED_1(int32_t IMOT, float /*STEP*/, float& SPEED_OUT) { SPEED_OUT = 0.2f * MOTCOM.SPEED(IMOT, 2); }

// The interface steps the circles at fixed rates of its own.
void GET_STEPSPEED_2(int32_t IMOT, float /*STEP*/, float& SPEED_OUT) {
    SPEED_OUT = MOTCOM.SPEED(IMOT, 3) / 1.25f;
    if (IMOT <= 3) SPEED_OUT = 7.2f;
    if (IMOT == 4) SPEED_OUT = 3.5f;
}

void GET_STEPSPEED_6(int32_t IMOT, float /*STEP*/, float& SPEED_OUT) { SPEED_OUT = MOTCOM.SPEED(IMOT, 3); }

void GET_STEPSPEED_7(int32_t IMOT, float /*STEP*/, float& SPEED_OUT) { SPEED_OUT = 0.4f * MOTCOM.SPEED(IMOT, 3); }

}  // namespace kelvor
