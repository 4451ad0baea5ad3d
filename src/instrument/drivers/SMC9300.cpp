// The SMC9300's variants: the shared SMC code for this model.  It reads a
// query's reply at once, may put the character 3 before a reply, reports
// itself ready (the 128 bit of its status) once a program has ended, and
// sends exactly one line per count.  It has no filter and no half slits.
#include "instrument/drivers/SMC9300.h"

#include "instrument/drivers/step_speeds.h"
#include "instrument/drivers/SMC_common.h"
#include "kit/FILES.h"

namespace kelvor {

namespace {

constexpr smc::Model M = smc::Model::smc9300;

void SENDH_7(std::string_view STRING, int32_t N, std::string& RESULT, int32_t& NRET) {
    smc::SENDH(M, STRING, N, RESULT, NRET);
}
void INIT_MOTORS_7() {}
void FINISH_7() {}
void WAKE_MOTORS_7() { smc::WAKE_MOTORS(M, SMC9300_DRIVER); }
void LOAD_MOTOR_INTERFACE_7(int32_t IMOT, float POS) { smc::LOAD_MOTOR_INTERFACE(M, IMOT, POS); }
void STOP_ALL_7() { smc::STOP_ALL(M); }
void SHUTTER_7(int32_t ISTATE) { smc::SHUTTER(M, ISTATE); }
void GET_SHUTTER_STATUS_7(int32_t& ISTATE) { smc::GET_SHUTTER_STATUS(M, ISTATE); }
void READ_ALL_MOTOR_INTERFACE_7(RealsRef<4>, int32_t&, std::string&) {}
void READ_MOTOR_INTERFACE_7(int32_t IMOT, int32_t& IERR, float& POS, std::string& RETSTRING) {
    smc::READ_MOTOR_INTERFACE(M, IMOT, IERR, POS, RETSTRING);
}
void CHECK_LIMITS_7() { smc::CHECK_LIMITS(M); }
void DRIVE_MOTOR_ALL_7() { smc::DRIVE_MOTOR_ALL(M); }
void DRIVE_MOTOR_7(int32_t IMOT, float TARGET, float DIST) { smc::DRIVE_MOTOR(M, IMOT, TARGET, DIST); }
void WAIT_MOTOR_7(int32_t IMOT, int32_t& ISTAT) { smc::WAIT_MOTOR(M, IMOT, ISTAT); }
void WAIT_7() { smc::WAIT(M); }
bool SCANNABLE_7(int32_t IAXIS) { return smc::scannable(M, IAXIS); }
void RUN_7(const ScanPlan& plan, ScanCounts& ICOUNT, float& TIMEUSED) { smc::RUN(M, plan, ICOUNT, TIMEUSED); }
void XCOUNT_7(float CTIME, float& RATE, float& TIMEUSED) { smc::XCOUNT(M, CTIME, RATE, TIMEUSED); }
void SET_COUNTTIME_7(float CTIME, float& TOUT) { smc::SET_COUNTTIME(M, CTIME, TOUT); }

// Nothing goes to the controller: it has no filter and no half slits.
void SET_FILTER_7(int32_t /*IFILTER*/) { WRITE_OUT(" The SMC9300 controller has no filter"); }
void SET_SLIT_7(char /*ASLIT*/) { WRITE_OUT(" The SMC9300 controller has no half slits"); }

// The controller runs the loaded program: it moves a step, then counts.
const ScanPrimitives SCAN_7{
    .most_points = smc::most_points,
    .too_many_points = " steps requested              Max allowed: ",
    .scannable = SCANNABLE_7,
    .count_time_sendable = smc::count_time_sendable,
    .opens_shutter = true,
    .start = ScanStart::drive_quietly,
    .two_theta_alone_returns_1 = true,
    .shows_axis_asked = true,
    .two_theta_alone_by_setting = true,
    .end_follows_omega_mode = true,
    .run = RUN_7,
};

}  // namespace

void CHECK_MOTOR_7(int IMOT, RealsCref<10> MOTOR_PARM, int32_t& /*IERR*/) { smc::smc_check_motor(IMOT, MOTOR_PARM); }

const DriverTable SMC9300_DRIVER{
    .name = "SMC9300",
    .SENDH = SENDH_7,
    .CHECK_MOTOR = CHECK_MOTOR_7,
    .INIT_MOTORS = INIT_MOTORS_7,
    .WAKE_MOTORS = WAKE_MOTORS_7,
    .READ_MOTOR_INTERFACE = READ_MOTOR_INTERFACE_7,
    .READ_ALL_MOTOR_INTERFACE = READ_ALL_MOTOR_INTERFACE_7,
    .LOAD_MOTOR_INTERFACE = LOAD_MOTOR_INTERFACE_7,
    .CHECK_LIMITS = CHECK_LIMITS_7,
    .DRIVE_MOTOR_ALL = DRIVE_MOTOR_ALL_7,
    .DRIVE_MOTOR = DRIVE_MOTOR_7,
    .WAIT_MOTOR = WAIT_MOTOR_7,
    .WAIT = WAIT_7,
    .STOP_ALL = STOP_ALL_7,
    .FINISH = FINISH_7,
    .XCOUNT = XCOUNT_7,
    .SET_COUNTTIME = SET_COUNTTIME_7,
    .SHUTTER = SHUTTER_7,
    .GET_SHUTTER_STATUS = GET_SHUTTER_STATUS_7,
    .SET_FILTER = SET_FILTER_7,
    .SET_SLIT = SET_SLIT_7,
    .GET_STEPSPEED = GET_STEPSPEED_7,
    .scan = &SCAN_7,
};

namespace {
const ControllerFamily registration{7, SMC9300_DRIVER};
}  // namespace

}  // namespace kelvor
