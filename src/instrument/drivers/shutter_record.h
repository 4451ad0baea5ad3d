// The program's record of the shutter, which a driver's stop writes once it
// has closed the shutter, and which direct communication with the controller
// makes unknown.
#pragma once

#include <cstdint>

#include "state/SHUTCOM.h"

namespace kelvor {

// SHUTCOM.SHUTTER_STATE when the program does not know the shutter's state
// (after direct communication with the controller): neither open nor
// closed, so the next opening or closing is sent.
inline constexpr int32_t SHUTTER_UNKNOWN = -1;

// The only writer of SHUTCOM.SHUTTER_STATE.
inline void SET_SHUTTER_STATUS(int32_t ISTATE) { SHUTCOM.SHUTTER_STATE = ISTATE; }

// The shutter may have been moved behind the program's back (DCOM): the
// record no longer claims a state.
inline void invalidate_shutter_record() { SET_SHUTTER_STATUS(SHUTTER_UNKNOWN); }

}  // namespace kelvor
