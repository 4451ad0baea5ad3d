// STADI4 interface: counts and step scans, which the interface runs by
// itself from one parameter line.  It counts the first point where the scan
// starts, then steps; the counts come back four to a line.

#include <algorithm>
#include <cmath>
#include <optional>

#include "instrument/Comm.h"
#include "instrument/Drive.h"
#include "instrument/Drive_model.h"
#include "instrument/Drive_positions.h"
#include "instrument/Interface.h"
#include "instrument/drivers/STADI4.h"
#include "instrument/drivers/STADI4_codec.h"
#include "instrument/drivers/held_reply.h"
#include "instrument/drivers/scan_refusal.h"
#include "shell/FILES.h"
#include "shell/Graphics.h"
#include "shell/PLOTSCAN.h"
#include "shell/fortran_format.h"
#include "shell/text_util.h"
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

// Where the scan being started began (program angles), so that a scan whose
// end went unanswered can run again from there; nothing for a count.
std::optional<Arr1<float, 4>> g_scan_start;
[[maybe_unused]] const bool scan_registered = register_reset([] {
    g_scan_start.reset();
    SCANSTRING.assign(38, ' ');
});

int32_t field_value(int first_char) {
    return stadi4::hex6_value(std::string_view(SCANSTRING).substr(static_cast<size_t>(first_char - 1), 6)).value_or(0);
}

bool scan_steps() {
    for (int m = 1; m <= 4; ++m)
        if (field_value(6 * m + 9) != 0) return true;
    return false;
}

// The scan's end went unanswered: the interface stops whatever still runs,
// and the circles go back to where the scan began.  False when that failed.
bool back_to_scan_start() {
    if (!g_scan_start) {
        ERRORLOG("No reply from the interface at the end of the scan");
        return false;
    }
    std::string reply;
    int32_t n = 0;
    SENDH("SP", 2, reply, n);
    if (fatal()) return false;
    ANGCOM.CANGL = *g_scan_start;
    int32_t ierr = 0;
    DRIVEP(0, ierr);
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
        const float speed = GET_STEPSPEED(m, 0.0f);   // degrees per minute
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
    WAIT();
    if (fatal()) return;
    SCANSTRING = "SV" + std::string(36, '0');
    put_field(3, nint(static_cast<double>(TOUT) * 100.0));
}

void LOAD_SCAN_NSTEP_2(int32_t NSTEP) { put_field(9, NSTEP); }

void LOAD_SCAN_MOTOR_2(int32_t IMOT, float STEP) {
    if (IMOT < 1 || IMOT > 4) return;
    put_field(6 * IMOT + 9, nint(static_cast<double>(STEP) * MOTCOM.STPDG(IMOT)));
}

void START_SCAN_2() {
    for (int tries = 0;; ++tries) {
        std::string reply;
        int32_t n = 0;
        SENDH(SCANSTRING, 38, reply, n);
        if (fatal()) return;
        {
            // The interface answers "SS" once the whole scan has run.
            HeldReply held(scan_seconds(), "scan");
            SENDH("SS", 2, reply, n);
        }
        if (fatal()) return;
        if (reply.substr(0, 4) == "IR06") {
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
        if (n == 0 && scan_steps() && !back_to_scan_start()) return;
    }
}

void READ_COUNT_LINE_2(int32_t N, int32_t (&COUNTS)[4]) {
    for (int32_t& c : COUNTS) c = 0;
    const int32_t n = std::clamp<int32_t>(N, 1, 4);
    for (int tries = 0;; ++tries) {
        std::string reply;
        int32_t nret = 0;
        SENDH("XX", 2, reply, nret);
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
    SENDH("PI", 2, reply, n);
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
    g_scan_start.reset();
    LOAD_SCAN_COUNT_2(CTIME, TIMEUSED);
    if (fatal()) return;
    LOAD_SCAN_NSTEP_2(1);
    START_SCAN_2();
    if (fatal()) return;
    ScanCounts counts;
    READ_SCAN_2(1, counts);
    if (fatal()) return;
    RATE = static_cast<float>(counts(1)) / TIMEUSED;
    DISPLAY_COUNTER(RATE);
}

void RUNSCAN_2(int32_t& IAXIS, float STEP, float CTIME, int32_t NSTEP, ScanCounts& ICOUNT, int32_t& IERR,
               float& TIMEUSED, int32_t NOCENTRE, ScanAngles& SANGLE) {
    IERR = 0;
    const int32_t iax = IAXIS;
    const int32_t M = iax == 5 ? 1 : iax;
    ICOUNT.fill(0);
    if (NSTEP < 1 || NSTEP > MAX_STEPS) {
        refuse_scan(Line("*** Error calling runscan: ")
                        .i(NSTEP, 5)
                        .a(" steps requested. Max allowed with Stadi4 is ")
                        .i(MAX_STEPS, 3)
                        .str(),
                    IERR);
        return;
    }
    if (iax < 1 || iax > 5) {
        refuse_scan(Line("*** Error calling runscan: scan axis ").i(iax, 3).a(" cannot be scanned").str(), IERR);
        return;
    }

    Arr1<float, 4> CURPOS;
    RDALLMTR(CURPOS);
    if (fatal()) return;

    // Omega steps half of 2theta in theta/2theta, to whole omega steps.
    float H = 0.0f, S = 0.0f;
    if (iax == 1) {
        H = R_ANGLE(STEP / 2.0f, 2);
        S = 2.0f * H;
    } else {
        S = R_ANGLE(STEP, M);
    }

    if (NOCENTRE == 0) {
        const float half = S * static_cast<float>(NSTEP - 1) / 2.0f;
        Arr1<float, 4> start = CURPOS;
        start(M) -= half;
        DRIVE(M, start(M), 0, 0, IERR);
        if (fatal()) return;
        if (IERR == 0 && iax == 5) {
            // 2theta alone: omega (from the bisecting position) goes the other
            // way, so the omega motor keeps its place.
            start(2) += half / 2.0f;
            DRIVE(2, start(2), 0, 0, IERR);
            if (fatal()) return;
        }
        if (IERR != 0) {
            refuse_scan_at("start", start, IERR);
            return;
        }
    }

    const float P0 = RDMTR(M);
    if (fatal()) return;
    Arr1<float, 4> ENDPOS;
    RDALLMTR(ENDPOS);
    if (fatal()) return;
    g_scan_start = ENDPOS;
    // The setting after the last step: omega from the bisecting position
    // keeps its value in theta/2theta and falls by half of 2theta's travel
    // when 2theta moves alone.
    const float travel = static_cast<float>(NSTEP) * S;
    ENDPOS(M) += travel;
    if (iax == 5) ENDPOS(2) -= travel / 2.0f;
    if (scan_end_refused(ENDPOS, IERR)) return;

    LOAD_SCAN_COUNT_2(CTIME, TIMEUSED);
    if (fatal()) return;
    LOAD_SCAN_NSTEP_2(NSTEP);
    LOAD_SCAN_MOTOR_2(M, S);
    // The interface moves the circles behind the program's back.
    POSCOM.IFLAG(M) = 0;
    if (iax == 1 || iax == 5) POSCOM.IFLAG(2) = 0;
    if (iax == 1) LOAD_SCAN_MOTOR_2(2, H);

    DISPLAY_ACTION(iax, CURPOS);
    START_SCAN_2();
    g_scan_start.reset();
    if (fatal()) return;
    READ_SCAN_2(NSTEP, ICOUNT);
    if (fatal()) return;

    Arr1<float, SCAN_DIM> RCOUNT;
    float most = 0.0f;
    for (int32_t i = 1; i <= NSTEP; ++i) {
        SANGLE(i) = P0 + static_cast<float>(i - 1) * S;
        RCOUNT(i) = static_cast<float>(ICOUNT(i));
        most = std::max(most, RCOUNT(i));
    }
    PLOTSCAN(CURPOS, SANGLE.data(), RCOUNT.data(), SCAN_DIM, NSTEP, M);
    DISPLAY_COUNTER(most / TIMEUSED);
    DISPLAY_ACTION(0, CURPOS);
}

}  // namespace kelvor
