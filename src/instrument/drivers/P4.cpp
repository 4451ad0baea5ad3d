// P4 interface: the exchange, start-up, the motor model, defining positions,
// drives, the position and status query, the shutter and the waits.  Counts
// and scans are in P4_scan.cpp.

#include "instrument/drivers/P4.h"

#include <algorithm>
#include <cmath>

#include "instrument/controller/Comm.h"
#include "instrument/controller/reply_ledger.h"
#include "orientation/steps_and_limits.h"
#include "instrument/controller/position_cache.h"
#include "instrument/controller/shutter_record.h"
#include "instrument/drivers/step_speeds.h"
#include "instrument/drivers/P4_codec.h"
#include "instrument/drivers/P4_motion.h"
#include "instrument/drivers/held_reply.h"
#include "instrument/drivers/motor_model.h"
#include "instrument/controller/setting_display.h"
#include "kit/FILES.h"
#include "kit/Graphics.h"
#include "kit/fortran_format.h"
#include "kit/text_util.h"
#include "state/DRIVECOM.h"
#include "instrument/drivers/P4COM.h"
#include "state/device.h"
#include "state/flowcontrol.h"
#include "state/motor_control.h"
#include "state/newdif.h"

namespace kelvor {

namespace {

constexpr size_t RETSTRING_LENGTH = 100;
constexpr size_t SHOWN_REPLY = 80;
constexpr int32_t OPEN_ABOVE = 32768;
constexpr int SHUTTER_QUERIES = 6;

bool circle(int32_t m) { return m >= 1 && m <= 4; }

std::string name_of(int32_t m) { return std::string(1, MNAMCOM.MNAME(m)); }

void send(const std::string& command) {
    std::string reply;
    int32_t n = 0;
    SENDH_6(command, static_cast<int32_t>(command.size()), reply, n);
}

// The interface accepts rates from 100 to 600 only.
float rate_in_range(float r) { return (r > 600.0f || r < 100.0f) ? 600.0f : r; }

// Chi or phi as the interface reports it (controller degrees, possibly 0 to
// 360) at the whole turn nearest where the circle was last sent; a
// restricted circle whose nearest turn lies outside its limits is folded
// into them.
float fold_circle(int m, float value) {
    const double near = p4_motion::where(m);
    float v = static_cast<float>(value - 360.0 * std::round((value - near) / 360.0));
    const bool restricted = (m == 3 ? DEVCOM.CHI_RESTRICTED : DEVCOM.PHI_RESTRICTED) != 0;
    if (restricted && (v < MOTCOM.LIMITS(m, 1) || v > MOTCOM.LIMITS(m, 2))) {
        // The limits hold for controller values: the offset is taken off for
        // the fold and put back, never added twice.
        float angle = value - PARKCOM.OFFSETS(m);
        int32_t ierr = 0;
        PUT_INTO_RANGE(angle, m, ierr);
        if (ierr == 0) v = angle + PARKCOM.OFFSETS(m);
    }
    return v;
}

// The limit switch seen in a query: the circles stop where they are, shown as
// such, the shutter closes and the command ends.
void limit_switch_seen(RealsCref<4> ANGL) {
    Arr1<float, 4> at;
    for (int i = 1; i <= 4; ++i) {
        at(i) = ANGL(i) - PARKCOM.OFFSETS(i);
        POSCOM.STORED_POS(i) = at(i);
        POSCOM.IFLAG(i) = 0;
    }
    at(2) -= at(1) / 2.0f;
    POSCOM.STORED_POS(2) = at(2);
    DISPLAY_ACTION(12, at);
    if (MOTCOM.NOSHUT != 1) {
        SHUTTER_6(0);
        record_stop_close();
    }
    // Every drive is refused while the switch is reported, also the one that
    // would take the motor off it.
    WRITE_OUT_LONG(" The P4 interface drives no motor while a limit switch is active: move it off the switch"
                   " at the instrument",
                   Wrap::words);
    ERRORLOG("Limit switch active");
}

// Every answered query reads the shutter with the positions: one that
// answers a request sent after a close still in doubt, and says closed,
// confirms that close, whichever command asked.
void close_confirmed_by(int32_t status) {
    if (MOTCOM.SHUTTER_READABLE != 1 || MOTCOM.NOSHUT == 1 || status > OPEN_ABOVE) return;
    if (STOPCOM.CLOSE_AWAITS_ANSWER != 1 && STOPCOM.LAST_CLOSE != 3) return;
    if (!last_line_answers_since(STOPCOM.REQUESTS_BEFORE_CLOSE)) return;
    SET_SHUTTER_STATUS(0);
    STOPCOM.CLOSE_AWAITS_ANSWER = 0;
    STOPCOM.LAST_CLOSE = 1;
    DISPLAY_SHUTTER(0);
}

// One query whose results only the status keeps.
void query() {
    Arr1<float, 4> angl;
    int32_t ierr = 0;
    std::string reply;
    READ_ALL_MOTOR_INTERFACE_6(angl, ierr, reply);
}

// The circle's position in controller degrees (omega absolute), read through
// the position cache.
float controller_position(int32_t m) {
    float v = read_position(&P4_DRIVER, m) + PARKCOM.OFFSETS(m);
    if (fatal()) return 0.0f;
    if (m == 2) v += read_position(&P4_DRIVER, 1) / 2.0f;
    return v;
}

float frac(float x) { return x - std::trunc(x); }

std::string whole_degrees_command(int32_t m, int32_t k) { return "U" + name_of(m) + "," + std::to_string(k); }

bool free_circle(int32_t m) {
    return (m == 3 && DEVCOM.CHI_RESTRICTED == 0) || (m == 4 && DEVCOM.PHI_RESTRICTED == 0);
}

// A free chi or phi counts the whole degrees a definition sends it.  2theta,
// omega and a restricted chi or phi are sent their targets within their
// ranges, as the interface keeps their counts: a definition leaves the whole
// turns between the count and the program's value as they were.
void note_definition(int32_t m, float angle, int32_t k) {
    if (free_circle(m)) {
        p4_motion::defined(m, angle, k);
    } else {
        p4_motion::seen(m, angle);
    }
}

// A free chi or phi whose count this run has not set may stand whole turns
// from what the interface reports (an earlier run left it wound).  Before
// its first drive it is given the whole degrees it reports, which brings
// the count within the turn it reports, without moving it.
void count_from_report(int32_t m) {
    if (!free_circle(m) || p4_motion::count_known(m)) return;
    double reported = 0.0;
    if (!p4_motion::report_current(m, reported)) {
        query();
        if (fatal() || !p4_motion::report_current(m, reported)) return;
    }
    const auto k = static_cast<int32_t>(std::floor(reported));
    P4COM.P4_REPLY = 0;
    send(whole_degrees_command(m, k));
    if (!fatal()) p4_motion::defined(m, p4_motion::where(m), k);
}

}  // namespace

void SENDH_6(std::string_view STRING, int32_t N, std::string& RESULT, int32_t& NRET) {
    SEND_STRING_PORT(STRING, N, P4COM.P4_REPLY == 1 ? ThenRead::reply : ThenRead::nothing);
    if (fatal()) {
        // The terminator alone, so the interface drops what it received of
        // the line.  Whatever it answers is discarded before the next
        // command whose reply is read goes out, so nothing is read here.
        SEND_STRING_PORT(STRING, 0, ThenRead::nothing);
        RESULT.clear();
        NRET = 0;
        return;
    }
    if (P4COM.P4_REPLY != 1) return;
    READ_STRING_PORT(RESULT, NRET);
    if (fatal()) return;
    if (NRET > 0) {
        const auto code = static_cast<unsigned char>(RESULT[0]);
        if (code < 32 || code > 126) {
            WRITE_OUT(Line("Illegal first character no. ").i(code, 3).a(" returned from interface").str());
            RESULT.erase(0, 1);
            NRET -= 1;
        }
    }
}

void WAKE_MOTORS_6() {
    P4COM.P4_REPLY = 0;
    send("\r");
    if (!fatal()) return;
    send("\r");
    if (!fatal()) return;
    reread_positions(&P4_DRIVER);
}

void INIT_MOTORS_6() {
    P4COM.P4_REPLY = 0;
    for (int m = 1; m <= 4; ++m) {
        send("S" + name_of(m) + "," + fmt_f(MOTCOM.RATES(m, 1), 10, 6));
        if (fatal()) return;
    }
    for (int m = 3; m <= 4; ++m) {
        send("B" + name_of(m) + fmt_f(MOTCOM.LIMITS(m, 1), 10, 5) + fmt_f(MOTCOM.LIMITS(m, 2), 10, 5));
        if (fatal()) return;
    }
}

void CHECK_MOTOR_6(int IMOT, RealsCref<10> MOTOR_PARM, int32_t& /*IERR*/) {
    const float* p = MOTOR_PARM.data();
    for (int k = 1; k <= 4; ++k) MOTCOM.RATES(IMOT, k) = p[k];
    MOTCOM.RATES(IMOT, 1) = rate_in_range(MOTCOM.RATES(IMOT, 1));
    MOTCOM.RATES(IMOT, 3) = rate_in_range(MOTCOM.RATES(IMOT, 3));
    MOTCOM.STPDG(IMOT) = p[0];
    const float speed = motor_model::speed_of_rate(MOTCOM.RATES(IMOT, 1), MOTCOM.STPDG(IMOT));
    for (int k = 1; k <= 3; ++k) MOTCOM.SPEED(IMOT, k) = speed;
    motor_model::store_limits(IMOT, p, {-106.0f, 116.0f, -40.0f, 40.0f, 35.0f});
}

void LOAD_MOTOR_INTERFACE_6(int32_t IMOT, float ANGLE) {
    if (!circle(IMOT)) return;
    // Both positions in controller degrees: the fraction and the whole
    // degrees are compared in one frame.
    const float Q = controller_position(IMOT);
    if (fatal()) return;
    P4COM.P4_REPLY = 0;
    const float X = frac(Q) - R_ANGLE(frac(ANGLE), IMOT);
    send("EZ" + name_of(IMOT) + "," + fmt_f(X, 8, 3));
    if (fatal()) return;
    const float positive = ANGLE < 0.0f ? ANGLE + 360.0f : ANGLE;
    int32_t K = int_part(positive);
    send(whole_degrees_command(IMOT, K));
    if (fatal()) return;
    note_definition(IMOT, ANGLE, K);

    POSCOM.IFLAG(IMOT) = 0;
    if (IMOT == 1) POSCOM.IFLAG(2) = 0;
    const float Q2 = controller_position(IMOT);
    if (fatal()) return;
    const int32_t D = int_part(ANGLE) - int_part(Q2);
    if (D == 0) return;
    K += D;
    P4COM.P4_REPLY = 0;
    send(whole_degrees_command(IMOT, K));
    if (!fatal()) note_definition(IMOT, ANGLE, K);
}

void CHECK_LIMITS_6() {
    if ((P4COM.P4_STATUS & 1) == 1) ERRORLOG("Limit switch active");
}

void LOAD_DRIVE_6(int32_t IMOT, float TARGET, float /*DIST*/) {
    if (!circle(IMOT)) return;
    P4COM.P4_REPLY = 0;
    send("F" + name_of(IMOT) + "," + fmt_f(static_cast<float>(p4_motion::target_value(IMOT, TARGET)), 8, 3));
    if (!fatal()) p4_motion::loaded(IMOT, TARGET);
}

void START_DRIVE_6() {
    P4COM.P4_REPLY = 0;
    send("D");
    if (fatal()) return;
    p4_motion::started();
    note_move_sent();
}

void DRIVE_MOTOR_6(int32_t IMOT, float TARGET, float DIST) {
    if (!circle(IMOT)) return;
    count_from_report(IMOT);
    if (fatal()) return;
    LOAD_DRIVE_6(IMOT, TARGET, DIST);
    START_DRIVE_6();
}

void DRIVE_MOTOR_ALL_6() {
    for (int m = 3; m <= 4; ++m) {
        count_from_report(m);
        if (fatal()) return;
    }
    for (int i = 1; i <= 4; ++i) {
        LOAD_DRIVE_6(i, DRIVECOM.ABS_XP(i), DRIVECOM.DIST(i));
        if (fatal()) return;
    }
    START_DRIVE_6();
}

void DRIVE_MOTOR_REL_6(int32_t IMOT, float DELTA, int32_t ISTART, std::string& RESULT) {
    if (!circle(IMOT)) return;
    P4COM.P4_REPLY = 0;
    const std::string command = "A" + name_of(IMOT) + "," + fmt_f(DELTA, 8, 3);
    int32_t n = 0;
    SENDH_6(command, static_cast<int32_t>(command.size()), RESULT, n);
    POSCOM.IFLAG(IMOT) = 0;
    if (fatal()) return;
    p4_motion::loaded(IMOT, p4_motion::where(IMOT) + DELTA);
    if (ISTART == 1) START_DRIVE_6();
}

void READ_ALL_MOTOR_INTERFACE_6(RealsRef<4> ANGL, int32_t& IERR, std::string& RETSTRING) {
    IERR = 1;
    for (int i = 1; i <= 4; ++i) ANGL(i) = 0.0f;
    P4COM.P4_REPLY = 1;
    std::string reply;
    int32_t n = 0;
    // The interface answers once no motor moves.
    {
        HeldReply held(p4_motion::seconds_in_motion(), "move", p4_motion::seconds_since_start());
        SENDH_6("U0,0", 4, reply, n);
    }
    RETSTRING = reply.substr(0, RETSTRING_LENGTH);
    // A reply that did not come: the moves under way may only be slower than
    // the profile says, so they are still waited for.  Asked again by the
    // caller's retries, the query waits the reply wait at least, in full;
    // after a halt, which cuts the waits short, the next command's query
    // waits for them again.  The waits of the motors ask no more meanwhile:
    // the read that follows them asks.
    if (n == 0 && p4_motion::seconds_in_motion() > 0.0) p4_motion::query_unanswered();
    if (fatal()) return;
    // A line that is no answer to the query (a count's late reply) answers
    // nothing asked since.
    if (n < p4::QUERY_LENGTH) {
        if (n > 0) disown_last_line();
        return;
    }
    const std::optional<p4::Query> q = p4::parse_query(reply);
    if (!q) {
        disown_last_line();
        WRITE_OUT(reply.substr(0, SHOWN_REPLY));
        return;
    }
    p4_motion::at_rest();
    // Held until no motor moves: a query sent after the move confirms its end.
    if (last_line_answers_since(STOPCOM.REQUESTS_BEFORE_MOVE)) note_motion_ended();
    ANGL(1) = q->tth;
    ANGL(2) = q->omega;
    ANGL(3) = q->chi;
    ANGL(4) = q->phi;
    P4COM.P4_STATUS = q->status;
    P4COM.P4_STATUS2 = q->status2;
    p4_motion::reported(3, q->chi);
    p4_motion::reported(4, q->phi);
    close_confirmed_by(q->status);

    for (int i = 1; i <= 2; ++i) {
        ANGL(i) = R_ANGLE(ANGL(i), i);
        if (ANGL(i) > 180.0f) ANGL(i) -= 360.0f;
    }
    for (int i = 3; i <= 4; ++i) ANGL(i) = R_ANGLE(fold_circle(i, R_ANGLE(ANGL(i), i)), i);
    if (DEVCOM.FIXED_PHI_MODE == 1) {
        const float t = 1.5f / MOTCOM.STPDG(4);
        if (std::fabs(ANGL(4)) < t) ANGL(4) = 0.0f;
        if (std::fabs(ANGL(4) + 180.0f) < t || std::fabs(ANGL(4) - 180.0f) < t) ANGL(4) = 180.0f;
    }
    for (int i = 1; i <= 4; ++i) p4_motion::seen(i, ANGL(i));
    if ((P4COM.P4_STATUS & 1) == 1) limit_switch_seen(ANGL);
    IERR = 0;
}

void SHUTTER_6(int32_t ISTATE) {
    P4COM.P4_REPLY = 0;
    send(ISTATE == 1 ? "W+1" : "W-1");
}

void STOP_ALL_6() {
    note_stop_sent();
    if (MOTCOM.NOSHUT == 1) return;
    SHUTTER_6(0);
    record_stop_close();
}

void WAIT_6() {
    P4COM.P4_STATUS2 = 0;
    if (!p4_motion::unanswered()) query();
}

void WAIT_MOTOR_6(int32_t /*IMOT*/, int32_t& ISTAT) {
    ISTAT = 0;
    if (!p4_motion::unanswered()) query();
}

// The shutter's bit comes with the positions.  A query that brought no
// readable answer says nothing of the shutter (the status kept is an older
// query's): it is asked again, and the sixth failure is an error.
void GET_SHUTTER_STATUS_6(int32_t& ISTATE) {
    for (int queries = 1; queries <= SHUTTER_QUERIES; ++queries) {
        Arr1<float, 4> angl;
        int32_t ierr = 0;
        std::string reply;
        READ_ALL_MOTOR_INTERFACE_6(angl, ierr, reply);
        if (fatal()) return;
        if (ierr == 0) {
            ISTATE = P4COM.P4_STATUS > OPEN_ABOVE ? 1 : 0;
            return;
        }
    }
    ERRORLOG("No readable reply from the interface to get_shutter");
}

namespace {
void nothing() {}
void nothing_filter(int32_t) {}
void nothing_slit(char) {}
void no_single_read(int32_t, int32_t&, float&, std::string&) {}

// The program steps the scan: a relative move, the wait, a count.
const ScanPrimitives SCAN_6{
    .most_points = MOST_POINTS_6,
    .too_many_points = " steps requested              Max allowed: ",
    .scannable = SCANNABLE_6,
    .opens_shutter = true,
    .shows_setting_first = true,
    .start = ScanStart::test_and_move_by,
    .two_theta_alone_returns_1 = true,
    .move_by = MOVE_BY_6,
};

// No command stops a moving motor.
void check_profile_6() { WARNING(" The P4 interface cannot stop a moving motor: the halt closes the shutter only"); }
}  // namespace

const DriverTable P4_DRIVER{
    .name = "P4",
    .reads_all_circles = true,
    .holds_replies = true,
    .drives_omega_relative = true,
    .skips_telescope_question = true,
    .replies_by_request = true,
    .SENDH = SENDH_6,
    .CHECK_MOTOR = CHECK_MOTOR_6,
    .INIT_MOTORS = INIT_MOTORS_6,
    .WAKE_MOTORS = WAKE_MOTORS_6,
    .READ_MOTOR_INTERFACE = no_single_read,
    .READ_ALL_MOTOR_INTERFACE = READ_ALL_MOTOR_INTERFACE_6,
    .LOAD_MOTOR_INTERFACE = LOAD_MOTOR_INTERFACE_6,
    .CHECK_LIMITS = CHECK_LIMITS_6,
    .DRIVE_MOTOR_ALL = DRIVE_MOTOR_ALL_6,
    .DRIVE_MOTOR = DRIVE_MOTOR_6,
    .WAIT_MOTOR = WAIT_MOTOR_6,
    .WAIT = WAIT_6,
    .STOP_ALL = STOP_ALL_6,
    .FINISH = nothing,
    .XCOUNT = XCOUNT_6,
    .SET_COUNTTIME = SET_COUNTTIME_6,
    .SHUTTER = SHUTTER_6,
    .GET_SHUTTER_STATUS = GET_SHUTTER_STATUS_6,
    .SET_FILTER = nothing_filter,
    .SET_SLIT = nothing_slit,
    .GET_STEPSPEED = GET_STEPSPEED_6,
    .scan = &SCAN_6,
    .check_profile = check_profile_6,
    .counting = count_reply_held,
};

namespace {
const ControllerFamily registration{6, P4_DRIVER};
}  // namespace

}  // namespace kelvor
