// The SMC9000's variants: the shared SMC code for this model.  It reads a
// query's reply SEND_READ_DELAY after sending it, signs its positions and
// ends them with "mm;" or "deg;", writes moves in two forms, and ends its
// count lines with "CEND".
#include "instrument/drivers/SMC9000.h"

#include "instrument/Interface_speeds.h"
#include "instrument/drivers/SMC_common.h"

namespace kelvor {

namespace {

constexpr smc::Model M = smc::Model::smc9000;

void SENDH_1(std::string_view STRING, int32_t N, std::string& RESULT, int32_t& NRET) {
    smc::SENDH(M, STRING, N, RESULT, NRET);
}
void INIT_MOTORS_1() {}
void FINISH_1() {}
void READ_ALL_MOTOR_INTERFACE_1(RealsRef<4>, int32_t&, std::string&) {}
void READ_MOTOR_INTERFACE_1(int32_t IMOT, int32_t& IERR, float& POS, std::string& RETSTRING) {
    smc::READ_MOTOR_INTERFACE(M, IMOT, IERR, POS, RETSTRING);
}
void CHECK_LIMITS_1() { smc::CHECK_LIMITS(M); }
void DRIVE_MOTOR_ALL_1() { smc::DRIVE_MOTOR_ALL(M); }
void DRIVE_MOTOR_1(int32_t IMOT, float TARGET, float DIST) { smc::DRIVE_MOTOR(M, IMOT, TARGET, DIST); }
void WAIT_MOTOR_1(int32_t IMOT, int32_t& ISTAT) { smc::WAIT_MOTOR(M, IMOT, ISTAT); }
void WAIT_1() { smc::WAIT(M); }
void RUNSCAN_1(int32_t& IAXIS, float STEP, float CTIME, int32_t NSTEP, ScanCounts& ICOUNT, int32_t& IERR,
               float& TIMEUSED, int32_t NOCENTRE, ScanAngles& SANGLE) {
    smc::RUNSCAN(M, IAXIS, STEP, CTIME, NSTEP, ICOUNT, IERR, TIMEUSED, NOCENTRE, SANGLE);
}
void XCOUNT_1(float CTIME, float& RATE, float& TIMEUSED) { smc::XCOUNT(M, CTIME, RATE, TIMEUSED); }
void SET_COUNTTIME_1(float CTIME, float& TOUT) { smc::SET_COUNTTIME(M, CTIME, TOUT); }

}  // namespace

void CHECK_MOTOR_1(int IMOT, RealsCref<10> MOTOR_PARM, int32_t& /*IERR*/) {
    smc::smc_check_motor(IMOT, MOTOR_PARM);
    smc::warn_unsendable_b_values(IMOT);
}

const DriverTable SMC9000_DRIVER{
    .name = "SMC9000",
    .SENDH = SENDH_1,
    .CHECK_MOTOR = CHECK_MOTOR_1,
    .INIT_MOTORS = INIT_MOTORS_1,
    .WAKE_MOTORS = smc::WAKE_MOTORS,
    .READ_MOTOR_INTERFACE = READ_MOTOR_INTERFACE_1,
    .READ_ALL_MOTOR_INTERFACE = READ_ALL_MOTOR_INTERFACE_1,
    .LOAD_MOTOR_INTERFACE = smc::LOAD_MOTOR_INTERFACE,
    .CHECK_LIMITS = CHECK_LIMITS_1,
    .DRIVE_MOTOR_ALL = DRIVE_MOTOR_ALL_1,
    .DRIVE_MOTOR = DRIVE_MOTOR_1,
    .WAIT_MOTOR = WAIT_MOTOR_1,
    .WAIT = WAIT_1,
    .STOP_ALL = smc::STOP_ALL,
    .FINISH = FINISH_1,
    .RUNSCAN = RUNSCAN_1,
    .XCOUNT = XCOUNT_1,
    .SET_COUNTTIME = SET_COUNTTIME_1,
    .SHUTTER = smc::SHUTTER,
    .GET_SHUTTER_STATUS = smc::GET_SHUTTER_STATUS,
    .SET_FILTER = smc::SET_FILTER,
    .SET_SLIT = smc::SET_SLIT,
    .GET_STEPSPEED = GET_STEPSPEED_1,
};

}  // namespace kelvor
