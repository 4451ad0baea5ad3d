#include "instrument/drivers/held_reply.h"

#include <algorithm>
#include <cmath>

#include "instrument/controller/Comm.h"
#include "instrument/controller/serial_wait.h"
#include "instrument/controller/shutter_record.h"
#include "kit/fortran_format.h"
#include "state/newdif.h"
#include "state/reset.h"

namespace kelvor {

namespace {
constexpr double WHOLE_TURN = 360.0;
constexpr double LONGEST_MS = 86400000.0;   // a day: the most any single piece of work is given

bool known(double work_seconds) { return work_seconds > 0.0 && std::isfinite(work_seconds); }

bool g_count_held = false;
[[maybe_unused]] const bool held_registered = register_reset([] { g_count_held = false; });
}  // namespace

bool count_reply_held() { return g_count_held; }

bool work_is_motion(const std::string& what) { return what == "drive" || what == "move"; }

int64_t held_reply_wait_ms(double work_seconds) {
    if (!known(work_seconds)) return reply_wait_ms();
    const double work = std::min(work_seconds * 1000.0, LONGEST_MS);
    return static_cast<int64_t>(work + std::max(static_cast<double>(HELD_MARGIN_MS), work));
}

HeldReply::HeldReply(double work_seconds, const std::string& what, double elapsed_seconds)
    : outer_(held_reply_wait_in_force()),
      outer_due_(held_reply_due()),
      outer_count_(g_count_held),
      outer_motion_(motion_reply_awaited()) {
    g_count_held = what == COUNT_WORK;
    // A move that a stop followed (a halt's) is waited for no longer in full:
    // the stop has said already that the motors may still be moving.
    set_motion_reply_awaited(work_is_motion(what) && known(work_seconds) && motion_in_doubt_unstopped());
    // Work of no known length: the reply comes at once, also inside the
    // wait for another held reply.
    set_held_reply_due(0);
    if (!known(work_seconds)) {
        set_held_reply_wait(0);
        return;
    }
    const double since = std::isfinite(elapsed_seconds) ? std::clamp(elapsed_seconds, 0.0, LONGEST_MS / 1000.0) : 0.0;
    const int64_t since_ms = static_cast<int64_t>(since * 1000.0);
    // Never less than a reply sent at once is given.
    set_held_reply_wait(std::max(held_reply_wait_ms(work_seconds) - since_ms, reply_wait_ms()));
    const double work = std::min(work_seconds, LONGEST_MS / 1000.0);
    // The reply cannot come before the work's end.
    const int64_t end_ms = serial_now_ms() + std::max<int64_t>(static_cast<int64_t>(work * 1000.0) - since_ms, 0);
    set_held_reply_due(end_ms);
    // After a halt the serial layer cuts the wait short: nothing to announce.
    // Nor is a wait for a move announced again in the command (the read's
    // retries go on within the wait announced).
    if (waits_cut_short() || (work_is_motion(what) && wait_announced())) return;
    set_wait_notice(end_ms + HELD_NOTICE_AFTER_MS,
                    Line(" Waiting for the interface to answer at the end of the ")
                        .a(what)
                        .a(", which should have taken ")
                        .i_wide(static_cast<long long>(std::ceil(work)), 1)
                        .a(" s")
                        .str(),
                    work_is_motion(what));
}

HeldReply::~HeldReply() {
    g_count_held = outer_count_;
    set_motion_reply_awaited(outer_motion_);
    clear_wait_notice();
    set_held_reply_wait(outer_);
    set_held_reply_due(outer_due_);
}

double travel_seconds(int m, double travel) {
    if (m < 1 || m > NMOTORS_MAX) return 0.0;
    const double speed = MOTCOM.SPEED(m, 1);   // degrees per minute
    if (!(speed > 0.0) || !std::isfinite(travel)) return 0.0;
    return std::fabs(travel) / speed * 60.0;
}

double longest_move_seconds(int m) {
    if (m < 1 || m > NMOTORS_MAX) return 0.0;
    double span = static_cast<double>(MOTCOM.LIMITS(m, 2)) - MOTCOM.LIMITS(m, 1);
    if (!(span > 0.0) || !std::isfinite(span)) span = WHOLE_TURN;
    // Chi and phi may be a turn away from their target before the unwinding.
    if (m == 3 || m == 4) span = std::max(span, WHOLE_TURN);
    return travel_seconds(m, span);
}

}  // namespace kelvor
