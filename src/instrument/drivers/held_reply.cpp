#include "instrument/drivers/held_reply.h"

#include <algorithm>
#include <cmath>

#include "instrument/Comm.h"
#include "state/newdif.h"

namespace kelvor {

namespace {
constexpr double MARGIN_S = 1.0;
constexpr double WHOLE_TURN = 360.0;
}  // namespace

int64_t held_reply_wait_ms(double work_seconds) {
    const int64_t in_force = reply_wait_ms();
    if (!(work_seconds > 0.0) || !std::isfinite(work_seconds)) return in_force;
    const double need = (2.0 * work_seconds + MARGIN_S) * 1000.0;
    // A day is the most any single piece of work is given.
    return std::max<int64_t>(in_force, static_cast<int64_t>(std::min(need, 86400000.0)));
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
