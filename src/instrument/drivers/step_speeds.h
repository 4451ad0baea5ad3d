// Motor speeds as the controller families report them: each family's rule
// for GET_STEPSPEED (DriverTable).
#pragma once

#include <cstdint>

namespace kelvor {

// The families' own rules; SPEED_OUT receives the speed in degrees (or mm)
// per minute.  STEP is used by none.
void GET_STEPSPEED_1(int32_t IMOT, float STEP, float& SPEED_OUT);  // SMC9000
void GET_STEPSPEED_2(int32_t IMOT, float STEP, float& SPEED_OUT);  // STADI4
void GET_STEPSPEED_6(int32_t IMOT, float STEP, float& SPEED_OUT);  // P4
void GET_STEPSPEED_7(int32_t IMOT, float STEP, float& SPEED_OUT);  // SMC9300

}  // namespace kelvor
