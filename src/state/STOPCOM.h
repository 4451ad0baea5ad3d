// What the operator is told when an action ends on an error: the command
// that ran, what the action itself says of where it stopped, the shutter as
// the error left it, whether the last park, stop and close left the
// instrument safe, and what EXIT did of its close, park and finish (the
// end of the program is judged from these, instrument/end_state.h); and the
// offsets in force when the motors last stood parked, which tell the park
// check of the start that a changed OFFSET line moved the park position.
#pragma once

#include <cstdint>
#include <string>

namespace kelvor {

// How far EXIT came towards its park.
inline constexpr int32_t EXIT_PARK_NOT_REACHED = 0;   // its close failed (or was not confirmed) first
inline constexpr int32_t EXIT_PARK_TRIED = 1;         // the park was tried: LAST_PARK says what it achieved
inline constexpr int32_t EXIT_PARK_LEFT_OUT = 2;      // an error of the start still stood: no park is tried then

struct STOPCOM_t {
    std::string COMMAND;              // the command word whose action runs (or whose dialogue waits)
    std::string NOTE;                 // the action's own line on what stopped, empty: none
    int32_t SHUTTER_OPENED = 0;       // 1 once the shutter was commanded open during the present command
    int32_t CLOSE_AFTER_ERROR = 0;    // the one close tried after an error: 0 none yet, 1 closed, 2 failed,
                                      // 3 sent to a controller that did not answer (not tried again)
    int32_t LAST_CLOSE = 0;           // what the last close achieved: 0 none, 1 closed, 2 failed, 3 sent, not confirmed
    int32_t CLOSE_AWAITS_ANSWER = 0;  // 1 once a close went out that neither a read-back nor an answer has confirmed
    int64_t REQUESTS_BEFORE_CLOSE = 0; // the requests sent before that close went out
    int32_t STOP_UNCONFIRMED = 0;     // a stop went to a controller that no longer answered (this command):
                                      // what it may have left running, 1 a move, 2 a count; 3 a move
                                      // the line was lost in, which no stop reached
    int32_t STOP_AWAITS_ANSWER = 0;   // the same, until a line answers a request sent after the last such stop
    int64_t REQUESTS_BEFORE_STOP = 0; // the requests sent before that stop went out
    int32_t MOVE_IN_DOUBT = 0;        // 1 once a move went out whose end nothing has confirmed since
    int64_t REQUESTS_BEFORE_MOVE = 0; // the requests sent before that move went out
    int32_t STOPPED_SINCE_MOVE = 0;   // 1 once a stop went out after that move
    int32_t NOT_PARKED = 0;           // motors the last PARK left where they stood
    int32_t LAST_PARK = 0;            // what the last park achieved: 0 none (or halted), 1 parked, 2 failed
    int32_t LAST_SEQ = 0;             // the last reflection written by a data collection: its number
    int32_t LAST_HKL[3] = {0, 0, 0};  // and its indices
    int32_t SCANNED = 0;              // 1 once a scan ran during the present command
    int32_t EXIT_PARK = 0;            // EXIT: how far it came towards its park (EXIT_PARK_...)
    int32_t EXIT_FINISH_FAILED = 0;   // EXIT: 1 when the controller's finish failed after the park
    int32_t PARKED_OFFSETS_KNOWN = 0;  // 1 when PARKED_OFFSETS holds the offsets of the last park
    float PARKED_OFFSETS[10] = {};     // motors 1 to 10
};
extern STOPCOM_t STOPCOM;

}  // namespace kelvor
