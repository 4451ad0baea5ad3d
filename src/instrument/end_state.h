// What the instrument is left in: after a command that ended on an error
// (the shutter and the stop), and at the end of the program, however it
// ends (EXIT, the quit question answered Yes, the end of the input, a
// signal).  The end is judged here alone, from what the last close, stop
// and park achieved and what EXIT did: what the console says of it, and
// whether the program ends as safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelvor {

// How the program comes to its end in real mode.
enum class EndWay {
    exit,     // EXIT: its close, park and finish
    quit,     // the quit question answered Yes (also at the end of the input, SIGTERM, SIGHUP at the prompt)
    halted,   // a request to end (SIGTERM, SIGHUP) halted the work on the instrument
};

// The console line on the shutter as an action that ended on an error, or
// an end, left it: 1 closed, 2 the close failed, 3 the close went out but
// was not confirmed (nothing for any other value).
void report_shutter_left(int32_t shutter);
// The line on a stop that nothing confirmed, or on a move that a lost line
// left in doubt, by what it may have left running (STOP_LEFT_... of
// shutter_record.h); empty for 0.
std::string_view stop_left_text(int32_t left);

inline constexpr std::string_view STOP_UNCONFIRMED_TEXT =
    " The stop was sent but not confirmed: the motors may still be moving";
inline constexpr std::string_view MOVE_UNCONFIRMED_TEXT =
    " The line was lost during a move: the motors may still be moving";
inline constexpr std::string_view COUNT_UNCONFIRMED_TEXT =
    " The stop was sent but not confirmed: the count may still be running";

// An end other than EXIT in real mode sends the close EXIT sends, when the
// shutter is recorded open or unknown or its last close is in doubt.
void close_shutter_for_end();

struct EndVerdict {
    std::vector<std::string> lines;   // what the console says of what was left, in order
    bool unsafe = false;              // something unsafe is left (a shutter or a moving motor in doubt, a failed park or finish)
};
// The one judgement of what the end leaves (real mode).
EndVerdict judge_end(EndWay way);

}  // namespace kelvor
