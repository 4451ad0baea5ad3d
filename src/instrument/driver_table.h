// One controller family's variants of the generic instrument operations.
//
// Each slot has exactly the parameter list of its generic operation (see
// Interface.h for what each one does and the contract a variant keeps).  An
// empty slot means the family has no variant of that operation: the generic
// operation then does nothing and leaves every out-parameter as it was.  A
// family whose variant exists but has nothing to do fills the slot with a
// function that does nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "state/array1.h"
#include "state/newdif.h"
#include "state/real_views.h"

namespace kelvor {

// Counts and axis positions of one scan, one entry per point.
using ScanCounts = Arr1<int32_t, SCAN_DIM>;
using ScanAngles = Arr1<float, SCAN_DIM>;

struct DriverTable {
    const char* name = "";
    // The family talks to its controller over the serial port, which start-up
    // opens before the first operation.  The in-process test family has none.
    bool needs_port = true;
    // Positions of the four circles come back in one request (STADI4, P4);
    // otherwise each motor is read on its own.
    bool reads_all_circles = false;

    void (*SENDH)(std::string_view STRING, int32_t N, std::string& RESULT, int32_t& NRET) = nullptr;
    void (*CHECK_MOTOR)(int IMOT, RealsCref<10> MOTOR_PARM, int32_t& IERR) = nullptr;
    void (*INIT_MOTORS)() = nullptr;
    void (*WAKE_MOTORS)() = nullptr;
    void (*READ_MOTOR_INTERFACE)(int32_t IMOT, int32_t& IERR, float& POS, std::string& RETSTRING) = nullptr;
    void (*READ_ALL_MOTOR_INTERFACE)(RealsRef<4> ANGL, int32_t& IERR, std::string& RETSTRING) = nullptr;
    void (*LOAD_MOTOR_INTERFACE)(int32_t IMOT, float POS) = nullptr;
    void (*CHECK_LIMITS)() = nullptr;
    void (*DRIVE_MOTOR_ALL)() = nullptr;
    void (*DRIVE_MOTOR)(int32_t IMOT, float TARGET, float DIST) = nullptr;
    void (*WAIT_MOTOR)(int32_t IMOT, int32_t& ISTAT) = nullptr;
    void (*WAIT)() = nullptr;
    void (*STOP_ALL)() = nullptr;
    void (*FINISH)() = nullptr;
    void (*RUNSCAN)(int32_t& IAXIS, float STEP, float CTIME, int32_t NSTEP, ScanCounts& ICOUNT, int32_t& IERR,
                    float& TIMEUSED, int32_t NOCENTRE, ScanAngles& SANGLE) = nullptr;
    void (*XCOUNT)(float CTIME, float& RATE, float& TIMEUSED) = nullptr;
    void (*SET_COUNTTIME)(float CTIME, float& TOUT) = nullptr;
    void (*SHUTTER)(int32_t ISTATE) = nullptr;
    void (*GET_SHUTTER_STATUS)(int32_t& ISTATE) = nullptr;
    void (*SEARCH_REFERENCE_MARKS)(int32_t& ISTAT) = nullptr;
    void (*SET_FILTER)(int32_t IFILTER) = nullptr;
    void (*SET_SLIT)(char ASLIT) = nullptr;
    void (*GET_STEPSPEED)(int32_t IMOT, float STEP, float& SPEED) = nullptr;
};

// The driver of controller family TYPE (CTRLCOM.INTERFACE_TYPE values: 1
// SMC9000, 2 STADI4, 6 P4, 7 SMC9300, or a family a test registered); null
// when there is none.
const DriverTable* family_driver(int32_t type);

// Registers a family of the tests' own (an instrument model in the same
// process) under a TYPE that names no controller (not 0, 1, 2, 6 or 7); a
// null TABLE removes it.  Returns the table registered before, if any.
const DriverTable* register_family(int32_t type, const DriverTable* table);

}  // namespace kelvor
