// The SMC9000's variants: the shared SMC code for this model.  It reads a
// query's reply SEND_READ_DELAY after sending it, signs its positions and
// ends them with "mm;" or "deg;", writes moves in two forms, and ends its
// count lines with "CEND".
#include "instrument/drivers/SMC9000.h"

#include "instrument/drivers/step_speeds.h"
#include "instrument/drivers/SMC_common.h"

namespace kelvor {

namespace {

// Selects the SMC9000 paths of the shared code: a query's reply is read only after
// PORTCOM.SEND_READ_DELAY, and a wait ends once every motor reports itself at rest, without the
// ready bit the SMC9300 must also show.
constexpr smc::Model M = smc::Model::smc9000;

// smc::SENDH notes what each command tells of program and drive length before sending it; only a
// "?" command is answered, and the lines of "?CNT;" are left to the count reader.
void SENDH_1(std::string_view STRING, int32_t N, std::string& RESULT, int32_t& NRET) {
    smc::SENDH(M, STRING, N, RESULT, NRET);
}
void INIT_MOTORS_1() {}
void FINISH_1() {}
// The acknowledge goes out first; positions are then read again through this model's own table, so
// each read passes through READ_MOTOR_INTERFACE_1.
void WAKE_MOTORS_1() { smc::WAKE_MOTORS(M, SMC9000_DRIVER); }
void LOAD_MOTOR_INTERFACE_1(int32_t IMOT, float POS) { smc::LOAD_MOTOR_INTERFACE(M, IMOT, POS); }
// Sends "Q;" and its acknowledge, then "IO0;" unless MOTCOM.NOSHUT is set; the close is recorded
// only when that last line went out.
void STOP_ALL_1() { smc::STOP_ALL(M); }
void SHUTTER_1(int32_t ISTATE) { smc::SHUTTER(M, ISTATE); }
void GET_SHUTTER_STATUS_1(int32_t& ISTATE) { smc::GET_SHUTTER_STATUS(M, ISTATE); }
// Leaves its arguments untouched: positions are read one motor at a time instead.
void READ_ALL_MOTOR_INTERFACE_1(RealsRef<4>, int32_t&, std::string&) {}
void READ_MOTOR_INTERFACE_1(int32_t IMOT, int32_t& IERR, float& POS, std::string& RETSTRING) {
    smc::READ_MOTOR_INTERFACE(M, IMOT, IERR, POS, RETSTRING);
}
void CHECK_LIMITS_1() { smc::CHECK_LIMITS(M); }
void DRIVE_MOTOR_ALL_1() { smc::DRIVE_MOTOR_ALL(M); }
void DRIVE_MOTOR_1(int32_t IMOT, float TARGET, float DIST) { smc::DRIVE_MOTOR(M, IMOT, TARGET, DIST); }
// One poll: a motor reported moving counts as moving, without asking again, until its next turn to
// be asked.
void WAIT_MOTOR_1(int32_t IMOT, int32_t& ISTAT) { smc::WAIT_MOTOR(M, IMOT, ISTAT); }
void WAIT_1() { smc::WAIT(M); }
bool SCANNABLE_1(int32_t IAXIS) { return smc::scannable(M, IAXIS); }
void RUN_1(const ScanPlan& plan, ScanCounts& ICOUNT, float& TIMEUSED) { smc::RUN(M, plan, ICOUNT, TIMEUSED); }
void XCOUNT_1(float CTIME, float& RATE, float& TIMEUSED) { smc::XCOUNT(M, CTIME, RATE, TIMEUSED); }
void SET_COUNTTIME_1(float CTIME, float& TOUT) { smc::SET_COUNTTIME(M, CTIME, TOUT); }
void SET_FILTER_1(int32_t IFILTER) { smc::SET_FILTER(M, IFILTER); }
void SET_SLIT_1(char ASLIT) { smc::SET_SLIT(M, ASLIT); }

// The controller runs the loaded program: it moves a step, then counts.
const ScanPrimitives SCAN_1{
    .most_points = smc::most_points,
    .too_many_points = " steps requested              Max allowed: ",
    .scannable = SCANNABLE_1,
    .count_time_sendable = smc::count_time_sendable,
    .opens_shutter = true,
    .start = ScanStart::drive_quietly,
    .two_theta_alone_returns_1 = true,
    .shows_axis_asked = false,
    .two_theta_alone_by_setting = false,
    .end_follows_omega_mode = true,
    .run = RUN_1,
};

}  // namespace

// IERR is never set here; a bad or taken axis digit goes to ERRORLOG, and rates whose "B" value
// cannot fit two characters draw a warning.
void CHECK_MOTOR_1(int IMOT, RealsCref<10> MOTOR_PARM, int32_t& /*IERR*/) {
    smc::smc_check_motor(IMOT, MOTOR_PARM);
    smc::warn_unsendable_b_values(IMOT);
}

const DriverTable SMC9000_DRIVER{
    .name = "SMC9000",
    .SENDH = SENDH_1,
    .CHECK_MOTOR = CHECK_MOTOR_1,
    .INIT_MOTORS = INIT_MOTORS_1,
    .WAKE_MOTORS = WAKE_MOTORS_1,
    .READ_MOTOR_INTERFACE = READ_MOTOR_INTERFACE_1,
    .READ_ALL_MOTOR_INTERFACE = READ_ALL_MOTOR_INTERFACE_1,
    .LOAD_MOTOR_INTERFACE = LOAD_MOTOR_INTERFACE_1,
    .CHECK_LIMITS = CHECK_LIMITS_1,
    .DRIVE_MOTOR_ALL = DRIVE_MOTOR_ALL_1,
    .DRIVE_MOTOR = DRIVE_MOTOR_1,
    .WAIT_MOTOR = WAIT_MOTOR_1,
    .WAIT = WAIT_1,
    .STOP_ALL = STOP_ALL_1,
    .FINISH = FINISH_1,
    .XCOUNT = XCOUNT_1,
    .SET_COUNTTIME = SET_COUNTTIME_1,
    .SHUTTER = SHUTTER_1,
    .GET_SHUTTER_STATUS = GET_SHUTTER_STATUS_1,
    .SET_FILTER = SET_FILTER_1,
    .SET_SLIT = SET_SLIT_1,
    .GET_STEPSPEED = GET_STEPSPEED_1,
    .scan = &SCAN_1,
};

namespace {
// Pairs interface type 1 with this table.
const ControllerFamily registration{1, SMC9000_DRIVER};
}  // namespace

}  // namespace kelvor
