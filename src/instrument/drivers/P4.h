// P4 interface driver (INTERFACE_TYPE 6).
//
// The interface takes positions of the four circles in controller degrees as
// fixed-point text, each motor named by its one-character axis name (MNAME),
// drives them itself and answers one query, "U0,0", with the four positions
// and two status numbers (P4_codec.h).  Only the query and a count get a
// reply (P4COM.P4_REPLY says which command reads one); the interface holds the
// query's reply until no motor moves and the count's until the count has
// ended.  No command stops its motors: a halt closes the shutter and ends the
// command, the motors run on to their targets.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "instrument/controller/driver_table.h"
#include "state/real_views.h"

namespace kelvor {

// --- protocol, motors and drives

// One exchange: sends the first N characters of STRING and, when P4_REPLY is
// 1, reads one reply line; a first character that is not printable is
// reported and dropped.  After a failed send an empty line goes out, so that
// the interface drops what it received of the command.
void SENDH_6(std::string_view STRING, int32_t N, std::string& RESULT, int32_t& NRET);
void WAKE_MOTORS_6();   // a carriage return
void INIT_MOTORS_6();   // the rate of each circle, the ranges of chi and phi
// Motor model of one profile MOTOR line (values 1 to 8 are used).
void CHECK_MOTOR_6(int IMOT, RealsCref<10> MOTOR_PARM, int32_t& IERR);
// Defines the present position of a circle (controller degrees) with "EZ"
// (the fraction) and "U" (the whole degrees), checked by a read.
void LOAD_MOTOR_INTERFACE_6(int32_t IMOT, float ANGLE);
void CHECK_LIMITS_6();   // an odd status of the last query: "Limit switch active"
void LOAD_DRIVE_6(int32_t IMOT, float TARGET, float DIST);   // "F": an absolute target
void START_DRIVE_6();                                        // "D"
void DRIVE_MOTOR_6(int32_t IMOT, float TARGET, float DIST);
void DRIVE_MOTOR_ALL_6();
// "A": a move of DELTA degrees from where the circle stands; ISTART 1 starts
// it ("D") at once, 0 leaves it loaded for a later start.
void DRIVE_MOTOR_REL_6(int32_t IMOT, float DELTA, int32_t ISTART, std::string& RESULT);
// The query: the four circles in controller degrees, 2theta and omega within
// -180 to 180, chi and phi folded into their limits (a free circle to the
// turn nearest where it was sent), and the status.  IERR 1 for a short or
// unreadable reply; an active limit switch is an error.
void READ_ALL_MOTOR_INTERFACE_6(RealsRef<4> ANGL, int32_t& IERR, std::string& RETSTRING);
void SHUTTER_6(int32_t ISTATE);   // 1 open, anything else close
void STOP_ALL_6();                // closes the shutter only
void WAIT_6();                    // one query
void WAIT_MOTOR_6(int32_t IMOT, int32_t& ISTAT);   // one query, then at rest
void GET_SHUTTER_STATUS_6(int32_t& ISTATE);       // open when the status is above 32768

// --- counts and scans

// Count time the interface counts: hundredths of a second, at least 0.25 s.
void SET_COUNTTIME_6(float CTIME, float& TOUT);
// One count at the present position.  A count longer than the interface
// takes in one go (99.99 s) is counted in equal parts and summed.
void XCOUNT_6(float CTIME, float& RATE, float& TIMEUSED);
// The step scan's own part (ScanPrimitives): the program steps it by
// relative moves (MOVE_BY_6), each followed by a wait and a count, the first
// point one step after the start; axes 1 to 5.
int32_t MOST_POINTS_6();
bool SCANNABLE_6(int32_t IAXIS);
void MOVE_BY_6(int32_t IMOT, float DELTA, int32_t ISTART);

extern const DriverTable P4_DRIVER;

}  // namespace kelvor
