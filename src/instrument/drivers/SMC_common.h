// What the SMC9000 and SMC9300 drivers share.  The two controllers speak one
// ASCII command language: every command ends with ";", a query begins with
// "?" and is answered with one line, and the program acknowledges most
// replies with a line holding the character 6.  Where the two differ, the
// routines below take the controller's model; SMC9000.cpp and SMC9300.cpp
// hand them on as the variants of the generic operations.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "instrument/controller/driver_table.h"
#include "state/real_views.h"

namespace kelvor::smc {

enum class Model { smc9000, smc9300 };

// --- number fields of the command strings

// Field width of a position, step or angle written with four decimals: the
// digits of the integer part (of |x| rounded to thousandths), a sign, the
// point and the decimals.
int32_t IFORMAT(float x);
// x with four decimals, without blanks.
std::string position_field(float x);
// A count time with one decimal, without blanks (width IFORMAT(t) - 3).
std::string time_field(float t);
// An integer with exactly its digits and sign.
std::string int_field(int32_t i);
// A one-digit code (filter, half slits); '*' outside 0 to 9.
char digit_field(int32_t v);
// The SMC9000's two-character field of a move's "B" value: right-aligned,
// "**" when it does not fit.
std::string b_field(int32_t v);
// True when the controller counts exactly T seconds: T is positive and its
// one-decimal field says T (whole tenths of a second).
bool count_time_sendable(float t);

// --- decoding of replies (no state, no I/O)

// A status reply "?S;": one group ":value;" per axis, axes 1 to NAXES in
// order.  Each value is read with all its digits.
struct StatusReply {
    enum class End { complete, decode_error, limit_switch };
    End end = End::complete;
    int32_t axis = 0;                 // the axis of the limit switch or of the decode error
    int32_t decoded = 0;              // axes decoded
    std::array<int32_t, 10> rest{};   // rest[k-1]: 1 when axis k reported itself at rest
    int32_t ready = 0;                // SMC9300: the last axis decoded carried the 128 bit
};
StatusReply decode_status(std::string_view reply, int32_t naxes, Model m);

// A position reply of "?P<axis>;", in controller units; nothing when it does
// not hold a readable number with its decimal point.
std::optional<float> decode_position(std::string_view reply, Model m);

// One count line, read with all its digits (blanks around them ignored);
// nothing for anything but digits.
std::optional<int32_t> decode_count(std::string_view line);
// The SMC9000's line after the last count.
bool is_count_end(std::string_view line);
// A shutter reply of exactly one character read as a one-digit integer (a
// blank reads as 0): 0 closed, 1 open, any other digit as it came; nothing
// for a character that is not a digit.
std::optional<int32_t> decode_shutter(std::string_view reply);

// The SMC9300 puts the character 3 before some replies: it is dropped once.
std::string without_etx(std::string_view reply);

// --- protocol

// One exchange: the first N characters of STRING go out; a query ("?") is
// answered by one line (the SMC9000 after SEND_READ_DELAY), except "?CNT;",
// whose lines the count reader takes itself.
void SENDH(Model m, std::string_view STRING, int32_t N, std::string& RESULT, int32_t& NRET);
// The acknowledge line, through the model's exchange.
void SEND_ACK(Model m);

// One status query, retried on an empty or undecodable reply (six queries at
// most, the sixth failure an error).  An active limit switch stops all motion
// and ends in an error.  IMOTORSTATUS is indexed by the program's motor.
void GET_STATUS(Model m, Arr1<int32_t, 10>& IMOTORSTATUS, int32_t& IREADY);

void WAIT(Model m);                                      // all motors at rest (SMC9300: and ready)
void WAIT_MOTOR(Model m, int32_t IMOT, int32_t& ISTAT);  // one poll of one motor
void CHECK_LIMITS(Model m);                              // one status query for its limit test
void STOP_ALL(Model m);                                  // "Q;", and the shutter closed
void SHUTTER(Model m, int32_t ISTATE);
void GET_SHUTTER_STATUS(Model m, int32_t& ISTATE);
void SET_FILTER(Model m, int32_t IFILTER);
void SET_SLIT(Model m, char ASLIT);
// The acknowledge, then every position read again through FAMILY (the
// model's own table) and shown.
void WAKE_MOTORS(Model m, const DriverTable& family);

// --- motors and drives

// Motor model of one profile MOTOR line, the same for both controllers: the
// motor table, and the controller axis (the digit MNAME(IMOT)) recorded in
// JMOTOR.  An axis name that is not a digit 1 to 9, or an axis already
// taken, is reported through ERRORLOG.
void smc_check_motor(int IMOT, RealsCref<10> MOTOR_PARM);
// The SMC9000 writes the "B" value of a move in two characters: a warning
// for a rate of motor IMOT that cannot stand there (it goes out as "**").
void warn_unsendable_b_values(int IMOT);

void LOAD_MOTOR_INTERFACE(Model m, int32_t IMOT, float POS);
void READ_MOTOR_INTERFACE(Model m, int32_t IMOT, int32_t& IERR, float& POS, std::string& RETSTRING);
void DRIVE_MOTOR(Model m, int32_t IMOT, float TARGET, float DIST);
void DRIVE_MOTOR_ALL(Model m);
// The move line of motor IMOT to TARGET over a travel of DIST, as sent.
std::string move_command(Model m, int32_t IMOT, float TARGET, float DIST);

// --- scans and counts

void SET_COUNTTIME(Model m, float CTIME, float& TOUT);
void XCOUNT(Model m, float CTIME, float& RATE, float& TIMEUSED);
// The step scan's own part (ScanPrimitives): the most points, the axes the
// model scans (the SMC9300 also the sample height), and the run: the program
// loaded and started, the counts fetched.
int32_t most_points();
bool scannable(Model m, int32_t IAXIS);
void RUN(Model m, const ScanPlan& plan, ScanCounts& ICOUNT, float& TIMEUSED);
// Fetches the NSTEP counts the controller stored.  They stay in the
// controller until the next program clears them, so they are fetched twice
// and taken only when the two answers agree: a count line that lost digits
// on its way (and still reads as a number) never becomes a count.  Five
// failed fetches (a line missing or unreadable, two answers that differ)
// end in an error.
void READ_COUNT_ARRAY(Model m, int32_t NSTEP, ScanCounts& ICOUNT);

}  // namespace kelvor::smc
