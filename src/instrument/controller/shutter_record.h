// The program's record of the shutter, which a driver's stop writes once it
// has closed the shutter, and which direct communication with the controller
// makes unknown; and what the operator is to be told of a stop or a close
// that went to a controller that no longer answered.
#pragma once

#include <cstdint>

#include "state/SHUTCOM.h"
#include "state/STOPCOM.h"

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

// A close went out but nothing read the shutter back: the record claims no
// state, and the close is not tried again after the error (the controller
// that did not answer would not answer now).
inline void record_close_unconfirmed() {
    invalidate_shutter_record();
    STOPCOM.LAST_CLOSE = 3;
    STOPCOM.CLOSE_AFTER_ERROR = 3;
}

// A stop went out to a controller that did not answer: nothing says the
// motors have come to rest.
inline void record_stop_unconfirmed() { STOPCOM.STOP_UNCONFIRMED = 1; }

}  // namespace kelvor
