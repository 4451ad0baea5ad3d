// What the operator is told when an action ends on an error: the command
// that ran, what the action itself says of where it stopped, the shutter as
// the error left it, whether the last park, stop and close left the
// instrument safe, and whether the end of the program did; and the
// offsets in force when the motors last stood parked, which tell the park
// check of the start that a changed OFFSET line moved the park position.
#pragma once

#include <cstdint>
#include <string>

namespace kelvor {

struct STOPCOM_t {
    std::string COMMAND;              // the command word whose action runs (or whose dialogue waits)
    std::string NOTE;                 // the action's own line on what stopped, empty: none
    int32_t SHUTTER_OPENED = 0;       // 1 once the shutter was commanded open during the present command
    int32_t CLOSE_AFTER_ERROR = 0;    // the one close tried after an error: 0 none yet, 1 closed, 2 failed,
                                      // 3 sent to a controller that did not answer (not tried again)
    int32_t LAST_CLOSE = 0;           // what the last close achieved: 0 none, 1 closed, 2 failed, 3 sent, not confirmed
    int32_t CLOSE_AWAITS_ANSWER = 0;  // 1 once a close went out that neither a read-back nor an answer has confirmed
    int64_t REPLIES_BEFORE_CLOSE = 0; // the controller's lines counted when that close went out
    int32_t STOP_UNCONFIRMED = 0;     // 1 once a stop went to a controller that no longer answered (this command)
    int32_t STOP_AWAITS_ANSWER = 0;   // 1 once such a stop went out: any line of the controller after it
    int64_t REPLIES_BEFORE_STOP = 0;  // confirms it; the controller's lines counted when the last one went out
    int32_t NOT_PARKED = 0;           // motors the last PARK left where they stood
    int32_t LAST_PARK = 0;            // what the last park achieved: 0 none, 1 parked, 2 failed
    int32_t LAST_SEQ = 0;             // the last reflection written by a data collection: its number
    int32_t LAST_HKL[3] = {0, 0, 0};  // and its indices
    int32_t SCANNED = 0;              // 1 once a scan ran during the present command
    int32_t EXIT_UNSAFE = 0;          // EXIT: 1 the shutter close failed, 2 the park failed, 3 the finish failed,
                                      // 4 the shutter close was sent but not confirmed; any end: 5 the last
                                      // park, stop or close had failed or was not confirmed
    int32_t PARKED_OFFSETS_KNOWN = 0;  // 1 when PARKED_OFFSETS holds the offsets of the last park
    float PARKED_OFFSETS[10] = {};     // motors 1 to 10
};
extern STOPCOM_t STOPCOM;

}  // namespace kelvor
