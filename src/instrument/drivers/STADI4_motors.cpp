// STADI4 interface: the motor model, defining positions, drives, position
// reads and the reference-mark search.  The interface serves the four
// circles only; a position is a step count, the nearest integer of the
// controller value times the motor's steps per degree.

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>

#include "instrument/controller/Comm.h"
#include "orientation/steps_and_limits.h"
#include "instrument/controller/position_cache.h"
#include "instrument/controller/shutter_record.h"
#include "instrument/drivers/STADI4.h"
#include "instrument/drivers/STADI4_codec.h"
#include "instrument/drivers/held_reply.h"
#include "instrument/drivers/motor_model.h"
#include "kit/FILES.h"
#include "kit/fortran_format.h"
#include "kit/text_util.h"
#include "state/DRIVECOM.h"
#include "state/device.h"
#include "state/flowcontrol.h"
#include "state/newdif.h"

namespace kelvor {

namespace {

constexpr const char* LNAME[4] = {"TH", "OM", "CH", "PH"};
constexpr size_t RETSTRING_LENGTH = 100;

bool circle(int32_t m) { return m >= 1 && m <= 4; }

// The six digits of a controller value of circle m.
std::string steps_field(int m, float value) { return DECTOHEX_2(nint(static_cast<double>(value) * MOTCOM.STPDG(m))); }

std::string four_fields(RealsCref<4> values) {
    std::string s;
    for (int i = 1; i <= 4; ++i) s += steps_field(i, values(i));
    return s;
}

// "DR" starts the loaded move; the interface answers once it has ended, so
// the reply is waited for as long as the longest travel takes, and asked
// for again (the same targets are still loaded) when it does not come.
void start_drive(double seconds) {
    note_move_sent();
    HeldReply held(seconds, "drive");
    std::string reply;
    int32_t n = 0;
    SENDH_2("DR", 2, reply, n);
}

constexpr int RETRIES = 5;   // a spoilt position line is fetched six times at most

// A data line of the four positions: 24 characters.
bool position_length(const std::string& line) { return line.size() == 4 * static_cast<size_t>(stadi4::FIELD); }

// "PP" latches the positions, "XX" fetches them.  A line of the right
// length that is not four hexadecimal fields was spoilt on its way: the
// interface keeps the latched line, so it is fetched again, as often as a
// failed exchange is repeated; a line still spoilt after that is left to
// the decoding, which reports it.  The data line, its first 100
// characters in RETSTRING, or nothing after a fatal error.
bool fetch_positions(std::string& line, std::string& RETSTRING) {
    int32_t n = 0;
    SENDH_2("PP", 2, line, n);
    RETSTRING = line.substr(0, RETSTRING_LENGTH);
    if (fatal()) return false;
    for (int tries = 0;; ++tries) {
        SENDH_2("XX", 2, line, n);
        RETSTRING = line.substr(0, RETSTRING_LENGTH);
        if (fatal()) return false;
        if (!position_length(line) || stadi4::position_steps(line)) {
            if (tries > 0) WRITE_OUT("Recovered from XX error");
            return true;
        }
        if (tries == RETRIES) return true;
        WARNING("XX in position line got " + line + ". Will try to read again");
    }
}

// The four circles' positions, degrees, of a 24-character line; nothing
// is stored unless the whole line holds four hexadecimal fields.  False
// after the fatal error that names the first field that does not.
bool decode_positions(const std::string& line, Arr1<float, 4>& angles) {
    const std::optional<std::array<int32_t, 4>> steps = stadi4::position_steps(line);
    if (!steps) {
        for (int i = 1; i <= 4 && !fatal(); ++i)
            HEXTODEC_2(std::string_view(line).substr(static_cast<size_t>(stadi4::FIELD * (i - 1)), stadi4::FIELD));
        return false;
    }
    for (int i = 1; i <= 4; ++i) angles(i) = CNVSTEP(i, (*steps)[static_cast<size_t>(i - 1)]);
    return true;
}

}  // namespace

void CHECK_MOTOR_2(int IMOT, RealsCref<10> MOTOR_PARM, int32_t& /*IERR*/) {
    const float* p = MOTOR_PARM.data();
    MOTCOM.STPDG(IMOT) = p[0];
    MOTCOM.SPEED(IMOT, 1) = 900.0f;
    MOTCOM.SPEED(IMOT, 2) = 120.0f;
    MOTCOM.SPEED(IMOT, 3) = 9.0f;
    motor_model::store_limits(IMOT, p, {-50.0f, 90.0f, -80.0f, 80.0f, 40.0f});
}

namespace {

// The largest step count motor m can stand at: its limits, or a whole turn
// either way for a circle that turns freely, offset included.
double steps_reached(int m) {
    double reach = std::max(std::fabs(MOTCOM.LIMITS(m, 1)), std::fabs(MOTCOM.LIMITS(m, 2)));
    const bool free_circle = (m == 3 && DEVCOM.CHI_RESTRICTED == 0) || (m == 4 && DEVCOM.PHI_RESTRICTED == 0);
    if (free_circle) reach = std::max(reach, 360.0 + std::fabs(PARKCOM.OFFSETS(m)));
    return reach * std::fabs(MOTCOM.STPDG(m));
}

}  // namespace

void check_profile_2() {
    // The interface reads a position above this many steps as negative.
    for (int m = 1; m <= 4; ++m) {
        if (MOTCOM.IMOTOR(m) != 1) continue;
        const double steps = steps_reached(m);
        if (steps > static_cast<double>(stadi4::NEGATIVE_ABOVE))
            WARNING(" MOTOR " + std::to_string(m) + " REACHES " + std::to_string(std::lround(steps)) +
                    " STEPS: STADI4 READS ABOVE 145000 STEPS AS NEGATIVE");
    }
}

void LOAD_MOTOR_INTERFACE_2(int32_t IMOT, float POS) {
    if (!circle(IMOT)) return;
    Arr1<float, 4> target;
    read_circles(&STADI4_DRIVER, target);
    if (fatal()) return;
    // Back to the interface's values: omega absolute (the profile drives
    // omega relative to theta; the reader refuses anything else), offsets on.
    target(2) += target(1) / 2.0f;
    for (int i = 1; i <= 4; ++i) target(i) += PARKCOM.OFFSETS(i);
    target(IMOT) = POS;
    std::string reply;
    int32_t n = 0;
    SENDH_2("DC" + four_fields(target), 26, reply, n);
}

void DRIVE_MOTOR_ALL_2() {
    std::string reply;
    int32_t n = 0;
    SENDH_2("RA" + four_fields(DRIVECOM.ABS_XP), 26, reply, n);
    if (fatal()) return;
    double longest = 0.0;
    for (int i = 1; i <= 4; ++i) longest = std::max(longest, travel_seconds(i, DRIVECOM.DIST(i)));
    start_drive(longest);
}

void DRIVE_MOTOR_2(int32_t IMOT, float TARGET, float DIST) {
    if (!circle(IMOT)) return;
    std::string reply;
    int32_t n = 0;
    SENDH_2(LNAME[IMOT - 1] + steps_field(IMOT, TARGET), 8, reply, n);
    if (fatal()) return;
    start_drive(travel_seconds(IMOT, DIST));
}

void READ_ALL_MOTOR_INTERFACE_2(RealsRef<4> ANGL, int32_t& IERR, std::string& RETSTRING) {
    for (int i = 1; i <= 4; ++i) ANGL(i) = 0.0f;
    IERR = 1;
    std::string line;
    if (!fetch_positions(line, RETSTRING)) return;
    if (!position_length(line)) return;
    Arr1<float, 4> angles;
    if (!decode_positions(line, angles)) return;
    for (int i = 1; i <= 4; ++i) ANGL(i) = angles(i);
    IERR = 0;
}

void READ_MOTOR_INTERFACE_2(int32_t IMOT, int32_t& IERR, float& POS, std::string& RETSTRING) {
    POS = 0.0f;
    IERR = 1;
    // Only the four circles have a position on this interface.
    if (!circle(IMOT)) return;
    std::string line;
    if (!fetch_positions(line, RETSTRING)) return;
    if (!position_length(line)) return;
    Arr1<float, 4> angles;
    if (!decode_positions(line, angles)) return;
    POS = angles(IMOT);
    IERR = 0;
}

void SEARCH_REFERENCE_MARKS_2(int32_t& ISTAT) {
    ISTAT = 0;
    std::string reply;
    int32_t n = 0;
    {
        // The interface answers once every circle has found its mark.
        double longest = 0.0;
        for (int i = 1; i <= 4; ++i) longest += longest_move_seconds(i);
        HeldReply held(longest, "reference mark search");
        SENDH_2("CK", 2, reply, n);
    }
    // A search that ended in an error has found nothing.
    if (fatal()) {
        ISTAT = 1;
        return;
    }
    if (reply.substr(2, 2) != "07") {
        WARNING(" *****SEARCH FOR REFERENCE MARKS RETURNED ERROR:" + pad_right(std::string_view(reply).substr(0, 4), 4));
        ISTAT = 1;
        return;
    }
    SENDH_2("XX", 2, reply, n);
    if (fatal()) {
        ISTAT = 1;
        return;
    }
    if (n != 24) {
        WARNING(Line(" *****AFTER SEARCH FOR REFERENCE MARKS XX RETURNED").i(n, 3).a("CHARACTERS").str());
        return;
    }
    if (reply == std::string(24, '0')) return;
    Arr1<float, 4> offsets;
    if (!decode_positions(reply, offsets)) {
        ISTAT = 1;
        return;
    }
    Line l(" *****Angle offsets are:");
    for (int i = 1; i <= 4; ++i) l.f(offsets(i), 10, 4);
    WRITE_OUT(l.str());
}

void WAIT_MOTOR_2(int32_t /*IMOT*/, int32_t& ISTAT) { ISTAT = 0; }

}  // namespace kelvor
