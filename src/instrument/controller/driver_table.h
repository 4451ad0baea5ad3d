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

// One step scan as the generic scan has laid it out, for the family that
// runs it.  Angles are program angles, steps rounded to whole motor steps.
struct ScanPlan {
    int32_t axis = 0;          // as asked: 1 theta/2theta, 2 omega, 3 chi, 4 phi, 5 2theta alone, 8 sample height
    int32_t motor = 0;         // the motor that steps (1 for axes 1 and 5)
    float step = 0.0f;         // its step
    float omega_step = 0.0f;   // theta/2theta: the omega motor's step
    int32_t points = 0;        // NSTEP
    float count_time = 0.0f;   // CTIME as asked
    Arr1<float, 4> start{};    // the setting where the scan starts
    // Drives the four circles to SETTING; the limit code (0 reached).
    int32_t (*drive_to)(const Arr1<float, 4>& setting) = nullptr;
};

// Where the scan starts and how it gets there.
enum class ScanStart {
    // (NSTEP+1)/2 steps back (the controller moves a step before each
    // count) by absolute drives; a start out of reach ends the scan quietly.
    drive_quietly,
    // (NSTEP-1)/2 steps back (the first count is taken where the scan
    // starts) by absolute drives; a start out of reach is reported.
    drive_counting_first,
    // (NSTEP+1)/2 steps back; the start is tested against the limits, then
    // the motor moves by the difference; one out of reach is reported.
    test_and_move_by,
};

// The narrow steps of a family whose step scans the generic scan
// (RUNSCAN) lays out: it refuses what the family cannot scan, reads the
// setting, opens the shutter, drives to the start, tests the end, shows,
// plots and counts; the family loads and runs the scan (RUN) or moves its
// motors by a step between the counts (MOVE_BY).
struct ScanPrimitives {
    int32_t (*most_points)() = nullptr;
    // The refusal of too many points: "*** Error calling runscan: ", NSTEP,
    // this text, the most points.
    const char* too_many_points = "";
    bool (*scannable)(int32_t IAXIS) = nullptr;
    // When set, the count time (SET_COUNTTIME) is fixed before anything
    // moves and a time the controller cannot be sent refuses the scan.
    bool (*count_time_sendable)(float TIMEUSED) = nullptr;
    bool opens_shutter = false;
    // The action and the setting are shown before the shutter opens and
    // again once at the start (otherwise once, just before the run).
    bool shows_setting_first = false;
    ScanStart start = ScanStart::drive_quietly;
    // 2theta alone: IAXIS comes back as 1 (the motor scanned).
    bool two_theta_alone_returns_1 = false;
    // The action shown just before the run is the axis asked, not IAXIS as
    // it comes back.
    bool shows_axis_asked = false;
    // 2theta alone starts by one drive of the whole setting, so that the
    // omega motor keeps its place (otherwise 2theta, then omega back).
    bool two_theta_alone_by_setting = false;
    // The end setting's omega follows the omega mode (OMEGA_RELATIVE), and
    // an end out of reach is refused as "out of limits" whatever the cause.
    bool end_follows_omega_mode = false;
    // The plot is labelled with the motor scanned, not the axis asked.
    bool plots_motor = false;

    // Loads the scan laid out in PLAN, runs it and fetches its counts;
    // TIMEUSED is the count time of each point.
    void (*run)(const ScanPlan& plan, ScanCounts& ICOUNT, float& TIMEUSED) = nullptr;
    // Starts motor IMOT moving by DELTA from where it stands (ISTART 0: loads
    // the move for the next start).
    void (*move_by)(int32_t IMOT, float DELTA, int32_t ISTART) = nullptr;
};

struct DriverTable {
    const char* name = "";
    // The family talks to its controller over the serial port, which start-up
    // opens before the first operation.  The in-process test family has none.
    bool needs_port = true;
    // Positions of the four circles come back in one request (STADI4, P4);
    // otherwise each motor is read on its own.
    bool reads_all_circles = false;
    // The controller holds its reply to a command until the work is done (a
    // move, a scan, a count): a read waits for it, however long no byte
    // comes, up to the reply wait in force (STADI4, P4); otherwise a read
    // gives up after five read timeouts without a byte.
    bool holds_replies = false;
    // The driver turns omega between the controller's absolute value and the
    // program's value from the bisecting position, so a profile must give
    // omega relative to theta (OMEGA_RELATIVE 1, CONFIG item 5) (STADI4, P4).
    bool drives_omega_relative = false;
    // The controller cannot report its shutter: a profile that says it can
    // is warned about and the shutter taken as not readable (STADI4).
    bool shutter_unreadable = false;
    // VIEW ends at 9 without asking whether the telescope has been removed
    // (P4).
    bool skips_telescope_question = false;
    // The replies to different requests come each in their own order: a
    // query is answered while the reply to a count is still held (P4).
    // Otherwise every reply comes in the order of the requests.
    bool replies_by_request = false;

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
    // A family without a RUNSCAN variant whose step scans the generic scan
    // lays out.
    const ScanPrimitives* scan = nullptr;
    // Once the whole profile has been read and found usable for the family:
    // warns of what the controller will not do as the profile asks.
    void (*check_profile)() = nullptr;
    // True while the reply waited for is a count's: a halt now cuts short a
    // count, not a move, and a stop the controller cannot make leaves the
    // count running (P4).
    bool (*counting)() = nullptr;
};

// The driver of family TYPE (CTRLCOM.INTERFACE_TYPE: 1 SMC9000, 2 STADI4,
// 6 P4, 7 SMC9300, or a family a test registered); null when there is none.
const DriverTable* family_driver(int32_t type);

// A controller family's own file registers its table for the whole run with
// one of these at namespace scope:
//     const ControllerFamily registration{1, SMC9000_DRIVER};
// Its TYPE is a number a profile names; registering a TYPE twice, or 0, is a
// program error found at start-up.
struct ControllerFamily {
    ControllerFamily(int32_t type, const DriverTable& table);
};

// Registers a family of the tests' own (an instrument model in the same
// process) under a TYPE that no controller family holds (and not 0); a null
// TABLE removes it.  Returns the table registered before, if any; a TYPE that
// a controller family holds is left as it is (null returned).
const DriverTable* register_family(int32_t type, const DriverTable* table);

}  // namespace kelvor
