// The program's record of the shutter, which a driver's stop writes once it
// has closed the shutter, and which direct communication with the controller
// makes unknown; whether a close or a stop that went out has been
// confirmed; and what a stop that went to a controller that no longer
// answered may have left running.
//
// A close or a stop is confirmed only by what the controller says after it:
// a line that answers a request sent after it (Comm_line.h), never the late
// reply of a request sent before.  On a shutter that is read back, only a
// read-back after the close that says closed confirms the close.
#pragma once

#include <cstdint>

#include "instrument/controller/Comm_line.h"
#include "instrument/controller/reply_ledger.h"
#include "kit/Graphics.h"
#include "state/SHUTCOM.h"
#include "state/STOPCOM.h"
#include "state/newdif.h"

namespace kelvor {

// SHUTCOM.SHUTTER_STATE when the program does not know the shutter's state
// (after direct communication with the controller): neither open nor
// closed, so the next opening or closing is sent.
inline constexpr int32_t SHUTTER_UNKNOWN = -1;

// The shutter field's state for a shutter nothing has confirmed (DISPLAY_SHUTTER).
inline constexpr int32_t SHUTTER_SHOWN_UNKNOWN = 4;

// What a stop that nothing answered may have left running
// (STOPCOM.STOP_UNCONFIRMED, STOPCOM.STOP_AWAITS_ANSWER).
inline constexpr int32_t STOP_LEFT_MOTORS = 1;   // a move: the motors may still be moving
inline constexpr int32_t STOP_LEFT_COUNT = 2;    // a count the interface holds its reply for
inline constexpr int32_t STOP_LEFT_UNREACHED = 3; // a move no stop reached: the line was lost while it went on

// The only writer of SHUTCOM.SHUTTER_STATE.  A record that no longer says
// closed has no close left to confirm.
inline void SET_SHUTTER_STATUS(int32_t ISTATE) {
    SHUTCOM.SHUTTER_STATE = ISTATE;
    if (ISTATE != 0) STOPCOM.CLOSE_AWAITS_ANSWER = 0;
}

// A close is about to go out that nothing confirms at once (a stop's, or
// one to a shutter that cannot be read back).  An older close still
// waiting keeps its place.
inline void await_answer_to_close() {
    if (STOPCOM.CLOSE_AWAITS_ANSWER == 1) return;
    STOPCOM.CLOSE_AWAITS_ANSWER = 1;
    STOPCOM.REQUESTS_BEFORE_CLOSE = serial_requests_sent();
}
// A shutter that cannot be read back: the controller answered a request
// sent after the close (the close's own acknowledgement, or the wait asked
// after it).  A shutter read back is confirmed by its read-back alone
// (note_shutter_read_back).
inline bool close_answered() {
    return MOTCOM.SHUTTER_READABLE == 0 &&
           (answered_since(STOPCOM.REQUESTS_BEFORE_CLOSE) || !family_on_the_line());
}
// The line read last is the late reply of a request sent before MARK,
// though a request went out after it.
inline bool last_line_is_older_than(int64_t mark) {
    return serial_requests_sent() > mark && !last_line_answers_since(mark);
}
// A close went out and nothing has confirmed it yet.
inline bool close_awaits_answer() { return STOPCOM.CLOSE_AWAITS_ANSWER == 1 && !close_answered(); }
// The shutter was read back as STATE (1 open, 0 closed) from the line read
// last.  A read-back that answers a request sent after the close waiting
// for its answer, and says closed, confirms it.
inline void note_shutter_read_back(int32_t state) {
    if (STOPCOM.CLOSE_AWAITS_ANSWER != 1 || state != 0) return;
    if (family_on_the_line() && !last_line_answers_since(STOPCOM.REQUESTS_BEFORE_CLOSE)) return;
    STOPCOM.CLOSE_AWAITS_ANSWER = 0;
    STOPCOM.LAST_CLOSE = 1;
}

// A driver's stop is about to send the close: the record says closed, and
// unless it said so already, the close waits for its confirmation.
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

// A move went out: until the controller confirms its end (its status at
// rest, or the reply it holds until the move has ended) the motors may be
// moving.  Only then can a stop that nothing answered have left them so.
inline void note_move_sent() {
    STOPCOM.MOVE_IN_DOUBT = 1;
    STOPCOM.STOPPED_SINCE_MOVE = 0;
    STOPCOM.REQUESTS_BEFORE_MOVE = serial_requests_sent();
}
inline void note_motion_ended() { STOPCOM.MOVE_IN_DOUBT = 0; }
inline bool motion_in_doubt() { return STOPCOM.MOVE_IN_DOUBT == 1; }
// A stop went out after the move in doubt (a halt's, or the one a wait that
// gave up sent).
inline void note_stop_sent() { STOPCOM.STOPPED_SINCE_MOVE = 1; }
// A move in doubt that no stop has followed yet.
inline bool motion_in_doubt_unstopped() { return motion_in_doubt() && STOPCOM.STOPPED_SINCE_MOVE == 0; }

// A stop went out (after MARK, a value of serial_requests_sent()) to a
// controller that did not answer: nothing says that what it stopped has
// ended (LEFT, one of STOP_LEFT_...) until a line answers a later request.
inline void record_stop_unconfirmed(int64_t mark, int32_t left = STOP_LEFT_MOTORS) {
    STOPCOM.STOP_UNCONFIRMED = left;
    STOPCOM.STOP_AWAITS_ANSWER = left;
    STOPCOM.REQUESTS_BEFORE_STOP = mark;
}
// What the last stop that went unanswered may have left running
// (STOP_LEFT_...), 0 when it has been answered since or none went so.
inline int32_t stop_still_unanswered() {
    return answered_since(STOPCOM.REQUESTS_BEFORE_STOP) ? 0 : STOPCOM.STOP_AWAITS_ANSWER;
}
// The line was lost while a move whose end nothing had confirmed went on:
// the controller drives on without the line, and nothing can confirm the
// end of the move until the port is opened again.
inline bool motion_lost_with_line() { return motion_in_doubt() && serial_line_lost(); }
// What may still be running (STOP_LEFT_...): a stop that went unanswered
// says what it may have left, a move that the lost line left in doubt that
// the motors may still be moving; 0 when neither.
inline int32_t left_running() {
    const int32_t stop = stop_still_unanswered();
    if (stop != STOP_LEFT_MOTORS && motion_lost_with_line()) return STOP_LEFT_UNREACHED;
    return stop;
}
// Motors may still be moving (what left_running() says).
inline bool motors_may_be_moving(int32_t left) { return left == STOP_LEFT_MOTORS || left == STOP_LEFT_UNREACHED; }
// Once a stop has gone out after MARK: unless a line has answered a request
// sent since, the stop is recorded unconfirmed (a line that is lost is
// said so by its own error).  Motors it may have left running need a move
// whose end is in doubt: with none sent, or its end confirmed, none moves.
inline void judge_stop_since(int64_t mark, int32_t left) {
    if (!family_on_the_line() || answered_since(mark) || serial_line_lost()) return;
    if (left == STOP_LEFT_MOTORS && !motion_in_doubt()) return;
    record_stop_unconfirmed(mark, left);
}

}  // namespace kelvor
