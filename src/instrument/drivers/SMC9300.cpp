// The SMC9300's variants: the shared SMC code for this model.  It reads a
// query's reply at once, may put the character 3 before a reply, reports
// itself ready (the 128 bit of its status) once a program has ended, and
// sends exactly one line per count.  It has no filter and no half slits.
#include "instrument/drivers/SMC9300.h"

#include "instrument/Interface_speeds.h"
#include "instrument/drivers/SMC_common.h"
#include "shell/kit/FILES.h"

namespace kelvor {

namespace {

constexpr smc::Model M = smc::Model::smc9300;

void SENDH_7(std::string_view STRING, int32_t N, std::string& RESULT, int32_t& NRET) {
    smc::SENDH(M, STRING, N, RESULT, NRET);
}
void INIT_MOTORS_7() {}
void FINISH_7() {}
void READ_ALL_MOTOR_INTERFACE_7(RealsRef<4>, int32_t&, std::string&) {}
void READ_MOTOR_INTERFACE_7(int32_t IMOT, int32_t& IERR, float& POS, std::string& RETSTRING) {
    smc::READ_MOTOR_INTERFACE(M, IMOT, IERR, POS, RETSTRING);
}
void CHECK_LIMITS_7() { smc::CHECK_LIMITS(M); }
void DRIVE_MOTOR_ALL_7() { smc::DRIVE_MOTOR_ALL(M); }
void DRIVE_MOTOR_7(int32_t IMOT, float TARGET, float DIST) { smc::DRIVE_MOTOR(M, IMOT, TARGET, DIST); }
void WAIT_MOTOR_7(int32_t IMOT, int32_t& ISTAT) { smc::WAIT_MOTOR(M, IMOT, ISTAT); }
void WAIT_7() { smc::WAIT(M); }
void RUNSCAN_7(int32_t& IAXIS, float STEP, float CTIME, int32_t NSTEP, ScanCounts& ICOUNT, int32_t& IERR,
               float& TIMEUSED, int32_t NOCENTRE, ScanAngles& SANGLE) {
    smc::RUNSCAN(M, IAXIS, STEP, CTIME, NSTEP, ICOUNT, IERR, TIMEUSED, NOCENTRE, SANGLE);
}
void XCOUNT_7(float CTIME, float& RATE, float& TIMEUSED) { smc::XCOUNT(M, CTIME, RATE, TIMEUSED); }
void SET_COUNTTIME_7(float CTIME, float& TOUT) { smc::SET_COUNTTIME(M, CTIME, TOUT); }

// Nothing goes to the controller: it has no filter and no half slits.
void SET_FILTER_7(int32_t /*IFILTER*/) { WRITE_OUT(" The SMC9300 controller has no filter"); }
void SET_SLIT_7(char /*ASLIT*/) { WRITE_OUT(" The SMC9300 controller has no half slits"); }

}  // namespace

void CHECK_MOTOR_7(int IMOT, RealsCref<10> MOTOR_PARM, int32_t& /*IERR*/) { smc::smc_check_motor(IMOT, MOTOR_PARM); }

const DriverTable SMC9300_DRIVER{
    .name = "SMC9300",
    .SENDH = SENDH_7,
    .CHECK_MOTOR = CHECK_MOTOR_7,
    .INIT_MOTORS = INIT_MOTORS_7,
    .WAKE_MOTORS = smc::WAKE_MOTORS,
    .READ_MOTOR_INTERFACE = READ_MOTOR_INTERFACE_7,
    .READ_ALL_MOTOR_INTERFACE = READ_ALL_MOTOR_INTERFACE_7,
    .LOAD_MOTOR_INTERFACE = smc::LOAD_MOTOR_INTERFACE,
    .CHECK_LIMITS = CHECK_LIMITS_7,
    .DRIVE_MOTOR_ALL = DRIVE_MOTOR_ALL_7,
    .DRIVE_MOTOR = DRIVE_MOTOR_7,
    .WAIT_MOTOR = WAIT_MOTOR_7,
    .WAIT = WAIT_7,
    .STOP_ALL = smc::STOP_ALL,
    .FINISH = FINISH_7,
    .RUNSCAN = RUNSCAN_7,
    .XCOUNT = XCOUNT_7,
    .SET_COUNTTIME = SET_COUNTTIME_7,
    .SHUTTER = smc::SHUTTER,
    .GET_SHUTTER_STATUS = smc::GET_SHUTTER_STATUS,
    .SET_FILTER = SET_FILTER_7,
    .SET_SLIT = SET_SLIT_7,
    .GET_STEPSPEED = GET_STEPSPEED_7,
};

}  // namespace kelvor
