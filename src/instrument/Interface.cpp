/*
 * Forwards each generic operation to the function that the selected family's DriverTable holds in
 * the matching slot. variant looks up the slot and dispatch calls it when it is set. The family is
 * looked up from CTRLCOM.INTERFACE_TYPE afresh on every call, so a change of type takes effect at
 * the next operation. The port helpers at the end use the same lookup, but they read the family's
 * needs_port flag rather than a slot.
 */
#include "instrument/Interface.h"

#include <utility>

#include "instrument/controller/Comm.h"
#include "state/newdif.h"
#include "state/reset.h"

namespace kelvor {

namespace {

// The variant SLOT of the selected family, or null.
template <class Slot>
Slot variant(Slot DriverTable::*slot) {
    // A null family, when the type names none, makes every slot read as null.
    const DriverTable* family = family_driver(CTRLCOM.INTERFACE_TYPE);
    return family ? family->*slot : nullptr;
}

// Calls the selected family's variant with the arguments as they are; without
// one nothing happens.
template <class Slot, class... Args>
void dispatch(Slot DriverTable::*slot, Args&&... args) {
    // The arguments are perfectly forwarded, so references reach the variant and its writes to
    // out-parameters land in the caller's variables.
    if (const Slot f = variant(slot)) f(std::forward<Args>(args)...);
}

}  // namespace

void SENDH(std::string_view STRING, int32_t N, std::string& RESULT, int32_t& NRET) {
    dispatch(&DriverTable::SENDH, STRING, N, RESULT, NRET);
}
void CHECK_MOTOR(int IMOT, RealsCref<10> MOTOR_PARM, int32_t& IERR) {
    dispatch(&DriverTable::CHECK_MOTOR, IMOT, MOTOR_PARM, IERR);
}
void INIT_MOTORS() { dispatch(&DriverTable::INIT_MOTORS); }
void WAKE_MOTORS() { dispatch(&DriverTable::WAKE_MOTORS); }
void READ_MOTOR_INTERFACE(int32_t IMOT, int32_t& IERR, float& POS, std::string& RETSTRING) {
    dispatch(&DriverTable::READ_MOTOR_INTERFACE, IMOT, IERR, POS, RETSTRING);
}
void READ_ALL_MOTOR_INTERFACE(RealsRef<4> ANGL, int32_t& IERR, std::string& RETSTRING) {
    dispatch(&DriverTable::READ_ALL_MOTOR_INTERFACE, ANGL, IERR, RETSTRING);
}
void LOAD_MOTOR_INTERFACE(int32_t IMOT, float POS) { dispatch(&DriverTable::LOAD_MOTOR_INTERFACE, IMOT, POS); }
void CHECK_LIMITS() { dispatch(&DriverTable::CHECK_LIMITS); }
void DRIVE_MOTOR_ALL() { dispatch(&DriverTable::DRIVE_MOTOR_ALL); }
void DRIVE_MOTOR(int32_t IMOT, float TARGET, float DIST) { dispatch(&DriverTable::DRIVE_MOTOR, IMOT, TARGET, DIST); }
void WAIT_MOTOR(int32_t IMOT, int32_t& ISTAT) { dispatch(&DriverTable::WAIT_MOTOR, IMOT, ISTAT); }
void WAIT() { dispatch(&DriverTable::WAIT); }
void STOP_ALL() { dispatch(&DriverTable::STOP_ALL); }
void FINISH() { dispatch(&DriverTable::FINISH); }
void XCOUNT(float CTIME, float& RATE, float& TIMEUSED) { dispatch(&DriverTable::XCOUNT, CTIME, RATE, TIMEUSED); }
void SET_COUNTTIME(float CTIME, float& TOUT) { dispatch(&DriverTable::SET_COUNTTIME, CTIME, TOUT); }
void SHUTTER(int32_t ISTATE) { dispatch(&DriverTable::SHUTTER, ISTATE); }
void GET_SHUTTER_STATUS(int32_t& ISTATE) { dispatch(&DriverTable::GET_SHUTTER_STATUS, ISTATE); }
void SEARCH_REFERENCE_MARKS(int32_t& ISTAT) { dispatch(&DriverTable::SEARCH_REFERENCE_MARKS, ISTAT); }
void SET_FILTER(int32_t IFILTER) { dispatch(&DriverTable::SET_FILTER, IFILTER); }
void SET_SLIT(char ASLIT) { dispatch(&DriverTable::SET_SLIT, ASLIT); }

float GET_STEPSPEED(int32_t IMOT, float STEP) {
    float speed = 0.0f;
    // An IMOT outside 1..NMOTORS_MAX never reaches the family and yields 0. Inside that range, a
    // family without the slot also leaves the preset 0 standing.
    if (IMOT < 1 || IMOT > NMOTORS_MAX) return speed;
    dispatch(&DriverTable::GET_STEPSPEED, IMOT, STEP, speed);
    return speed;
}

namespace {
// An unknown type counts as needing a port, so only a known family whose needs_port is false skips
// it.
bool family_needs_port() {
    const DriverTable* family = family_driver(CTRLCOM.INTERFACE_TYPE);
    return !family || family->needs_port;
}
}  // namespace

// Start-up opens the serial port only when the family talks through one.
void open_controller_port() {
    if (family_needs_port()) OPEN_COMMPORT();
}

// Closing follows the same rule as opening, so a family that never opened a port never has one
// closed.
void close_controller_port() {
    if (family_needs_port()) CLOSE_COMMPORT();
}

}  // namespace kelvor
