// How long the STADI4 and P4 drivers wait for a reply that the interface
// holds until its work has ended (a move, a scan, a count).  The wait is the
// reply wait in force (five minutes unless a caller set another), lengthened
// to twice the work's own time and a second more when the work may take
// longer, so that no move or scan the profile allows is cut short; the
// serial layer serves the halt icon all the while.
#pragma once

#include <cstdint>

namespace kelvor {

// Milliseconds to wait for a reply held for WORK_SECONDS of work.
int64_t held_reply_wait_ms(double work_seconds);

// Seconds motor M takes for TRAVEL degrees at its maximum speed (SPEED(M,1),
// degrees per minute); 0 for a motor without a speed.
double travel_seconds(int m, double travel);

// Seconds of the longest move motor M can make within its limits (a whole
// turn where the circle turns freely) at its maximum speed.
double longest_move_seconds(int m);

}  // namespace kelvor
