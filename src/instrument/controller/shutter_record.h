// The program's record of the shutter, which a driver's stop writes once it
// has closed the shutter, and which direct communication with the controller
// makes unknown; whether a close that went out has been confirmed; and what
// the operator is to be told of a stop or a close that went to a controller
// that no longer answered.
#pragma once

#include <cstdint>

#include "instrument/controller/Comm_line.h"
#include "kit/Graphics.h"
#include "state/SHUTCOM.h"
#include "state/STOPCOM.h"

namespace kelvor {

// SHUTCOM.SHUTTER_STATE when the program does not know the shutter's state
// (after direct communication with the controller): neither open nor
// closed, so the next opening or closing is sent.
inline constexpr int32_t SHUTTER_UNKNOWN = -1;

// The shutter field's state for a shutter nothing has confirmed (DISPLAY_SHUTTER).
inline constexpr int32_t SHUTTER_SHOWN_UNKNOWN = 4;

// The only writer of SHUTCOM.SHUTTER_STATE.  A record that no longer says
// closed has no close left to confirm.
inline void SET_SHUTTER_STATUS(int32_t ISTATE) {
    SHUTCOM.SHUTTER_STATE = ISTATE;
    if (ISTATE != 0) STOPCOM.CLOSE_AWAITS_ANSWER = 0;
}

// A close went out that nothing confirms at once (a stop's, or one to a
// shutter that cannot be read back): it is confirmed by a read-back, or by
// any line the controller sends after it (close_answered).  An older close
// still waiting keeps its place.
inline void await_answer_to_close() {
    if (STOPCOM.CLOSE_AWAITS_ANSWER == 1) return;
    STOPCOM.CLOSE_AWAITS_ANSWER = 1;
    STOPCOM.REPLIES_BEFORE_CLOSE = serial_replies_received();
}
inline bool close_answered() { return serial_replies_received() > STOPCOM.REPLIES_BEFORE_CLOSE; }

// A driver's stop has sent the close: the record says closed, and unless it
// said so already, the close waits for its confirmation.
inline void record_stop_close() {
    if (SHUTCOM.SHUTTER_STATE != 0) await_answer_to_close();
    SET_SHUTTER_STATUS(0);
}

// The shutter may have been moved behind the program's back (DCOM), or an
// open went out that nothing has confirmed yet: the record no longer claims
// a state.
inline void invalidate_shutter_record() { SET_SHUTTER_STATUS(SHUTTER_UNKNOWN); }

// A close went out but nothing confirmed it: the record claims no state, the
// shutter field says so, and the close is not tried again after the error
// (the controller that did not answer would not answer now).
inline void record_close_unconfirmed() {
    invalidate_shutter_record();
    STOPCOM.LAST_CLOSE = 3;
    STOPCOM.CLOSE_AFTER_ERROR = 3;
    DISPLAY_SHUTTER(SHUTTER_SHOWN_UNKNOWN);
}

// What came back to the close a driver's stop sent, on a controller whose
// shutter cannot be read back and that answers the close itself.
enum class StopCloseReply {
    confirmed,   // the controller's answer to the close
    other,       // a line that is no answer to the close
    nothing,     // no line at all (silence, or the line hung up)
};

// Only the controller's answer to the close makes the shutter closed.  A
// shutter recorded closed stays so whatever came; one that may be open is
// unknown: after another line the close is sent again after the error, after
// none it is sent but not confirmed.
inline void record_stop_close_reply(StopCloseReply reply) {
    if (reply == StopCloseReply::confirmed) {
        SET_SHUTTER_STATUS(0);
        STOPCOM.CLOSE_AWAITS_ANSWER = 0;
        STOPCOM.LAST_CLOSE = 1;
        return;
    }
    if (SHUTCOM.SHUTTER_STATE == 0) return;
    if (reply == StopCloseReply::nothing) {
        record_close_unconfirmed();
        return;
    }
    invalidate_shutter_record();
    DISPLAY_SHUTTER(SHUTTER_SHOWN_UNKNOWN);
}

// A stop went out to a controller that did not answer: nothing says the
// motors have come to rest until the controller sends a line again.
inline void record_stop_unconfirmed() {
    STOPCOM.STOP_UNCONFIRMED = 1;
    STOPCOM.STOP_AWAITS_ANSWER = 1;
    STOPCOM.REPLIES_BEFORE_STOP = serial_replies_received();
}
// The last stop that went unanswered still has no line of the controller
// after it.
inline bool stop_still_unanswered() {
    return STOPCOM.STOP_AWAITS_ANSWER == 1 && serial_replies_received() <= STOPCOM.REPLIES_BEFORE_STOP;
}

}  // namespace kelvor
