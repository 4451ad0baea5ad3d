// STADI4 interface driver (INTERFACE_TYPE 2).
//
// The interface drives the four circles itself (1 2theta, 2 omega, 3 chi,
// 4 phi), counts and runs step scans in hardware.  Every command is one line
// and gets one reply line, a status "IR" and two characters, or a data line of
// six-digit hexadecimal numbers (STADI4_codec.h).  It holds its reply to the
// start of a drive ("DR") until the move has ended and to the start of a scan
// ("SS") until the scan has ended, so the program never polls it: its motor
// wait reports rest at once.  Positions are controller values (angle plus
// offset, omega absolute) in motor steps.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "instrument/controller/driver_table.h"
#include "state/real_views.h"

namespace kelvor {

// --- protocol and exchange

// The two digits of the last "IR" status the exchange read (0 when none).
extern int32_t IR_CODE;

// One exchange: sends the first N characters of STRING, waits the profile's
// send-to-read delay and reads the reply, which it judges.  A failed reply is
// warned about and the command sent again, six times at most, then an error;
// a drive on its limit switch stops the instrument and is an error at once.
// "SP" gets no reply: the exchange pauses a second instead.
void SENDH_2(std::string_view STRING, int32_t N, std::string& RESULT, int32_t& NRET);
void WAKE_MOTORS_2();    // first contact at start: "XX", then the shutter closed
void INIT_MOTORS_2();    // "P0"
void FINISH_2();         // "SP", then a second's pause
void STOP_ALL_2();       // "SP"; then the shutter closed unless NOSHUT
void SHUTTER_2(int32_t ISTATE);   // 0 closed, 1 open; up to six tries for "IR08"
void GET_SHUTTER_STATUS_2(int32_t& ISTATE);   // the interface cannot: a program error

// Six hexadecimal digits of a step count (negatives as 16777215 + n), and
// back: a character outside 0-9, A-F is an error (IFATAL) and the value then
// means nothing.
std::string DECTOHEX_2(int32_t N);
int32_t HEXTODEC_2(std::string_view HEX);

// --- motors and drives

// Motor model of one profile MOTOR line.  The interface drives at fixed
// speeds, so the rate parameters of the line are not used.
void CHECK_MOTOR_2(int IMOT, RealsCref<10> MOTOR_PARM, int32_t& IERR);
void LOAD_MOTOR_INTERFACE_2(int32_t IMOT, float POS);      // "DC": defines the present positions
void DRIVE_MOTOR_ALL_2();                                  // "RA" with DRIVECOM.ABS_XP, then "DR"
void DRIVE_MOTOR_2(int32_t IMOT, float TARGET, float DIST);   // "TH", "OM", "CH" or "PH", then "DR"
void READ_MOTOR_INTERFACE_2(int32_t IMOT, int32_t& IERR, float& POS, std::string& RETSTRING);
void READ_ALL_MOTOR_INTERFACE_2(RealsRef<4> ANGL, int32_t& IERR, std::string& RETSTRING);
// "CK": the interface searches the reference marks and reports the offsets
// it found, which are shown and not stored.  ISTAT 0 done, 1 refused or failed.
void SEARCH_REFERENCE_MARKS_2(int32_t& ISTAT);
void WAIT_MOTOR_2(int32_t IMOT, int32_t& ISTAT);   // at rest at once: "DR" held its reply
// Warns of each circle whose limits (a whole turn for a free circle) reach
// beyond the steps the interface reads back with their sign.
void check_profile_2();

// --- scans and counts

// Count time the interface counts: hundredths of a second from 0.10 to 320.00.
void SET_COUNTTIME_2(float CTIME, float& TOUT);
// The scan parameter line "SV" (38 characters): LOAD_SCAN_COUNT_2 starts it
// with the count time and clears every other field, then the number of steps
// and the step of each moving circle in motor steps.
extern std::string SCANSTRING;
void LOAD_SCAN_COUNT_2(float CTIME, float& TOUT);
void LOAD_SCAN_NSTEP_2(int32_t NSTEP);
void LOAD_SCAN_MOTOR_2(int32_t IMOT, float STEP);
// "SV" and "SS", repeated until "IR06", six tries; a scan (PLAN) whose end
// went unanswered is stopped and its circles driven back to its start
// before it runs again, a count (no PLAN) is not counted again.
void START_SCAN_2(const ScanPlan* plan);
// One line of N counts (1 to 4) fetched with "XX", six tries.
void READ_COUNT_LINE_2(int32_t N, int32_t (&COUNTS)[4]);
void READ_SCAN_2(int32_t NSTEP, ScanCounts& ICOUNT);   // "PI", then the count lines
void XCOUNT_2(float CTIME, float& RATE, float& TIMEUSED);
// The step scan's own part (ScanPrimitives): at most 251 points of axis 1
// to 5; the run loads the parameter line, starts it and fetches the counts.
// The first point is counted where the scan starts.
int32_t MOST_POINTS_2();
bool SCANNABLE_2(int32_t IAXIS);
void RUN_2(const ScanPlan& plan, ScanCounts& ICOUNT, float& TIMEUSED);

extern const DriverTable STADI4_DRIVER;

}  // namespace kelvor
