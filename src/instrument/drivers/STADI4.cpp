// STADI4 interface: the exchange with its retries and the operations that
// need no motor arithmetic (wake-up, initialisation, finish, stop, shutter).
// Motors and drives are in STADI4_motors.cpp, scans and counts in
// STADI4_scan.cpp.

#include "instrument/drivers/STADI4.h"

#include <algorithm>

#include "instrument/controller/Comm.h"
#include "instrument/controller/reply_ledger.h"
#include "instrument/controller/shutter_record.h"
#include "instrument/drivers/step_speeds.h"
#include "instrument/drivers/STADI4_codec.h"
#include "kit/FILES.h"
#include "kit/Graphics.h"
#include "kit/clock.h"
#include "kit/fortran_format.h"
#include "kit/text_util.h"
#include "state/comport.h"
#include "state/flowcontrol.h"
#include "state/newdif.h"
#include "state/reset.h"

namespace kelvor {

int32_t IR_CODE = 0;
[[maybe_unused]] const bool ir_registered = register_reset([] { IR_CODE = 0; });

namespace {

constexpr int RETRIES = 5;           // a command goes out six times at most
constexpr int32_t STOP_PAUSE_MS = 1000;
constexpr int32_t WAKE_PAUSE_MS = 1000;

// The command as the interface receives it: its first N characters, blanks
// where STRING is shorter.
std::string sent_text(std::string_view STRING, int32_t N) {
    const int32_t n = std::clamp<int32_t>(N, 0, SERIAL_LINE_MAX);
    return pad_right(STRING.substr(0, std::min<size_t>(STRING.size(), static_cast<size_t>(n))),
                     static_cast<size_t>(n));
}

void send_unchecked(std::string_view text) { SEND_STRING_PORT(text, static_cast<int32_t>(text.size())); }

// "SP" ends whatever the interface was doing, and the reply it held for it
// with it: none is owed any more.
void stop_interface() {
    send_unchecked("SP");
    if (fatal()) return;
    forget_replies_owed();
    DELAY(STOP_PAUSE_MS);
}

}  // namespace

void SENDH_2(std::string_view STRING, int32_t N, std::string& RESULT, int32_t& NRET) {
    IR_CODE = 0;
    RESULT.clear();
    NRET = 0;
    const std::string command = sent_text(STRING, N);
    for (int tries = 0;; ++tries) {
        SEND_STRING_PORT(STRING, N);
        if (fatal()) return;
        if (command.substr(0, 2) == "SP") {
            forget_replies_owed();
            DELAY(STOP_PAUSE_MS);
            return;
        }
        DELAY(PORTCOM.SEND_READ_DELAY);
        READ_STRING_PORT(RESULT, NRET);
        if (fatal()) return;
        RESULT = std::string(stadi4::without_leading_junk(RESULT));
        NRET = static_cast<int32_t>(RESULT.size());

        // The interface answers the start of a scan once the scan has run:
        // a reply that never came is not asked for again here, which would
        // run the scan once more from where its steps left the circles
        // (START_SCAN_2 decides).
        if (NRET == 0 && command == "SS") return;

        const stadi4::Judgement j = stadi4::judge_reply(command, RESULT);
        IR_CODE = j.code;
        // The reply to a drive comes once it has ended, on a switch or not.
        const bool ended = j.verdict == stadi4::Verdict::accepted || j.verdict == stadi4::Verdict::limit_switch;
        if (command == "DR" && ended) note_motion_ended();
        if (j.verdict == stadi4::Verdict::accepted) {
            if (tries > 0) MESSAGE("Recovered from communications error," + std::string(" interface returned ") + RESULT);
            return;
        }
        if (j.verdict == stadi4::Verdict::limit_switch) {
            STOP_ALL_2();
            ERRORLOG(j.text);
            return;
        }
        if (tries == RETRIES) {
            ERRORLOG(Line()
                         .i(RETRIES, 2)
                         .a(" consecutive failures in reading response from")
                         .a(" interface. Last response was: ")
                         .a(RESULT)
                         .str());
            return;
        }
        warn_in_wait(j.text);
        RESULT.clear();
        NRET = 0;
    }
}

void WAKE_MOTORS_2() {
    send_unchecked("XX");
    if (fatal()) return;
    DELAY(WAKE_PAUSE_MS);
    std::string line;
    int32_t n = 0;
    READ_STRING_PORT(line, n);   // whatever the interface had to say
    if (fatal()) return;
    send_unchecked("OS000000");
    if (fatal()) return;
    for (;;) {
        READ_STRING_PORT(line, n);
        if (fatal()) return;
        if (n == 4 && line == "IR00") continue;
        if (n == 4 && line == "IR08") return;
        ERRORLOG(Line("Wake_motors got ").i(n, 3).a("characters ").a(line).a(" in response to OS000000").str());
        return;
    }
}

void INIT_MOTORS_2() {
    std::string reply;
    int32_t n = 0;
    SENDH_2("P0", 2, reply, n);
}

void FINISH_2() { stop_interface(); }

void STOP_ALL_2() {
    note_stop_sent();
    stop_interface();
    if (fatal()) return;
    if (MOTCOM.NOSHUT == 1) return;
    const int64_t mark = serial_requests_sent();
    send_unchecked("OS000000");
    if (fatal()) return;
    // The shutter cannot be read back: only the interface's "IR08" to this
    // close says that it closed.  Whatever else comes (a reply the stop cut
    // short), or nothing, leaves it in doubt.
    std::string line;
    int32_t n = 0;
    READ_STRING_PORT(line, n);
    const std::string_view reply = stadi4::without_leading_junk(line);
    if (reply.substr(0, 4) == "IR08" && last_line_answers_since(mark)) {
        // The interface answered after the stop: it has taken it.
        note_motion_ended();
        record_stop_close_reply(StopCloseReply::confirmed);
    } else
        record_stop_close_reply(reply.empty() ? StopCloseReply::nothing : StopCloseReply::other);
}

void SHUTTER_2(int32_t ISTATE) {
    const bool known = ISTATE == 0 || ISTATE == 1;
    const std::string command = ISTATE == 1 ? "OS000001" : "OS000000";
    for (int tries = 0;; ++tries) {
        std::string reply;
        int32_t n = 0;
        if (known) {
            SENDH_2(command, 8, reply, n);
            // The exchange has reported its own failure: trying again would
            // only send the command into a line that already failed.
            if (fatal()) return;
        }
        if (known && reply.substr(0, 4) == "IR08") {
            if (tries > 0) WRITE_OUT("Interface now returning correct IR08 code");
            return;
        }
        if (tries == RETRIES) {
            const std::string text = Line("Interface returning error = ").i(IR_CODE, 2).a("to shutter request").str();
            DISPLAY_SHUTTER(2);
            ERRORLOG(text);
            return;
        }
        WARNING(Line("Interface returned error = ").i(IR_CODE, 2).a("to shutter request").str());
    }
}

void GET_SHUTTER_STATUS_2(int32_t& ISTATE) {
    ISTATE = 1;
    ERRORLOG("Program called get_shutter_status!" + std::string(" Report the error to author of program"));
}

std::string DECTOHEX_2(int32_t N) { return stadi4::hex6(N); }

int32_t HEXTODEC_2(std::string_view HEX) {
    const std::optional<int32_t> v = stadi4::hex6_value(HEX);
    if (!v) {
        ERRORLOG("INVALID CHARACTER IN HEX STRING: " + pad_right(HEX, stadi4::FIELD));
        return 0;
    }
    return *v;
}

namespace {
void nothing() {}
void nothing_filter(int32_t) {}
void nothing_slit(char) {}

// The interface runs the scan from one parameter line; it counts first.
const ScanPrimitives SCAN_2{
    .most_points = MOST_POINTS_2,
    .too_many_points = " steps requested. Max allowed with Stadi4 is ",
    .scannable = SCANNABLE_2,
    .start = ScanStart::drive_counting_first,
    .shows_axis_asked = true,
    .plots_motor = true,
    .run = RUN_2,
};
}  // namespace

const DriverTable STADI4_DRIVER{
    .name = "STADI4",
    .reads_all_circles = true,
    .holds_replies = true,
    .drives_omega_relative = true,
    .shutter_unreadable = true,
    .SENDH = SENDH_2,
    .CHECK_MOTOR = CHECK_MOTOR_2,
    .INIT_MOTORS = INIT_MOTORS_2,
    .WAKE_MOTORS = WAKE_MOTORS_2,
    .READ_MOTOR_INTERFACE = READ_MOTOR_INTERFACE_2,
    .READ_ALL_MOTOR_INTERFACE = READ_ALL_MOTOR_INTERFACE_2,
    .LOAD_MOTOR_INTERFACE = LOAD_MOTOR_INTERFACE_2,
    .CHECK_LIMITS = nothing,
    .DRIVE_MOTOR_ALL = DRIVE_MOTOR_ALL_2,
    .DRIVE_MOTOR = DRIVE_MOTOR_2,
    .WAIT_MOTOR = WAIT_MOTOR_2,
    .WAIT = nothing,
    .STOP_ALL = STOP_ALL_2,
    .FINISH = FINISH_2,
    .XCOUNT = XCOUNT_2,
    .SET_COUNTTIME = SET_COUNTTIME_2,
    .SHUTTER = SHUTTER_2,
    .GET_SHUTTER_STATUS = GET_SHUTTER_STATUS_2,
    .SEARCH_REFERENCE_MARKS = SEARCH_REFERENCE_MARKS_2,
    .SET_FILTER = nothing_filter,
    .SET_SLIT = nothing_slit,
    .GET_STEPSPEED = GET_STEPSPEED_2,
    .scan = &SCAN_2,
    .check_profile = check_profile_2,
};

namespace {
const ControllerFamily registration{2, STADI4_DRIVER};
}  // namespace

}  // namespace kelvor
