// The program's record of the shutter, which a driver's stop writes once it
// has closed the shutter.
#pragma once

#include <cstdint>

#include "state/SHUTCOM.h"

namespace kelvor {

// The only writer of SHUTCOM.SHUTTER_STATE.
inline void SET_SHUTTER_STATUS(int32_t ISTATE) { SHUTCOM.SHUTTER_STATE = ISTATE; }

}  // namespace kelvor
