// The one judgement of what the end of the program leaves, whatever ends
// it: what the console says, in order, and whether the end is unsafe.  A
// park not tried is no park that failed; a count that may still run is no
// motor that may still move; the shutter is closed only where its last
// close was confirmed.
#include <gtest/gtest.h>

#include "instrument/end_state.h"
#include "instrument/controller/shutter_record.h"
#include "state/RUNCOM.h"
#include "support/test_env.h"

using namespace kelvor;
using Lines = std::vector<std::string>;

namespace {

const std::string NOT_CONFIRMED = " The shutter close was sent but not confirmed: it may be open";
const std::string MAY_BE_OPEN = " The shutter could not be closed: it may be open";
const std::string PARK_FAILED = " The diffractometer could not be parked";
const std::string PARK_FAILED_CLOSED = " The diffractometer could not be parked; the shutter is closed";
const std::string NOT_PARKED = " The diffractometer was not parked";
const std::string NOT_PARKED_CLOSED = " The diffractometer was not parked; the shutter is closed";
const std::string FINISH_FAILED =
    " The diffractometer is parked and the shutter closed, but the controller's finish failed";
const std::string MOTORS = " The stop was sent but not confirmed: the motors may still be moving";
const std::string COUNT = " The stop was sent but not confirmed: the count may still be running";
const std::string LOST_MOVE = " The line was lost during a move: the motors may still be moving";

// What the last close, park and stop left, and what EXIT did.
struct Left {
    int32_t shutter_state = 0;   // SHUTCOM.SHUTTER_STATE
    int32_t last_close = 1;
    int32_t last_park = 0;
    int32_t exit_park = EXIT_PARK_TRIED;
    int32_t finish_failed = 0;
    int32_t stop = 0;            // what an unanswered stop may have left running
    int32_t noshut = 0;
    int32_t move = 0;            // 1 a move went out, 2 and its end was confirmed
    bool line_lost = false;      // the serial line was lost after all this
};

struct Case {
    const char* what;
    EndWay way;
    Left left;
    Lines lines;
    bool unsafe;
};

}  // namespace

TEST(EndState, OneJudgementOfWhatEveryEndLeaves) {
    const Case cases[] = {
        {"EXIT, all done", EndWay::exit, {.last_park = 1}, {}, false},
        {"EXIT, its close not confirmed", EndWay::exit,
         {.shutter_state = SHUTTER_UNKNOWN, .last_close = 3, .exit_park = EXIT_PARK_NOT_REACHED},
         {NOT_CONFIRMED, PARK_FAILED}, true},
        {"EXIT, its close failed", EndWay::exit, {.last_close = 2, .exit_park = EXIT_PARK_NOT_REACHED},
         {MAY_BE_OPEN, PARK_FAILED}, true},
        {"EXIT, its park failed", EndWay::exit, {.last_park = 2}, {PARK_FAILED_CLOSED}, true},
        {"EXIT, its park halted and the stop answered", EndWay::exit, {.last_park = 0}, {NOT_PARKED_CLOSED}, false},
        {"EXIT, its park halted and the stop unanswered", EndWay::exit, {.last_park = 0, .stop = STOP_LEFT_MOTORS},
         {NOT_PARKED_CLOSED, MOTORS}, true},
        {"EXIT after an error of the start", EndWay::exit, {.exit_park = EXIT_PARK_LEFT_OUT}, {NOT_PARKED_CLOSED}, false},
        {"EXIT, the finish failed", EndWay::exit, {.last_park = 1, .finish_failed = 1}, {FINISH_FAILED}, true},
        {"quit", EndWay::quit, {}, {}, false},
        {"quit after a PARK that failed", EndWay::quit, {.last_park = 2}, {PARK_FAILED}, true},
        {"quit, a count may still run", EndWay::quit, {.stop = STOP_LEFT_COUNT}, {COUNT}, false},
        {"quit, the motors may still move", EndWay::quit, {.stop = STOP_LEFT_MOTORS}, {MOTORS}, true},
        {"quit, the shutter open and no close sent", EndWay::quit, {.shutter_state = 1}, {MAY_BE_OPEN}, true},
        {"a halted drive, stopped and closed", EndWay::halted, {}, {NOT_PARKED_CLOSED}, false},
        {"a halted drive at a silent controller", EndWay::halted,
         {.shutter_state = SHUTTER_UNKNOWN, .last_close = 3, .stop = STOP_LEFT_MOTORS},
         {NOT_CONFIRMED, NOT_PARKED, MOTORS}, true},
        {"a halted drive, the shutter not controlled", EndWay::halted, {.last_close = 0, .noshut = 1}, {NOT_PARKED},
         false},
        // The controller drives on without the line: nothing can confirm
        // the move's end any more, whatever ends the program.
        {"quit, the line lost during a move", EndWay::quit, {.move = 1, .line_lost = true}, {LOST_MOVE}, true},
        {"EXIT, the line lost during a move", EndWay::exit, {.last_close = 2, .exit_park = EXIT_PARK_NOT_REACHED,
         .move = 1, .line_lost = true}, {MAY_BE_OPEN, PARK_FAILED, LOST_MOVE}, true},
        {"a halted drive, the line lost during it", EndWay::halted, {.move = 1, .line_lost = true},
         {NOT_PARKED_CLOSED, LOST_MOVE}, true},
        {"quit, the line lost after the move's end", EndWay::quit, {.move = 2, .line_lost = true}, {}, false},
        {"quit, the line up, the move's end not yet confirmed", EndWay::quit, {.move = 1}, {}, false},
        {"quit, a stop unanswered, then the line lost", EndWay::quit,
         {.stop = STOP_LEFT_MOTORS, .move = 1, .line_lost = true}, {MOTORS}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::Env env;
        RUNCOM.RUN_MODE = 1;
        MOTCOM.NOSHUT = c.left.noshut;
        SET_SHUTTER_STATUS(c.left.shutter_state);
        STOPCOM.LAST_CLOSE = c.left.last_close;
        STOPCOM.LAST_PARK = c.left.last_park;
        STOPCOM.EXIT_PARK = c.left.exit_park;
        STOPCOM.EXIT_FINISH_FAILED = c.left.finish_failed;
        if (c.left.move != 0) note_move_sent();
        if (c.left.move == 2) note_motion_ended();
        if (c.left.stop != 0) record_stop_unconfirmed(serial_requests_sent(), c.left.stop);
        if (c.left.line_lost) note_line_lost();
        const EndVerdict v = judge_end(c.way);
        EXPECT_EQ(v.lines, c.lines);
        EXPECT_EQ(v.unsafe, c.unsafe);
    }
}
