// STADI4 interface: counts and step scans, which the interface runs by
// itself from one parameter line.  It counts the first point where the scan
// starts, then steps; the counts come back four to a line.

#include <algorithm>
#include <cmath>

#include "instrument/controller/Comm.h"
#include "instrument/controller/shutter_record.h"
#include "instrument/drivers/step_speeds.h"
#include "instrument/drivers/STADI4.h"
#include "instrument/drivers/STADI4_codec.h"
#include "instrument/drivers/held_reply.h"
#include "kit/FILES.h"
#include "kit/Graphics.h"
#include "kit/fortran_format.h"
#include "kit/text_util.h"
#include "state/flowcontrol.h"
#include "state/kelvor.h"
#include "state/motor_control.h"
#include "state/newdif.h"
#include "state/reset.h"

namespace kelvor {

std::string SCANSTRING(38, ' ');

namespace {

constexpr int32_t MAX_STEPS = 251;   // the most points the interface scans
constexpr int RETRIES = 5;
constexpr int32_t LEAST_TIME = 10;       // hundredths of a second
constexpr int32_t MOST_TIME = 32000;

[[maybe_unused]] const bool scan_registered = register_reset([] { SCANSTRING.assign(38, ' '); });

int32_t field_value(int first_char) {
    return stadi4::hex6_value(std::string_view(SCANSTRING).substr(static_cast<size_t>(first_char - 1), 6)).value_or(0);
}

bool scan_steps() {
    for (int m = 1; m <= 4; ++m)
        if (field_value(6 * m + 9) != 0) return true;
    return false;
}

// The scan's end went unanswered: the interface stops whatever still runs,
// and the circles go back to where the scan began.  False when that failed
// (always for a count, which has no PLAN).
bool back_to_scan_start(const ScanPlan* plan) {
    if (!plan) {
        ERRORLOG("No reply from the interface at the end of the scan");
        return false;
    }
    std::string reply;
    int32_t n = 0;
    SENDH_2("SP", 2, reply, n);
    if (fatal()) return false;
    const int32_t ierr = plan->drive_to(plan->start);
    if (fatal()) return false;
    if (ierr != 0) {
        ERRORLOG("No reply from the interface at the end of the scan, and its start cannot be reached again");
        return false;
    }
    return true;
}

void put_field(int first_char, int32_t value) {
    SCANSTRING.replace(static_cast<size_t>(first_char - 1), 6, DECTOHEX_2(value));
}

// The scan the parameter line describes, in seconds: its points times the
// count time and the longest step at the interface's stepping speed.
double scan_seconds() {
    const auto field = [](int first_char) { return field_value(first_char); };
    const double count = field(3) / 100.0;
    const double points = field(9);
    double step = 0.0;
    for (int m = 1; m <= 4; ++m) {
        const float stpdg = MOTCOM.STPDG(m);
        float speed = 0.0f;   // degrees per minute
        GET_STEPSPEED_2(m, 0.0f, speed);
        if (stpdg <= 0.0f || speed <= 0.0f) continue;
        const double degrees = std::fabs(stadi4::signed_steps(field(6 * m + 9)) / static_cast<double>(stpdg));
        step = std::max(step, degrees / speed * 60.0);
    }
    return points * (count + step);
}

}  // namespace

void SET_COUNTTIME_2(float CTIME, float& TOUT) {
    const double hundredths = std::clamp(static_cast<double>(CTIME) * 100.0, -1.0e9, 1.0e9);
    const int32_t n = std::clamp(nint(hundredths), LEAST_TIME, MOST_TIME);
    TOUT = static_cast<float>(n) / 100.0f;
}

void LOAD_SCAN_COUNT_2(float CTIME, float& TOUT) {
    SET_COUNTTIME_2(CTIME, TOUT);
    SCANSTRING = "SV" + std::string(36, '0');
    put_field(3, nint(static_cast<double>(TOUT) * 100.0));
}

void LOAD_SCAN_NSTEP_2(int32_t NSTEP) { put_field(9, NSTEP); }

void LOAD_SCAN_MOTOR_2(int32_t IMOT, float STEP) {
    if (IMOT < 1 || IMOT > 4) return;
    put_field(6 * IMOT + 9, nint(static_cast<double>(STEP) * MOTCOM.STPDG(IMOT)));
}

void START_SCAN_2(const ScanPlan* plan) {
    // A scan that steps moves the circles until the interface answers its
    // end, as a drive does: until then the move is in doubt.
    const bool steps = scan_steps();
    for (int tries = 0;; ++tries) {
        std::string reply;
        int32_t n = 0;
        SENDH_2(SCANSTRING, 38, reply, n);
        if (fatal()) return;
        if (steps) note_move_sent();
        {
            // The interface answers "SS" once the whole scan has run.
            HeldReply held(scan_seconds(), "scan");
            SENDH_2("SS", 2, reply, n);
        }
        if (fatal()) return;
        if (reply.substr(0, 4) == "IR06") {
            if (steps) note_motion_ended();
            if (tries > 0) WRITE_OUT("Startscan recovered from scan error");
            return;
        }
        const std::string text =
            Line("Startscan got response of ").i(n, 3).a(" characters ").a(reply).a(" instead of IR06.").str();
        if (tries == RETRIES) {
            ERRORLOG(text);
            return;
        }
        WARNING(text + " Will try to count again");
        // A scan that stepped starts again where it began.
        if (n == 0 && scan_steps() && !back_to_scan_start(plan)) return;
    }
}

void READ_COUNT_LINE_2(int32_t N, int32_t (&COUNTS)[4]) {
    for (int32_t& c : COUNTS) c = 0;
    const int32_t n = std::clamp<int32_t>(N, 1, 4);
    for (int tries = 0;; ++tries) {
        std::string reply;
        int32_t nret = 0;
        SENDH_2("XX", 2, reply, nret);
        if (fatal()) return;
        if (nret == 6 * n) {
            if (tries > 0) WRITE_OUT("Recovered from XX error");
            for (int i = 0; i < n; ++i) {
                COUNTS[i] = HEXTODEC_2(std::string_view(reply).substr(static_cast<size_t>(6 * i), 6));
                if (fatal()) return;
            }
            return;
        }
        const std::string text = Line("XX in count_line got response of ")
                                     .i(nret, 3)
                                     .a(" characters ")
                                     .a(reply)
                                     .a(" instead of")
                                     .i(6 * n, 3)
                                     .str();
        if (tries == RETRIES) {
            ERRORLOG(text);
            return;
        }
        WARNING(text + ". Will try to read again");
    }
}

void READ_SCAN_2(int32_t NSTEP, ScanCounts& ICOUNT) {
    ICOUNT.fill(0);
    std::string reply;
    int32_t n = 0;
    SENDH_2("PI", 2, reply, n);
    if (fatal()) return;
    const int32_t steps = std::clamp<int32_t>(NSTEP, 0, SCAN_DIM);
    int32_t counts[4];
    for (int32_t k = 1; k <= steps / 4; ++k) {
        READ_COUNT_LINE_2(4, counts);
        if (fatal()) return;
        for (int i = 0; i < 4; ++i) ICOUNT(4 * k - 3 + i) = counts[i];
    }
    if (const int32_t rest = steps % 4; rest != 0) {
        READ_COUNT_LINE_2(rest, counts);
        if (fatal()) return;
        for (int i = 0; i < rest; ++i) ICOUNT(steps - rest + 1 + i) = counts[i];
    }
}

void XCOUNT_2(float CTIME, float& RATE, float& TIMEUSED) {
    LOAD_SCAN_COUNT_2(CTIME, TIMEUSED);
    if (fatal()) return;
    LOAD_SCAN_NSTEP_2(1);
    START_SCAN_2(nullptr);
    if (fatal()) return;
    ScanCounts counts;
    READ_SCAN_2(1, counts);
    if (fatal()) return;
    RATE = static_cast<float>(counts(1)) / TIMEUSED;
    DISPLAY_COUNTER(RATE);
}

int32_t MOST_POINTS_2() { return MAX_STEPS; }

bool SCANNABLE_2(int32_t IAXIS) { return IAXIS >= 1 && IAXIS <= 5; }

void RUN_2(const ScanPlan& plan, ScanCounts& ICOUNT, float& TIMEUSED) {
    LOAD_SCAN_COUNT_2(plan.count_time, TIMEUSED);
    if (fatal()) return;
    LOAD_SCAN_NSTEP_2(plan.points);
    LOAD_SCAN_MOTOR_2(plan.motor, plan.step);
    // The interface moves the circles behind the program's back.
    POSCOM.IFLAG(plan.motor) = 0;
    if (plan.axis == 1 || plan.axis == 5) POSCOM.IFLAG(2) = 0;
    if (plan.axis == 1) LOAD_SCAN_MOTOR_2(2, plan.omega_step);
    START_SCAN_2(&plan);
    if (fatal()) return;
    READ_SCAN_2(plan.points, ICOUNT);
}

}  // namespace kelvor
