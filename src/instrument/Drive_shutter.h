// Shutter opening and closing, with settling delays, read-back and retries.
#pragma once

#include <cstdint>

#include "instrument/controller/shutter_record.h"

namespace kelvor {

// 1 open, 0 closed: read back where the shutter can be read
// (SHUTTER_READABLE), otherwise the state last commanded.
int32_t SHUTTER_STATUS();

// Opens the shutter: not while IFATAL is set or with NOSHUT, not when it is
// open already, and not within 3 degrees 2theta of the direct beam (outside
// a photograph).  Up to five attempts; then an error and the ERROR state.
// From the moment the open goes out until it is confirmed the shutter is
// recorded unknown: an open that got no answer may have been carried out.
void ONBEAM();

// Closes the shutter (nothing with NOSHUT); also after an error, keeping
// IFATAL as it was.  Up to five attempts.  A controller that does not
// answer is sent the close all the same; STOPCOM.LAST_CLOSE says what the
// close came to.
void OFBEAM();

// A command that opened the shutter and ends in an error closes it with one
// attempt: the motors are waited for, the close is sent and read back once.
// A shutter that stays open shows ERROR in its field without a further
// message, and IFATAL keeps its value.
void close_shutter_after_error();

// What is known of the shutter once a command has ended on an error.
inline constexpr int32_t SHUTTER_NOT_USED = 0;           // not controlled by the program (NOSHUT)
inline constexpr int32_t SHUTTER_CLOSED_AFTER_STOP = 1;  // closed
inline constexpr int32_t SHUTTER_MAY_BE_OPEN = 2;        // the close failed: it may be open
inline constexpr int32_t SHUTTER_CLOSE_UNCONFIRMED = 3;  // the close was sent, never read back: it may be open
// Sees to the shutter after a command that ends on an error: when the
// command opened it (or it may be open), one close is tried, unless the
// command tried one already; returns what is known then (closed without a
// try when it was neither opened nor left in doubt).  A close that went out
// (a stop's) counts as closed only when the shutter was read back closed or,
// where it cannot be read, when the controller answered anything after it;
// otherwise it was sent and not confirmed.  A move whose end no reply
// confirmed, that no stop followed, is stopped first.
int32_t shutter_after_stop();

// A command begins: no shutter opened by it, no close tried after an error,
// no scan run, no halt served.
void begin_command_shutter_record();

}  // namespace kelvor
