// P4 interface: counts, and the relative moves by which the program steps
// its scans (a move, a wait and a count at each point).

#include <algorithm>
#include <cmath>

#include "instrument/controller/Comm.h"
#include "instrument/controller/reply_ledger.h"
#include "instrument/drivers/P4.h"
#include "instrument/drivers/P4_codec.h"
#include "instrument/drivers/held_reply.h"
#include "kit/FILES.h"
#include "kit/Graphics.h"
#include "kit/fortran_format.h"
#include "kit/text_util.h"
#include "instrument/drivers/P4COM.h"
#include "state/flowcontrol.h"
#include "state/newdif.h"

namespace kelvor {

namespace {

constexpr int32_t LEAST_TIME = 25;      // hundredths of a second
constexpr int32_t LONGEST_PART = 9999;  // what the count time's field (6 characters, 3 decimals) carries
constexpr int COUNT_ATTEMPTS = 5;       // counts taken for one unreadable reply, as a position read is asked

void send_only(const std::string& command) {
    P4COM.P4_REPLY = 0;
    std::string reply;
    int32_t n = 0;
    SENDH_6(command, static_cast<int32_t>(command.size()), reply, n);
}

// One count of HUNDREDTHS hundredths of a second: "I1", the time, and "D",
// whose reply the interface sends once the count has ended.  A reply that
// does not come, or that is not a count, cannot be asked for again: the
// count is taken again, COUNT_ATTEMPTS times at most.  False after a fatal
// error.
bool count_part(int32_t hundredths, int64_t& counts) {
    for (int attempt = 1;; ++attempt) {
        send_only("I1");
        if (fatal()) return false;
        send_only("C0," + fmt_f(hundredths / 100.0f, 6, 3));
        if (fatal()) return false;
        P4COM.P4_REPLY = 1;
        std::string reply;
        int32_t n = 0;
        {
            HeldReply held(hundredths / 100.0, COUNT_WORK);
            SENDH_6("D", 1, reply, n);
        }
        if (fatal()) return false;
        const std::optional<int32_t> c = p4::parse_count(reply);
        if (c) {
            if (attempt > 1) MESSAGE("Recovered from an unreadable count: counted again");
            counts += *c;
            return true;
        }
        // Not the count's reply (a query's, late): it answers nothing asked since.
        if (n > 0) disown_last_line();
        const std::string text = "Unreadable count returned from interface: " + reply;
        if (attempt == COUNT_ATTEMPTS) {
            ERRORLOG(text);
            return false;
        }
        WARNING(text + " Counting again");
    }
}

}  // namespace

void SET_COUNTTIME_6(float CTIME, float& TOUT) {
    const double hundredths = std::clamp(static_cast<double>(CTIME) * 100.0, -1.0e9, 1.0e9);
    TOUT = static_cast<float>(nint(hundredths)) / 100.0f;
    if (TOUT < 0.25f) TOUT = 0.25f;
}

void XCOUNT_6(float CTIME, float& RATE, float& TIMEUSED) {
    float t = 0.0f;
    SET_COUNTTIME_6(CTIME, t);
    TIMEUSED = t;
    // Equal parts, each within what the interface takes in one go.
    const int32_t total = std::max(nint(static_cast<double>(t) * 100.0), LEAST_TIME);
    const int32_t parts = (total + LONGEST_PART - 1) / LONGEST_PART;
    int64_t counts = 0;
    for (int32_t k = 0; k < parts; ++k) {
        const int32_t part = total / parts + (k < total % parts ? 1 : 0);
        if (!count_part(part, counts)) return;
    }
    RATE = static_cast<float>(counts) / TIMEUSED;
    DISPLAY_COUNTER(RATE);
}

int32_t MOST_POINTS_6() { return std::min<int32_t>(SCANCOM.MAX_SCAN_POINTS, SCAN_DIM); }

bool SCANNABLE_6(int32_t IAXIS) { return IAXIS >= 1 && IAXIS <= 5; }

void MOVE_BY_6(int32_t IMOT, float DELTA, int32_t ISTART) {
    std::string reply;
    DRIVE_MOTOR_REL_6(IMOT, DELTA, ISTART, reply);
}

}  // namespace kelvor
