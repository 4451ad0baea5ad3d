// The SMC protocol core: the exchange and its acknowledge, the status query
// with its limit-switch stop, the waits, the stop, the shutter, filters and
// half slits, and the wake-up at start.
#include "instrument/drivers/SMC_common.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "instrument/controller/Comm.h"
#include "instrument/controller/shutter_record.h"
#include "instrument/drivers/SMC_send.h"
#include "instrument/controller/event_wait.h"
#include "instrument/controller/position_cache.h"
#include "platform/clock.h"
#include "kit/FILES.h"
#include "kit/clock.h"
#include "kit/fortran_format.h"
#include "instrument/drivers/JMOTOR.h"
#include "state/comport.h"
#include "state/flowcontrol.h"
#include "state/newdif.h"
#include "state/reset.h"

namespace kelvor::smc {

namespace {

constexpr char ACK = '\x06';
constexpr char ETX = '\x03';
// A query answered by an empty or undecodable line is asked again; the
// sixth failure is an error.
constexpr int QUERY_FAILURES = 5;
// Lines passed over at most for one question as answers to another.
constexpr int STRAY_REPLIES = 3;

// A reply that plainly answers another question than QUERY: the late answer
// to an earlier one, come in after this question was asked.  A status is
// whole numbers in "axis:value;" groups, a position always has a decimal
// point; anything else is left to the question's own decoder.
bool answers_another_question(std::string_view query, std::string_view line) {
    if (line.empty()) return false;
    const bool has_point = line.find('.') != std::string_view::npos;
    const bool status_form = line.find(':') != std::string_view::npos &&
                             line.find_first_not_of("0123456789:;") == std::string_view::npos;
    if (query == "?S;") return has_point;
    if (query.substr(0, 2) == "?P") return status_form;
    if (query == "?IO;") return has_point || status_form;
    return false;
}

// The controller is asked for its status at the first tick of a wait and
// then every STATUS_PACE_MS, the wait's timer set to that pace: a motor's
// stop is still seen within a tenth of a second, while the line and the
// program stay quiet through a long move.  A program of N counts of T
// seconds, each after a step move, cannot end before N x (T + the step's
// travel at its speed) has passed: it is not asked about before then.  A
// drive cannot end before each motor has covered its travel at the fastest
// speed of its move line: until a pace before the last motor's end, the
// controller is asked only every DRIVE_PACE_MS (for a limit switch), also
// in the wait for a motor that should have arrived before the others (the
// SMC9000 reports no axis at rest while its program runs, and the motors of
// a drive are waited for one after the other).  The halt icon is served all
// the while, at once, by the event wait.
constexpr int64_t STATUS_PACE_MS = 100;
constexpr int64_t DRIVE_PACE_MS = 500;
constexpr int64_t A_DAY_MS = 86400000;

// The controller's program as this driver sent it: its repetitions, count
// time and longest step move, and when it cannot have ended before
// (program's clock).
struct ProgramSeen {
    int32_t repeats = 0;
    double count_s = 0.0;
    double step_s = 0.0;
    int64_t not_before_ms = 0;
    bool moves = false;   // a move line is among its lines
};
ProgramSeen g_program;

// The drive loaded and started: each motor's least time to its target (by
// program motor number), and once started when it cannot have arrived.
struct DriveSeen {
    std::array<double, 11> least_s{};
    std::array<std::optional<double>, 11> target;
    std::array<int64_t, 11> not_before_ms{};
};
DriveSeen g_drive;

// Where each motor was last known to stand, in controller units (read,
// defined, or the target of a drive started): a travel handed over with a
// drive is never taken as longer than from there.  A stop, or a scan's
// steps, make it unknown.
std::array<std::optional<double>, 11> g_known_pos;

int64_t ms_after(int64_t now, double s) {
    return s > 0.0 && std::isfinite(s) ? now + static_cast<int64_t>(std::min(s * 1000.0, double(A_DAY_MS))) : 0;
}

// A step line of the scan block: axis digit, ":", the step, "S", the speed
// in steps per second, ";" (a drive's move line has "A" after the colon).
void note_step_line(std::string_view command) {
    if (command.size() < 5 || command[0] < '1' || command[0] > '9' || command[1] != ':' || command[2] == 'A') return;
    const size_t s = command.find('S');
    if (s == std::string_view::npos) return;
    const int32_t motor = JMOTOR(command[0] - '0');
    if (motor < 1 || motor > 10) return;
    g_known_pos[static_cast<size_t>(motor)].reset();
    const double step = std::fabs(std::atof(std::string(command.substr(2, s - 2)).c_str()));
    const double speed = std::atof(std::string(command.substr(s + 1)).c_str());
    const double steps = step * MOTCOM.STPDG(motor);
    if (speed > 0.0 && steps > 0.0) g_program.step_s = std::max(g_program.step_s, steps / speed);
}

// Notes what a command tells of the length of the program or drive.
void note_program(std::string_view command) {
    if (command == "CLR;" || command == "Q;") {
        g_program = {};
        g_drive = {};
        if (command == "Q;") g_known_pos = {};
    } else if (command.substr(0, 6) == "GSB10*") {
        g_program.repeats = std::atoi(std::string(command.substr(6)).c_str());
    } else if (command.size() > 4 && command.substr(0, 3) == "CNT" && command.back() == ';') {
        g_program.count_s = std::atof(std::string(command.substr(3)).c_str());
    } else if (command == "START:;") {
        if (g_program.moves) note_move_sent();
        const int64_t now = platform::monotonic_ms();
        g_program.not_before_ms = ms_after(now, g_program.repeats * (g_program.count_s + g_program.step_s));
        for (size_t k = 1; k < g_drive.least_s.size(); ++k) {
            g_drive.not_before_ms[k] = ms_after(now, g_drive.least_s[k]);
            g_drive.least_s[k] = 0.0;
            if (g_drive.target[k]) g_known_pos[k] = g_drive.target[k];
            g_drive.target[k].reset();
        }
    } else {
        if (command.size() > 2 && command[0] >= '1' && command[0] <= '9' && command[1] == ':') g_program.moves = true;
        note_step_line(command);
    }
}

// How long until the controller is asked again about a motion that cannot
// end before NOT_BEFORE_MS (0: unknown).
int64_t next_ask_in(int64_t now, int64_t not_before_ms) {
    const int64_t pace_from = not_before_ms - STATUS_PACE_MS;
    return now >= pace_from ? STATUS_PACE_MS : std::min(DRIVE_PACE_MS, pace_from - now);
}

int64_t drive_end_ms() { return *std::max_element(g_drive.not_before_ms.begin(), g_drive.not_before_ms.end()); }

struct PacedPoll {
    Model model;
};

// A motor the controller reported moving is taken as still moving, without
// asking again, until its next turn to be asked (the wait's timer set to
// it); a stop forgets it.
struct MovingSeen {
    int32_t motor = 0;
    int64_t until_ms = 0;
};
MovingSeen g_moving;
[[maybe_unused]] const bool moving_registered = register_reset([] {
    g_moving = {};
    g_program = {};
    g_drive = {};
    g_known_pos = {};
});

// Each poll starts from no motor at rest: a motor that no axis reports is
// never taken for one at rest.
bool all_at_rest(void* context) {
    const PacedPoll& p = *static_cast<const PacedPoll*>(context);
    const int64_t now = platform::monotonic_ms();
    if (now < g_program.not_before_ms - STATUS_PACE_MS) {
        poll_again_in(static_cast<int>(std::min<int64_t>(g_program.not_before_ms - STATUS_PACE_MS - now, A_DAY_MS)));
        return false;
    }
    poll_again_in(static_cast<int>(next_ask_in(now, drive_end_ms())));
    const Model m = p.model;
    Arr1<int32_t, 10> status;
    status.fill(0);
    int32_t ready = 0;
    GET_STATUS(m, status, ready);
    if (fatal()) return true;
    int32_t at_rest = 0;
    for (int k = 1; k <= 10; ++k) at_rest += status(k);
    return at_rest == MOTCOM.NMOTORS && (m == Model::smc9000 || ready == 1);
}

// What a stop got onto the line.
struct StopSent {
    bool stop = false;    // "Q;" and its acknowledge
    bool close = false;   // "IO0;"
};

// "Q;", its acknowledge and, unless NOSHUT, "IO0;".  A line that fails on
// the way ends the stop; the error is reported.  After an error reported
// before, the lines are sent all the same, but nothing says they went out.
StopSent send_stop(Model m) {
    g_moving = {};
    note_stop_sent();
    StopSent sent;
    const bool failed_before = fatal();
    auto failed = [&] { return !failed_before && fatal(); };
    send_command(m, "Q;");
    if (failed()) return sent;
    SEND_ACK(m);
    if (failed()) return sent;
    sent.stop = !failed_before;
    if (MOTCOM.NOSHUT != 0) return sent;
    send_command(m, "IO0;");
    if (failed()) return sent;
    sent.close = !failed_before;
    return sent;
}

// The controller no longer answers its status query, and the wait that
// asked gives up.  A lost reply is no lost line: the controller may still
// obey what it is sent, so whatever it runs is stopped and the shutter
// closed, neither confirmed.
void stop_unanswered(Model m) {
    const int64_t mark = serial_requests_sent();
    const StopSent sent = send_stop(m);
    if (sent.stop && motion_in_doubt()) record_stop_unconfirmed(mark);
    if (sent.close) record_close_unconfirmed();
}

}  // namespace

void note_move(int32_t IMOT, float TARGET, float DIST, int32_t fastest_rate) {
    if (IMOT < 1 || IMOT > 10) return;
    const auto k = static_cast<size_t>(IMOT);
    g_drive.target[k] = TARGET;
    double travel = std::fabs(static_cast<double>(DIST));
    if (g_known_pos[k]) travel = std::min(travel, std::fabs(TARGET - *g_known_pos[k]));
    const double steps = travel * MOTCOM.STPDG(IMOT);
    g_drive.least_s[k] = fastest_rate > 0 && std::isfinite(steps) && steps > 0.0 ? steps / fastest_rate : 0.0;
}

void note_position(int32_t IMOT, float POS) {
    if (IMOT >= 1 && IMOT <= 10) g_known_pos[static_cast<size_t>(IMOT)] = POS;
}

bool send_command(Model m, std::string_view command) {
    std::string reply;
    int32_t n = 0;
    SENDH(m, command, static_cast<int32_t>(command.size()), reply, n);
    return !fatal();
}

std::string query(Model m, std::string_view command, int32_t& NRET) {
    std::string reply;
    NRET = 0;
    SENDH(m, command, static_cast<int32_t>(command.size()), reply, NRET);
    return reply;
}

void SENDH(Model m, std::string_view STRING, int32_t N, std::string& RESULT, int32_t& NRET) {
    RESULT.clear();
    NRET = 0;
    note_program(STRING.substr(0, static_cast<size_t>(std::max<int32_t>(N, 0))));
    const char first = STRING.empty() ? ' ' : STRING.front();
    // Only a query is answered.
    SEND_STRING_PORT(STRING, N, first == '?' ? ThenRead::reply : ThenRead::nothing);
    if (fatal()) {
        // The controller may have taken part of a line: one acknowledge
        // closes the exchange (not after a failed acknowledge itself).
        if (first != ACK) SEND_ACK(m);
        return;
    }
    if (first != '?') return;
    if (m == Model::smc9000) DELAY(std::max<int32_t>(PORTCOM.SEND_READ_DELAY, 0));
    // The count reader takes the lines of "?CNT;" itself.
    if (STRING.substr(1, 3) == "CNT") return;
    const std::string_view question = STRING.substr(0, static_cast<size_t>(std::max<int32_t>(N, 0)));
    for (int stray = 0;; ++stray) {
        READ_STRING_PORT(RESULT, NRET);
        if (m == Model::smc9300 && NRET > 0 && RESULT.front() == ETX) {
            RESULT.erase(0, 1);
            --NRET;
        }
        // Taking it would leave every later question one answer behind:
        // its own answer follows it.
        const std::string_view line =
            std::string_view(RESULT).substr(0, static_cast<size_t>(std::max<int32_t>(NRET, 0)));
        if (fatal() || stray == STRAY_REPLIES || !answers_another_question(question, line)) return;
    }
}

void SEND_ACK(Model m) {
    std::string reply;
    int32_t n = 0;
    SENDH(m, std::string_view(&ACK, 1), 1, reply, n);
}

void GET_STATUS(Model m, Arr1<int32_t, 10>& IMOTORSTATUS, int32_t& IREADY) {
    for (int failures = 0;;) {
        int32_t n = 0;
        const std::string reply = query(m, "?S;", n);
        if (fatal()) return;
        SEND_ACK(m);
        if (fatal()) return;

        std::string text;
        if (n == 0) {
            text = "Null string from controller to wait";
        } else {
            const StatusReply s = decode_status(reply, MOTCOM.NMOTORS, m);
            for (int32_t j = 1; j <= s.decoded; ++j) {
                const int32_t motor = JMOTOR(j);
                if (motor >= 1 && motor <= 10) IMOTORSTATUS(motor) = s.rest[static_cast<size_t>(j - 1)];
            }
            if (m == Model::smc9300 && s.decoded > 0) IREADY = s.ready;
            if (s.end == StatusReply::End::complete) {
                int32_t at_rest = 0;
                for (int k = 1; k <= 10; ++k) at_rest += IMOTORSTATUS(k);
                // Every motor at rest: whatever move went out has ended.
                if (at_rest == MOTCOM.NMOTORS && (m == Model::smc9000 || IREADY == 1)) note_motion_ended();
                return;
            }
            if (s.end == StatusReply::End::limit_switch) {
                const std::string limit = "Limit switch active for motor" + fmt_i(JMOTOR(s.axis), 2);
                STOP_ALL(m);
                ERRORLOG(limit);
                return;
            }
            text = "Decode Error in wait. String was:" + reply.substr(0, static_cast<size_t>(n));
        }
        ++failures;
        WARNING(text);
        if (failures > QUERY_FAILURES) {
            stop_unanswered(m);
            ERRORLOG(text);
            return;
        }
    }
}

void WAIT(Model m) {
    if (fatal()) return;
    PacedPoll poll{m};
    wait_in_event_loop(all_at_rest, &poll);
}

void WAIT_MOTOR(Model m, int32_t IMOT, int32_t& ISTAT) {
    const int64_t now = platform::monotonic_ms();
    if (IMOT == g_moving.motor && now < g_moving.until_ms) {
        ISTAT = 1;
        poll_again_in(static_cast<int>(g_moving.until_ms - now));
        return;
    }
    g_moving = {};
    Arr1<int32_t, 10> status;
    status.fill(0);
    int32_t ready = 0;
    GET_STATUS(m, status, ready);
    // A motor outside the table is never reported: nothing to wait for.
    ISTAT = (IMOT < 1 || IMOT > 10 || status(IMOT) == 1) ? 0 : 1;
    if (ISTAT == 1 && !fatal()) {
        const int64_t next = next_ask_in(now, drive_end_ms());
        g_moving = {IMOT, now + next};
        poll_again_in(static_cast<int>(next));
    }
}

void CHECK_LIMITS(Model m) {
    Arr1<int32_t, 10> status;
    status.fill(0);
    int32_t ready = 0;
    GET_STATUS(m, status, ready);
}

void STOP_ALL(Model m) {
    if (send_stop(m).close) record_stop_close();
}

void SHUTTER(Model m, int32_t ISTATE) {
    if (ISTATE == 1) send_command(m, "IO1;");
    if (ISTATE == 0) send_command(m, "IO0;");
}

void GET_SHUTTER_STATUS(Model m, int32_t& ISTATE) {
    for (int failures = 0;;) {
        int32_t n = 0;
        const std::string reply = query(m, "?IO;", n);
        if (fatal()) return;
        SEND_ACK(m);
        if (fatal()) return;

        std::string text;
        if (n == 0) {
            text = "Null string from controller to get_shutter";
        } else if (n == 1) {
            const std::optional<int32_t> state = decode_shutter(reply);
            if (state) ISTATE = *state;
            if (state && (ISTATE == 0 || ISTATE == 1)) return;
            text = "Controller returned shutter status = " + fmt_i(ISTATE, 5);
        } else {
            text = "String from controller to get_shutter was:" + reply.substr(0, static_cast<size_t>(n));
        }
        ++failures;
        if (failures > QUERY_FAILURES) {
            ERRORLOG(text);
            return;
        }
        WARNING(text);
    }
}

void SET_FILTER(Model m, int32_t IFILTER) {
    WAIT(m);
    if (fatal()) return;
    send_command(m, std::string("*FI") + digit_field(IFILTER) + ";");
}

void SET_SLIT(Model m, char ASLIT) {
    char c = ASLIT;
    if (c >= 'a') c = static_cast<char>(c - 32);
    int32_t code = 0;
    switch (c) {
        case 'T': code = 4; break;
        case 'B': code = 1; break;
        case 'L': code = 3; break;
        case 'R': code = 2; break;
        case 'O': code = 0; break;
        default: return;
    }
    WAIT(m);
    if (fatal()) return;
    send_command(m, std::string("*HS") + digit_field(code) + ";");
}

void WAKE_MOTORS(Model m, const DriverTable& family) {
    SEND_ACK(m);
    if (fatal()) return;
    reread_positions(&family);
}

}  // namespace kelvor::smc
