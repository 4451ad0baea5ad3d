// Generic instrument operations: the one seam between the program and the
// controller drivers.  Each operation hands its arguments unchanged to the
// variant of the controller family in CTRLCOM.INTERFACE_TYPE (1 SMC9000,
// 2 STADI4, 6 P4, 7 SMC9300) and does nothing else.  With a family that has
// no variant of the operation, or with a type that names no family, the
// operation returns at once, says nothing and leaves every out-parameter as
// it was.
//
// Angles in degrees, slits, detector distance and sample height in mm, times
// in seconds.  Controller coordinates are the program's value plus the
// motor's OFFSETS entry, with omega absolute (omega + 2theta/2) when
// OMEGA_RELATIVE is 1.  A variant reports a fatal condition through ERRORLOG
// (IFATAL set); every caller tests IFATAL right after the call.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "instrument/controller/driver_table.h"
#include "state/real_views.h"

namespace kelvor {

// One command-and-reply exchange: the first N characters of STRING go out,
// the reply comes back in RESULT with its length in NRET.
void SENDH(std::string_view STRING, int32_t N, std::string& RESULT, int32_t& NRET);

// Stores one motor of the instrument profile in the motor table: steps per
// degree, rate parameters, limits (with the family's defaults), speeds, the
// omega beam angle and the chi/phi restriction flags.  MOTOR_PARM holds the
// ten values of the profile's MOTOR line.  The caller presets IERR to 0; no
// family writes it.
void CHECK_MOTOR(int IMOT, RealsCref<10> MOTOR_PARM, int32_t& IERR);

void INIT_MOTORS();   // start-up initialisation, after the park check
void WAKE_MOTORS();   // first contact with the controller at start-up

// One motor's position in controller coordinates.  The caller presets IERR
// to 0; any other value afterwards is a failed read, and RETSTRING holds what
// the controller answered.
void READ_MOTOR_INTERFACE(int32_t IMOT, int32_t& IERR, float& POS, std::string& RETSTRING);
// The four circles in one request; sets IERR on every call (0: ANGL valid).
void READ_ALL_MOTOR_INTERFACE(RealsRef<4> ANGL, int32_t& IERR, std::string& RETSTRING);
// The controller takes POS (controller coordinates) as the motor's present
// position; nothing moves.
void LOAD_MOTOR_INTERFACE(int32_t IMOT, float POS);

void CHECK_LIMITS();     // an active limit switch is reported through ERRORLOG
void DRIVE_MOTOR_ALL();  // starts motors 1 to 4 towards DRIVECOM.ABS_XP
// Starts one motor towards TARGET (controller coordinates); DIST is the
// travel, from which the driver may choose a speed.
void DRIVE_MOTOR(int32_t IMOT, float TARGET, float DIST);
// One poll: ISTAT 0 the motor is at rest, anything else it moves.
void WAIT_MOTOR(int32_t IMOT, int32_t& ISTAT);
void WAIT();      // returns when the controller has finished its current action
void STOP_ALL();  // stops every motor; closes the shutter unless NOSHUT
void FINISH();    // leaves the controller in its final state before the end

// One step scan of axis IAXIS (1 theta/2theta, 2 omega, 3 chi, 4 phi,
// 5 2theta alone, 8 sample height) with NSTEP points of STEP, CTIME seconds
// each; NOCENTRE 0 centres the scan on the present position.  IERR 0 success;
// a scan that was not run says why and returns non-zero: the SOFTLIMITS code
// (1 to 3) of an end setting out of reach, 4 when the controller refuses it
// (too many points, an axis it cannot scan).  A family without a variant of
// its own but with scan primitives (DriverTable::scan) has its scan laid out
// by run_scan; both in Drive_scan.cpp.
void RUNSCAN(int32_t& IAXIS, float STEP, float CTIME, int32_t NSTEP, ScanCounts& ICOUNT, int32_t& IERR,
             float& TIMEUSED, int32_t NOCENTRE, ScanAngles& SANGLE);
// One count at the present position: RATE counts per second over TIMEUSED s.
void XCOUNT(float CTIME, float& RATE, float& TIMEUSED);
// TOUT: the count time the controller would really use for CTIME.
void SET_COUNTTIME(float CTIME, float& TOUT);

void SHUTTER(int32_t ISTATE);              // sends 1 open, 0 close; no check
void GET_SHUTTER_STATUS(int32_t& ISTATE);  // 1 open, 0 closed
void SEARCH_REFERENCE_MARKS(int32_t& ISTAT);  // 0 started, 1 refused or failed
void SET_FILTER(int32_t IFILTER);
void SET_SLIT(char ASLIT);

// Stepping speed of motor IMOT (1..10) in degrees (or mm) per minute by the
// family's rule; STEP is handed on and used by none.  0 without a driver.
float GET_STEPSPEED(int32_t IMOT, float STEP);

// The controller's serial port at start (modes 1 and -1) and at the end of
// the program.  A family that talks to no port (the in-process test family)
// opens none.
void open_controller_port();
void close_controller_port();

}  // namespace kelvor
