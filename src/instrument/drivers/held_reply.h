// How long the STADI4 and P4 drivers wait for a reply that the interface
// holds until its work has ended (a move, a scan, a count): the work's own
// time plus a margin of HELD_MARGIN_MS, or of the work's time again when that
// is longer.  Work of no known length is waited for as a reply that comes at
// once (the reply wait in force).  Once the wait has lasted longer than the
// work should take, the console says once what the program waits for; the
// serial layer serves the halt icon all the while.  After a halt, and once a
// request to end has halted the program (waits_cut_short), the serial layer
// waits no longer than AFTER_HALT_WAIT_MS (line_silence_limit_ms).
#pragma once

#include <cstdint>
#include <string>

#include "instrument/controller/Comm.h"

namespace kelvor {

inline constexpr int64_t HELD_MARGIN_MS = 5000;
// The work of a count (what HeldReply names it).
inline constexpr const char* COUNT_WORK = "count";
// The work of a move of the motors: "drive" (STADI4), "move" (P4).
bool work_is_motion(const std::string& what);
// The notice comes this long after the work should have ended.
inline constexpr int64_t HELD_NOTICE_AFTER_MS = 2000;

// Milliseconds to wait for a reply held for WORK_SECONDS of work (the reply
// wait for a reply sent at once when the work has no known length).
int64_t held_reply_wait_ms(double work_seconds);

// While it lives, a read waits for the reply held for WORK_SECONDS of the
// work WHAT ("drive", "scan", "count", ...), and says once on the console
// what it waits for when the work takes longer than it should.  Work that
// began ELAPSED_SECONDS ago is waited for until the same moment as from its
// start, not for its whole time again.
class HeldReply {
public:
    HeldReply(double work_seconds, const std::string& what, double elapsed_seconds = 0.0);
    ~HeldReply();
    HeldReply(const HeldReply&) = delete;
    HeldReply& operator=(const HeldReply&) = delete;

private:
    int64_t outer_;
    int64_t outer_due_;
    bool outer_count_;
    bool outer_motion_;
};

// True while the reply held is a count's: what a halt now cuts short is a
// count, and no motor moves for it.
bool count_reply_held();

// Seconds motor M takes for TRAVEL degrees at its maximum speed (SPEED(M,1),
// degrees per minute); 0 for a motor without a speed.
double travel_seconds(int m, double travel);

// Seconds of the longest move motor M can make within its limits (a whole
// turn where the circle turns freely) at its maximum speed.
double longest_move_seconds(int m);

}  // namespace kelvor
