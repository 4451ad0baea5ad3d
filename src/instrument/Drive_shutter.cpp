#include "instrument/Drive_shutter.h"

#include <cmath>

#include "instrument/controller/Comm.h"
#include "instrument/controller/serial_wait.h"
#include "instrument/Drive_positions.h"
#include "instrument/Interface.h"
#include "kit/FILES.h"
#include "kit/Graphics.h"
#include "kit/clock.h"
#include "kit/fortran_format.h"
#include "state/PHOTOCOM.h"
#include "state/SHUTCOM.h"
#include "state/STOPCOM.h"
#include "state/flowcontrol.h"
#include "state/newdif.h"

namespace kelvor {

namespace {

constexpr int ATTEMPTS = 5;
constexpr float DIRECT_BEAM_MARGIN = 3.0f;   // degrees 2theta

// What a close came to.
enum class Close { closed, unconfirmed, failed };

Close recorded(Close c) {
    STOPCOM.LAST_CLOSE = c == Close::closed ? 1 : c == Close::unconfirmed ? 3 : 2;
    if (c == Close::closed) STOPCOM.CLOSE_AWAITS_ANSWER = 0;
    return c;
}

Close unconfirmed() {
    record_close_unconfirmed();
    return Close::unconfirmed;
}

// The controller did not answer (about its motors or its shutter).  A lost
// reply is no lost line: the close is sent all the same, and recorded as
// sent and not confirmed.  On a line known to be lost nothing is sent; a
// close that went out before (a stop's) and that nothing answered was sent,
// not confirmed.  The error that stopped the answer stands.
Close close_unanswered() {
    // The controller's latest answer found the shutter closed, and nothing
    // has opened it since: a close that goes unanswered cannot open it.
    const bool closed_before =
        SHUTCOM.SHUTTER_STATE == 0 && STOPCOM.LAST_CLOSE == 1 && STOPCOM.CLOSE_AWAITS_ANSWER == 0;
    if (serial_line_lost()) {
        if (SHUTCOM.SHUTTER_STATE != 0 || !close_awaits_answer()) return recorded(Close::failed);
        return unconfirmed();
    }
    const int32_t before = FLOWCOM.IFATAL;
    FLOWCOM.IFATAL = 0;
    SHUTTER(0);
    const bool sent = !fatal();
    if (before != 0) FLOWCOM.IFATAL = before;
    if (!sent) return recorded(Close::failed);
    if (closed_before) return recorded(Close::closed);
    return unconfirmed();
}

// A read-back of the shutter after the close that went out after MARK:
// the reply of a request sent before it (late, after a read that gave up)
// says nothing of the close, so the shutter is asked again, a few times.
constexpr int LATE_REPLIES_PASSED_OVER = 3;
int32_t read_back_after(int64_t mark) {
    int32_t s = SHUTTER_STATUS();
    for (int again = 0; again < LATE_REPLIES_PASSED_OVER && !fatal() && last_line_is_older_than(mark); ++again)
        s = SHUTTER_STATUS();
    return s;
}

// The close sequence proper; returns at the first new failure.  With REPORT
// up to five attempts, each miss warned and the last an error; without, one
// attempt, and a shutter that stays open is only shown in its field.  Closed
// only by what the controller says after the close: a read-back after it
// that says closed or, where the shutter cannot be read, an answer to a
// request sent after it (the close's own acknowledgement; a controller that
// answers no close is asked for its state at once).  A close that went out
// and got no such answer was sent and not confirmed.
Close close_shutter(bool report) {
    WAIT();
    if (MOTCOM.NOSHUT == 1) return recorded(fatal() ? Close::failed : Close::closed);
    if (fatal()) return close_unanswered();
    const int32_t now = SHUTTER_STATUS();
    if (fatal()) return close_unanswered();
    // Closed already, and no close left waiting for its answer.
    if (now == 0 && SHUTCOM.SHUTTER_STATE == 0 && !close_awaits_answer()) return recorded(Close::closed);
    for (int attempt = 1;; ++attempt) {
        const int64_t mark = serial_requests_sent();
        if (MOTCOM.SHUTTER_READABLE == 0) await_answer_to_close();
        const int64_t sent_before = serial_bytes_sent();
        SHUTTER(0);
        if (fatal()) {
            // A shutter that cannot be read back, whose close went out and
            // got no answer: sent, and not confirmed.
            if (MOTCOM.SHUTTER_READABLE == 0 && serial_bytes_sent() > sent_before && !close_answered())
                return unconfirmed();
            return recorded(Close::failed);
        }
        DELAY(MOTCOM.SHUTTER_DELAY);
        SET_SHUTTER_STATUS(0);
        if (MOTCOM.SHUTTER_READABLE == 0) {
            // A close that the controller does not answer itself: the
            // controller is asked for its state now, so that its answer
            // confirms the close, and a line that went away is said at once,
            // not at the next command.
            if (!close_answered()) WAIT();
            if (!close_answered()) return unconfirmed();
            // Answered: an error of the wait is another's (a limit switch).
            DISPLAY_SHUTTER(0);
            return recorded(Close::closed);
        }
        const int32_t s = read_back_after(mark);
        // The close went out; nothing read it back after it.
        if (fatal() || last_line_is_older_than(mark)) return unconfirmed();
        if (s == 0) {
            DISPLAY_SHUTTER(0);
            return recorded(Close::closed);
        }
        if (!report) {
            DISPLAY_SHUTTER(2);
            return recorded(Close::failed);
        }
        WARNING(Line(" Shutter did not close on attempt ").i(attempt, 3).str());
        if (attempt == ATTEMPTS) {
            ERRORLOG("Shutter failed to close after 5 attempts");
            DISPLAY_SHUTTER(2);
            return recorded(Close::failed);
        }
    }
}

}  // namespace

int32_t SHUTTER_STATUS() {
    if (MOTCOM.SHUTTER_READABLE == 0) return SHUTCOM.SHUTTER_STATE;
    // A family that cannot answer leaves the record's state standing.
    int32_t state = SHUTCOM.SHUTTER_STATE;
    GET_SHUTTER_STATUS(state);
    if (!fatal()) note_shutter_read_back(state);
    return state;
}

void ONBEAM() {
    WAIT();
    if (fatal() || MOTCOM.NOSHUT == 1) return;
    const int32_t now = SHUTTER_STATUS();
    if (fatal() || now == 1) return;
    if (PHOTOCOM.PHOTO_MODE != 1) {
        const float tth = RDMTR(1);
        if (fatal()) return;
        if (std::fabs(tth) < DIRECT_BEAM_MARGIN) {
            WRITE_OUT(" **** TOO CLOSE TO DIRECT BEAM TO OPEN SHUTTER! ****");
            return;
        }
    }
    STOPCOM.SHUTTER_OPENED = 1;   // from here on an error must see to the shutter
    // An open that went out may have been carried out, answered or not:
    // until it is confirmed the shutter is not recorded closed, so that a
    // stop or an error sends the close.
    invalidate_shutter_record();
    for (int attempt = 1;; ++attempt) {
        SHUTTER(1);
        if (fatal()) return;
        DELAY(MOTCOM.SHUTTER_DELAY);
        SET_SHUTTER_STATUS(1);
        const int32_t s = SHUTTER_STATUS();
        if (fatal()) return;
        if (s == 1) {
            DISPLAY_SHUTTER(1);
            return;
        }
        WARNING(Line(" Shutter did not open on attempt ").i(attempt, 3).str());
        SHUTTER(0);
        if (fatal()) return;
        DELAY(2 * MOTCOM.SHUTTER_DELAY);
        if (attempt == ATTEMPTS) {
            ERRORLOG("Shutter failed to open after 5 attempts");
            DISPLAY_SHUTTER(2);
            return;
        }
    }
}

// After an error the shutter must still close, and the close must be
// checked as on any other day: the error stays, but it does not stop the
// close from being sent and read back.
void OFBEAM() {
    const int32_t before = FLOWCOM.IFATAL;
    FLOWCOM.IFATAL = 0;
    close_shutter(true);
    if (before != 0) FLOWCOM.IFATAL = before;
}

// The error that ended the command is what the operator must see: the close
// is tried once and not reported again when it fails.
void close_shutter_after_error() {
    // The stop's close already went unanswered: the controller would not
    // answer this one either.
    if (STOPCOM.CLOSE_AFTER_ERROR == 3) return;
    const int32_t before = FLOWCOM.IFATAL;
    FLOWCOM.IFATAL = 0;
    const Close c = close_shutter(false);
    STOPCOM.CLOSE_AFTER_ERROR = c == Close::closed ? 1 : c == Close::unconfirmed ? 3 : 2;
    // A close that failed on the line leaves its own error standing.
    if (before != 0) FLOWCOM.IFATAL = before;
}

namespace {

// A move whose end no reply confirmed and that no stop followed (a wait
// that gave up on the controller's reply, with no halt): stopped now as a
// halt stops it, and the stop judged as a halt's is, so that the console
// says when the motors may still be moving.
void stop_motion_in_doubt() {
    if (!motion_in_doubt_unstopped() || !family_on_the_line() || serial_line_lost()) return;
    const int32_t before = FLOWCOM.IFATAL;
    FLOWCOM.IFATAL = 0;
    run_serial_halt_action();
    if (before != 0) FLOWCOM.IFATAL = before;
}

}  // namespace

int32_t shutter_after_stop() {
    stop_motion_in_doubt();
    // A stop that nothing has answered since an earlier command (the P4
    // cannot stop its motors) still leaves them in doubt: a command that
    // ends on an error meanwhile says so as well.
    if (STOPCOM.STOP_UNCONFIRMED == 0 && stop_still_unanswered() == STOP_LEFT_MOTORS && motion_in_doubt())
        STOPCOM.STOP_UNCONFIRMED = STOP_LEFT_MOTORS;
    // A move that the lost line left in doubt goes on, no stop can reach it
    // now: the command says so as it says a stop that nothing answered.
    if (STOPCOM.STOP_UNCONFIRMED != STOP_LEFT_MOTORS && motion_lost_with_line())
        STOPCOM.STOP_UNCONFIRMED = STOP_LEFT_UNREACHED;
    if (MOTCOM.NOSHUT == 1) return SHUTTER_NOT_USED;
    // A close that went out (a stop's, or one the shutter cannot confirm by
    // a read-back) is taken as done only once what the controller said after
    // it confirmed it.
    const bool unanswered = close_awaits_answer();
    // Not opened by the command and recorded closed: nothing to try.
    if (STOPCOM.SHUTTER_OPENED == 0 && SHUTCOM.SHUTTER_STATE == 0 && !unanswered) return SHUTTER_CLOSED_AFTER_STOP;
    if (STOPCOM.CLOSE_AFTER_ERROR == 0) {
        // A shutter recorded closed that cannot be read back is closed when
        // the close was answered; otherwise one close is tried now (a
        // readable shutter is read back).
        if (SHUTCOM.SHUTTER_STATE == 0 && MOTCOM.SHUTTER_READABLE == 0)
            STOPCOM.CLOSE_AFTER_ERROR = 1;
        else
            close_shutter_after_error();
    }
    // Also a close the command tried itself after its error counts only once
    // it was answered.
    if (STOPCOM.CLOSE_AFTER_ERROR == 1 && MOTCOM.SHUTTER_READABLE == 0 && close_awaits_answer())
        record_close_unconfirmed();
    switch (STOPCOM.CLOSE_AFTER_ERROR) {
        case 1: return SHUTTER_CLOSED_AFTER_STOP;
        case 3: return SHUTTER_CLOSE_UNCONFIRMED;
        default: return SHUTTER_MAY_BE_OPEN;
    }
}

void begin_command_shutter_record() {
    STOPCOM.SHUTTER_OPENED = 0;
    STOPCOM.CLOSE_AFTER_ERROR = 0;
    STOPCOM.STOP_UNCONFIRMED = 0;
    STOPCOM.SCANNED = 0;
    forget_served_halt();
}

}  // namespace kelvor
