#include "instrument/end_state.h"

#include "instrument/Drive_shutter.h"
#include "instrument/controller/shutter_record.h"
#include "kit/FILES.h"
#include "state/RUNCOM.h"
#include "state/SHUTCOM.h"
#include "state/STOPCOM.h"
#include "state/newdif.h"

namespace kelvor {

namespace {

constexpr std::string_view CLOSED_TEXT = " The shutter is closed";
constexpr std::string_view CLOSE_FAILED_TEXT = " The shutter could not be closed: it may be open";
constexpr std::string_view CLOSE_UNCONFIRMED_TEXT = " The shutter close was sent but not confirmed: it may be open";
constexpr std::string_view PARK_FAILED_TEXT = " The diffractometer could not be parked";
constexpr std::string_view PARK_FAILED_CLOSED_TEXT = " The diffractometer could not be parked; the shutter is closed";
constexpr std::string_view NOT_PARKED_TEXT = " The diffractometer was not parked";
constexpr std::string_view NOT_PARKED_CLOSED_TEXT = " The diffractometer was not parked; the shutter is closed";
constexpr std::string_view FINISH_FAILED_TEXT =
    " The diffractometer is parked and the shutter closed, but the controller's finish failed";

std::string_view shutter_text(int32_t shutter) {
    switch (shutter) {
        case SHUTTER_CLOSED_AFTER_STOP: return CLOSED_TEXT;
        case SHUTTER_MAY_BE_OPEN: return CLOSE_FAILED_TEXT;
        case SHUTTER_CLOSE_UNCONFIRMED: return CLOSE_UNCONFIRMED_TEXT;
        default: return {};
    }
}

// The shutter as the last close left it (SHUTTER_... of Drive_shutter.h):
// closed only where that close was confirmed and nothing opened it since.
int32_t shutter_left() {
    if (MOTCOM.NOSHUT == 1) return SHUTTER_NOT_USED;
    if (STOPCOM.LAST_CLOSE == 2) return SHUTTER_MAY_BE_OPEN;
    if (STOPCOM.LAST_CLOSE == 3 || close_awaits_answer()) return SHUTTER_CLOSE_UNCONFIRMED;
    // Open, or unknown, and no close in doubt: none went out since.
    if (SHUTCOM.SHUTTER_STATE != 0) return SHUTTER_MAY_BE_OPEN;
    return SHUTTER_CLOSED_AFTER_STOP;
}

enum class ParkLeft { parked, not_parked, failed };

// The quit question's Yes leaves the motors where they are by the
// operator's choice; a request to end that halted the work leaves them
// where the halt did, unparked, and no park failed.  A park that failed
// before stands as failed until one succeeds.
ParkLeft park_left(EndWay way) {
    if (way == EndWay::exit) {
        switch (STOPCOM.EXIT_PARK) {
            case EXIT_PARK_NOT_REACHED: return ParkLeft::failed;
            case EXIT_PARK_LEFT_OUT: return ParkLeft::not_parked;
            default: break;
        }
        if (STOPCOM.LAST_PARK == 1) return ParkLeft::parked;
        if (STOPCOM.LAST_PARK == 2) return ParkLeft::failed;
        return ParkLeft::not_parked;   // the park was halted
    }
    if (STOPCOM.LAST_PARK == 2) return ParkLeft::failed;
    return way == EndWay::halted ? ParkLeft::not_parked : ParkLeft::parked;
}

}  // namespace

void report_shutter_left(int32_t shutter) {
    const std::string_view text = shutter_text(shutter);
    if (!text.empty()) MESSAGE(text);
}

std::string_view stop_left_text(int32_t left) {
    if (left == STOP_LEFT_MOTORS) return STOP_UNCONFIRMED_TEXT;
    if (left == STOP_LEFT_COUNT) return COUNT_UNCONFIRMED_TEXT;
    if (left == STOP_LEFT_UNREACHED) return MOVE_UNCONFIRMED_TEXT;
    return {};
}

void close_shutter_for_end() {
    if (RUNCOM.RUN_MODE != 1 || shutter_left() == SHUTTER_CLOSED_AFTER_STOP || MOTCOM.NOSHUT == 1) return;
    OFBEAM();
}

EndVerdict judge_end(EndWay way) {
    EndVerdict v;
    const int32_t shutter = shutter_left();
    const bool shutter_in_doubt = shutter == SHUTTER_MAY_BE_OPEN || shutter == SHUTTER_CLOSE_UNCONFIRMED;
    const bool closed = shutter == SHUTTER_CLOSED_AFTER_STOP;
    const ParkLeft park = park_left(way);
    const bool finish_failed = way == EndWay::exit && STOPCOM.EXIT_FINISH_FAILED == 1;
    const int32_t stop = left_running();
    auto say = [&v](std::string_view text) { v.lines.emplace_back(text); };

    if (shutter_in_doubt) say(shutter_text(shutter));
    // Where the end itself met the park, it says the shutter's state with it.
    const bool with_shutter = closed && way != EndWay::quit;
    if (park == ParkLeft::failed) say(with_shutter ? PARK_FAILED_CLOSED_TEXT : PARK_FAILED_TEXT);
    if (park == ParkLeft::not_parked) say(with_shutter ? NOT_PARKED_CLOSED_TEXT : NOT_PARKED_TEXT);
    if (finish_failed) say(FINISH_FAILED_TEXT);
    if (stop != 0) say(stop_left_text(stop));

    // A count that may still run with the shutter closed harms nothing; a
    // motor that may still move does, whatever ended the line.
    v.unsafe = shutter_in_doubt || park == ParkLeft::failed || finish_failed || motors_may_be_moving(stop);
    return v;
}

}  // namespace kelvor
