// P4 interface: counts, and step scans that the program steps itself with
// relative moves, a wait and a count at each point.

#include <algorithm>
#include <cmath>

#include "instrument/Comm.h"
#include "instrument/Drive.h"
#include "instrument/Drive_model.h"
#include "instrument/Drive_positions.h"
#include "instrument/Drive_shutter.h"
#include "instrument/Drive_wait.h"
#include "instrument/Interface.h"
#include "instrument/drivers/P4.h"
#include "instrument/drivers/P4_codec.h"
#include "instrument/drivers/held_reply.h"
#include "instrument/drivers/scan_refusal.h"
#include "shell/Graphics_setting.h"
#include "shell/kit/FILES.h"
#include "shell/kit/Graphics.h"
#include "shell/PLOTSCAN.h"
#include "shell/kit/fortran_format.h"
#include "shell/kit/text_util.h"
#include "state/P4COM.h"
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
    SENDH(command, static_cast<int32_t>(command.size()), reply, n);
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
            HeldReply held(hundredths / 100.0, "count");
            SENDH("D", 1, reply, n);
        }
        if (fatal()) return false;
        const std::optional<int32_t> c = p4::parse_count(reply);
        if (c) {
            if (attempt > 1) MESSAGE("Recovered from an unreadable count: counted again");
            counts += *c;
            return true;
        }
        const std::string text = "Unreadable count returned from interface: " + reply;
        if (attempt == COUNT_ATTEMPTS) {
            ERRORLOG(text);
            return false;
        }
        WARNING(text + " Counting again");
    }
}

// The counts of a point, rebuilt from its rate without losing one to the
// rounding of a 4-byte real.
int32_t counts_of(float rate, float time) {
    return nint(std::clamp(static_cast<double>(rate) * time, 0.0, 2147483647.0));
}

void relative_move(int32_t m, float delta, int32_t start) {
    std::string reply;
    DRIVE_MOTOR_REL_6(m, delta, start, reply);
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

void RUNSCAN_6(int32_t& IAXIS, float STEP, float CTIME, int32_t NSTEP, ScanCounts& ICOUNT, int32_t& IERR,
               float& TIMEUSED, int32_t NOCENTRE, ScanAngles& SANGLE) {
    IERR = 0;
    const int32_t received = IAXIS;
    ICOUNT.fill(0);
    const int32_t most = std::min<int32_t>(SCANCOM.MAX_SCAN_POINTS, SCAN_DIM);
    if (NSTEP < 1 || NSTEP > most) {
        refuse_scan(Line("*** Error calling runscan: ")
                        .i(NSTEP, 5)
                        .a(" steps requested")
                        .a("              Max allowed: ")
                        .i(most, 3)
                        .str(),
                    IERR);
        return;
    }
    if (received < 1 || received > 5) {
        refuse_scan(Line("*** Error calling runscan: scan axis ").i(received, 3).a(" cannot be scanned").str(), IERR);
        return;
    }

    Arr1<float, 4> CURPOS;
    RDALLMTR(CURPOS);
    if (fatal()) return;
    DISPLAY_ACTION(received, CURPOS);
    ONBEAM();
    if (fatal()) return;

    float s = 0.0f, h = 0.0f, start = 0.0f;
    int32_t m = 0;
    if (received == 1) {
        // Theta/2theta: omega steps half of 2theta, to whole omega steps.
        m = 1;
        h = R_ANGLE(STEP * 0.5f, 2);
        s = 2.0f * h;
        if (NOCENTRE == 0) {
            Arr1<float, 4> from = CURPOS;
            from(1) = CURPOS(1) - s * static_cast<float>(NSTEP + 1) * 0.5f;
            DRIVE(1, from(1), 0, 0, IERR);
            if (fatal()) return;
            if (IERR != 0) {
                refuse_scan_at("start", from, IERR);
                return;
            }
            DISPLAY_ACTION(received, CURPOS);
        }
        start = RDMTR(1);
        if (fatal()) return;
    } else {
        if (received == 5) IAXIS = 1;
        m = IAXIS;
        s = R_ANGLE(STEP, m);
        if (NOCENTRE == 0) {
            const float half = s * static_cast<float>(NSTEP + 1) * 0.5f;
            CURPOS(m) -= half;
            // Where the scan starts: with 2theta alone the omega motor keeps
            // its place, so omega from the bisecting position rises.
            Arr1<float, 4> from = CURPOS;
            if (received == 5) from(2) += half * 0.5f;
            Arr1<float, 4> tested = from;
            SOFTLIMITS(tested, 0, IERR);
            if (IERR != 0) {
                refuse_scan_at("start", from, IERR);
                return;
            }
            relative_move(m, -half, 1);
            if (fatal()) return;
            if (received == 5) {
                DRIVE(2, CURPOS(2) + half * 0.5f, 0, 0, IERR);
                if (fatal()) return;
                if (IERR != 0) {
                    refuse_scan_at("start", from, IERR);
                    return;
                }
            }
            CURPOS(m) += half;
        }
        DISPLAY_ACTION(IAXIS, CURPOS);
    }

    // The setting after the last step: omega from the bisecting position
    // keeps its value in theta/2theta and falls by half of 2theta's travel
    // when 2theta moves alone.
    Arr1<float, 4> ENDPOS;
    RDALLMTR(ENDPOS);
    if (fatal()) return;
    const float travel = static_cast<float>(NSTEP) * s;
    ENDPOS(m) += travel;
    if (received == 5) ENDPOS(2) -= travel / 2.0f;
    if (scan_end_refused(ENDPOS, IERR)) return;
    if (received != 1) {
        start = RDMTR(m);
        if (fatal()) return;
    }

    for (int32_t i = 1; i <= NSTEP; ++i) {
        if (received == 1) {
            relative_move(1, s, 0);
            if (fatal()) return;
            relative_move(2, h, 1);   // one "D" starts both
        } else {
            relative_move(m, s, 1);
        }
        if (fatal()) return;
        WTMTR(m);
        if (fatal()) return;
        float rate = 0.0f;
        XCOUNT(CTIME, rate, TIMEUSED);
        if (fatal()) return;
        ICOUNT(i) = counts_of(rate, TIMEUSED);
    }

    Arr1<float, SCAN_DIM> RCOUNT;
    float largest = 0.0f;
    for (int32_t i = 1; i <= NSTEP; ++i) {
        SANGLE(i) = start + static_cast<float>(i) * s;
        RCOUNT(i) = static_cast<float>(ICOUNT(i));
        if (RCOUNT(i) > largest) largest = RCOUNT(i);
    }
    PLOTSCAN(CURPOS, SANGLE.data(), RCOUNT.data(), SCAN_DIM, NSTEP, received);
    DISPLAY_COUNTER(largest / TIMEUSED);
    DISPLAY_ACTION(0, CURPOS);
}

}  // namespace kelvor
