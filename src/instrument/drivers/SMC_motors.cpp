// SMC motors: the motor model of a profile MOTOR line with its controller
// axis, defining and reading a position, and drives.  A drive clears the
// controller's program ("CLR;"), loads one move line per motor and starts it
// ("START:;"); the speeds follow from the length of the move.
#include <algorithm>
#include <string>

#include "instrument/drivers/SMC_common.h"
#include "instrument/drivers/SMC_send.h"
#include "instrument/drivers/motor_model.h"
#include "kit/FILES.h"
#include "kit/fortran_format.h"
#include "kit/text_util.h"
#include "state/DRIVECOM.h"
#include "instrument/drivers/JMOTOR.h"
#include "state/flowcontrol.h"
#include "state/newdif.h"

namespace kelvor::smc {

namespace {

constexpr size_t REPLY_KEPT = 100;

bool in_table(int32_t m) { return m >= 1 && m <= NMOTORS_MAX; }
std::string name_of(int32_t m) { return std::string(1, MNAMCOM.MNAME(m)); }
int32_t rate(int32_t m, int k) { return int_part(MOTCOM.RATES(m, k)); }

}  // namespace

bool start_load(Model m) {
    WAIT(m);
    if (fatal()) return false;
    return send_command(m, "CLR;");
}

void smc_check_motor(int IMOT, RealsCref<10> MOTOR_PARM) {
    const float* p = MOTOR_PARM.data();
    for (int k = 1; k <= 4; ++k) MOTCOM.RATES(IMOT, k) = p[k];
    MOTCOM.STPDG(IMOT) = p[0];
    // Maximum, medium and minimum speed from run, medium-move and start rates.
    MOTCOM.SPEED(IMOT, 1) = motor_model::speed_of_rate(MOTCOM.RATES(IMOT, 1), MOTCOM.STPDG(IMOT));
    MOTCOM.SPEED(IMOT, 2) = motor_model::speed_of_rate(MOTCOM.RATES(IMOT, 3), MOTCOM.STPDG(IMOT));
    MOTCOM.SPEED(IMOT, 3) = motor_model::speed_of_rate(MOTCOM.RATES(IMOT, 4), MOTCOM.STPDG(IMOT));
    motor_model::store_limits(IMOT, p, {-50.0f, 90.0f, -90.0f, 90.0f, 40.0f});

    const char name = MNAMCOM.MNAME(IMOT);
    const int axis = (name >= '1' && name <= '9') ? name - '0' : 0;
    if (axis == 0 || JMOTOR(axis) != 0) {
        ERRORLOG("Error in motorname decoding");
        return;
    }
    JMOTOR(axis) = IMOT;
}

void warn_unsendable_b_values(int IMOT) {
    for (int k : {2, 4}) {
        const int32_t v = rate(IMOT, k);
        if (b_field(v) != "**") continue;
        WARNING(Line("MOTOR ").i(IMOT, 1).a(": rate ").a(int_field(v))
                    .a(" does not fit the two-digit B field of the SMC9000's moves and is sent as **").str(),
                Wrap::words);
    }
}

std::string move_command(Model m, int32_t IMOT, float TARGET, float DIST) {
    std::string c = name_of(IMOT) + ":A" + position_field(TARGET);
    if (m == Model::smc9300) {
        const int32_t run = DIST < 1.0f ? rate(IMOT, 4) : DIST < 5.0f ? rate(IMOT, 3) : rate(IMOT, 1);
        return c + "S" + int_field(rate(IMOT, 4)) + "R" + int_field(run) + "A" + int_field(rate(IMOT, 2)) + ";";
    }
    if (DIST < 1.0f) return c + "S" + int_field(int_part(0.2f * MOTCOM.RATES(IMOT, 3))) + ";";
    const bool medium = DIST < 5.0f;
    const int32_t run = medium ? rate(IMOT, 3) : rate(IMOT, 1);
    const int32_t ramp = medium ? rate(IMOT, 4) : rate(IMOT, 2);
    return c + "S500L" + int_field(run) + "B" + b_field(ramp) + ";";
}

namespace {

// The fastest speed the move line of move_command gives the motor.
int32_t fastest_rate(Model m, int32_t IMOT, float DIST) {
    if (m == Model::smc9300) {
        const int32_t run = DIST < 1.0f ? rate(IMOT, 4) : DIST < 5.0f ? rate(IMOT, 3) : rate(IMOT, 1);
        return std::max(rate(IMOT, 4), run);
    }
    if (DIST < 1.0f) return int_part(0.2f * MOTCOM.RATES(IMOT, 3));
    return std::max(500, DIST < 5.0f ? rate(IMOT, 3) : rate(IMOT, 1));
}

// Loads one move line and notes the least time it takes.
bool load_move(Model m, int32_t IMOT, float TARGET, float DIST) {
    if (!send_command(m, move_command(m, IMOT, TARGET, DIST))) return false;
    note_move(IMOT, TARGET, DIST, fastest_rate(m, IMOT, DIST));
    return true;
}

}  // namespace

void LOAD_MOTOR_INTERFACE(Model m, int32_t IMOT, float POS) {
    if (!in_table(IMOT)) return;
    if (send_command(m, "POS" + name_of(IMOT) + ":" + position_field(POS) + ";")) note_position(IMOT, POS);
}

void READ_MOTOR_INTERFACE(Model m, int32_t IMOT, int32_t& IERR, float& POS, std::string& RETSTRING) {
    POS = 0.0f;
    IERR = 1;
    if (!in_table(IMOT)) return;
    int32_t n = 0;
    const std::string reply = query(m, "?P" + name_of(IMOT) + ";", n);
    RETSTRING = reply.substr(0, REPLY_KEPT);
    if (fatal()) return;
    if (const std::optional<float> p = decode_position(reply, m)) {
        POS = *p;
        IERR = 0;
        note_position(IMOT, POS);
    }
}

void DRIVE_MOTOR(Model m, int32_t IMOT, float TARGET, float DIST) {
    if (!in_table(IMOT)) return;
    if (!start_load(m)) return;
    if (!load_move(m, IMOT, TARGET, DIST)) return;
    send_command(m, "START:;");
}

void DRIVE_MOTOR_ALL(Model m) {
    if (!start_load(m)) return;
    // All four lines go in, also for a circle that stays within a step of
    // where it stands, so that the four start together.
    for (int32_t i = 1; i <= 4; ++i)
        if (!load_move(m, i, DRIVECOM.ABS_XP(i), DRIVECOM.DIST(i))) return;
    send_command(m, "START:;");
}

}  // namespace kelvor::smc
