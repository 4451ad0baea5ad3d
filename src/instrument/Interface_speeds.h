// Motor speeds as the controller families report them.
#pragma once

#include <cstdint>

namespace kelvor {

// Stepping speed of motor IMOT (1..10) in degrees (or mm) per minute, by the
// rule of the controller family in CTRLCOM.INTERFACE_TYPE.  STEP is handed on
// to the family; none of them uses it.  A family without a driver gives 0.
float GET_STEPSPEED(int32_t IMOT, float STEP);

// The families' own rules; SPEED_OUT receives the speed.
void GET_STEPSPEED_1(int32_t IMOT, float STEP, float& SPEED_OUT);  // SMC9000
void GET_STEPSPEED_2(int32_t IMOT, float STEP, float& SPEED_OUT);  // STADI4
void GET_STEPSPEED_6(int32_t IMOT, float STEP, float& SPEED_OUT);  // P4
void GET_STEPSPEED_7(int32_t IMOT, float STEP, float& SPEED_OUT);  // SMC9300

}  // namespace kelvor
