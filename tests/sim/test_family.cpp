/*
 * Connects the generic controller operations (send, read, drive, wait, count, scan, shutter,
 * filter, slit) to an InstrumentModel through free functions that reach the model through one
 * file-level pointer. TestFamily sets that pointer and registers one of two prebuilt tables under
 * its type for as long as it lives, then clears both in its destructor. The two tables differ only
 * in reading: one motor at a time, or the four circles in one call. RefusedScans copies whichever
 * table is registered, swaps in a scan that only refuses, and puts the previous table back when
 * destroyed. Every driver function needs a live TestFamily, because model() dereferences g_model.
 */
#include "sim/test_family.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "instrument/Drive.h"
#include "orientation/steps_and_limits.h"
#include "instrument/Drive_positions.h"
#include "instrument/Drive_shutter.h"
#include "instrument/Drive_wait.h"
#include "instrument/drivers/motor_model.h"
#include "platform/clock.h"
#include "instrument/controller/setting_display.h"
#include "kit/FILES.h"
#include "kit/Graphics.h"
#include "instrument/controller/PLOTSCAN.h"
#include "kit/fortran_format.h"
#include "kit/clock.h"
#include "state/DRIVECOM.h"
#include "state/flowcontrol.h"
#include "state/kelvor.h"
#include "state/motor_control.h"
#include "state/newdif.h"

namespace kelvor::sim {

namespace {

// Set by the TestFamily constructor and reset by its destructor; non-null exactly while a family
// is registered.
InstrumentModel* g_model = nullptr;

InstrumentModel& model() { return *g_model; }

// Motors are numbered 1 to MODEL_MOTORS; load, drive and wait ignore any other number, and a read
// of one fails.
bool in_model(int32_t m) { return m >= 1 && m <= MODEL_MOTORS; }

// Only the first N characters go to the model's log, and a negative N logs none; the reply is
// always empty with NRET 0.
void SENDH_T(std::string_view STRING, int32_t N, std::string& RESULT, int32_t& NRET) {
    const size_t n = N < 0 ? 0 : static_cast<size_t>(N);
    model().note("send " + std::string(STRING.substr(0, n)));
    RESULT.clear();
    NRET = 0;
}

// Fills the motor table from the ten-value block: p[0] is the steps per degree and p[1] to p[4]
// are the rates. The first three speeds are derived from their rate and p[0]. store_limits gets
// the block and a fixed list of five values, and IERR is never set.
void CHECK_MOTOR_T(int IMOT, RealsCref<10> MOTOR_PARM, int32_t& /*IERR*/) {
    const float* p = MOTOR_PARM.data();
    MOTCOM.STPDG(IMOT) = p[0];
    for (int k = 1; k <= 4; ++k) MOTCOM.RATES(IMOT, k) = p[k];
    for (int k = 1; k <= 3; ++k) MOTCOM.SPEED(IMOT, k) = motor_model::speed_of_rate(p[k], p[0]);
    motor_model::store_limits(IMOT, p, {-50.0f, 90.0f, -90.0f, 90.0f, 40.0f});
}

void INIT_MOTORS_T() { model().note("init"); }

void WAKE_MOTORS_T() {
    model().note("wake");
    READ_INTERFACE();
}

void READ_MOTOR_INTERFACE_T(int32_t IMOT, int32_t& IERR, float& POS, std::string& RETSTRING) {
    // An out-of-range motor and a model that gives no reading both take the error path; on success
    // IERR and RETSTRING are left untouched.
    const std::optional<double> p = in_model(IMOT) ? model().read(IMOT) : std::nullopt;
    if (!p) {
        IERR = 1;
        RETSTRING = "NO ANSWER FROM MOTOR " + std::to_string(IMOT);
        return;
    }
    POS = static_cast<float>(*p);
}

void READ_ALL_MOTOR_INTERFACE_T(RealsRef<4> ANGL, int32_t& IERR, std::string& RETSTRING) {
    const auto p = model().read_circles();
    if (!p) {
        IERR = 1;
        RETSTRING = "NO ANSWER";
        return;
    }
    IERR = 0;
    // The model's circles 0 to 3 land in ANGL 1 to 4.
    for (int m = 1; m <= 4; ++m) ANGL(m) = static_cast<float>((*p)[static_cast<size_t>(m - 1)]);
}

void LOAD_MOTOR_INTERFACE_T(int32_t IMOT, float POS) {
    if (in_model(IMOT)) model().load(IMOT, POS);
}

void CHECK_LIMITS_T() {
    // limit_switch_active gives a motor number, or 0 for none; the switch is only logged here and
    // nothing is stopped.
    if (const int m = model().limit_switch_active()) ERRORLOG("Limit switch active on motor " + std::to_string(m));
}

void DRIVE_MOTOR_ALL_T() {
    std::array<double, 4> t{};
    // The four targets come from DRIVECOM.ABS_XP and are handed to the model together.
    for (int m = 1; m <= 4; ++m) t[static_cast<size_t>(m - 1)] = DRIVECOM.ABS_XP(m);
    model().move_circles(t);
}

void DRIVE_MOTOR_T(int32_t IMOT, float TARGET, float /*DIST*/) {
    if (in_model(IMOT)) model().move(IMOT, TARGET);
}

// ISTAT is 1 while the motor moves, and 0 at rest or for a number outside the model.
void WAIT_MOTOR_T(int32_t IMOT, int32_t& ISTAT) { ISTAT = in_model(IMOT) && model().moving(IMOT) ? 1 : 0; }

bool all_at_rest(void*) { return !model().any_moving(); }

void WAIT_T() {
    // When nothing moves the event loop is not entered at all.
    if (model().any_moving()) wait_in_event_loop(all_at_rest, nullptr);
}

void STOP_ALL_T() {
    model().stop_all();
    // With NOSHUT 1 the shutter stays as it is; otherwise it is closed in the model and its status
    // set to 0.
    if (MOTCOM.NOSHUT == 1) return;
    model().command_shutter(false);
    SET_SHUTTER_STATUS(0);
}

void FINISH_T() { model().note("finish"); }

// END points to the caller's int64 deadline in monotonic milliseconds.
bool count_time_over(void* end) { return platform::monotonic_ms() >= *static_cast<int64_t*>(end); }

// A count runs in the event wait, as a controller counting on its own is
// waited for: the halt icon ends it (and the count is lost).  False then.
bool wait_count_time(float CTIME) {
    // The count time is rounded to milliseconds, so 0.25 s waits 250 ms; zero or a negative time
    // skips the wait, and the result then depends on IFATAL alone.
    const int64_t ms = std::lround(CTIME * 1000.0f);
    if (ms > 0) {
        int64_t end = platform::monotonic_ms() + ms;
        wait_in_event_loop(count_time_over, &end);
    }
    return FLOWCOM.IFATAL == 0;
}

void XCOUNT_T(float CTIME, float& RATE, float& TIMEUSED) {
    // After a fatal wait nothing is counted, and RATE and TIMEUSED keep their old values.
    if (!wait_count_time(CTIME)) return;
    const int64_t counts = model().count(CTIME);
    TIMEUSED = CTIME;
    // 500 counts in 2.0 s give a rate of 250.
    RATE = CTIME > 0.0f ? static_cast<float>(counts) / CTIME : 0.0f;
    DISPLAY_COUNTER(RATE);
}

void SET_COUNTTIME_T(float CTIME, float& TOUT) { TOUT = CTIME; }

// The scan refused before anything moves or counts: a warning and IERR 4.
void refuse_scan(const std::string& why, int32_t& IERR) {
    WARNING(why);
    IERR = 4;
}

// Why a scan whose START or END cannot be reached (its SOFTLIMITS code) is
// refused.
std::string unreachable(const char* which, int32_t code) {
    // Code 3 is reported the same way whichever end is meant; 2 is a constraint, and any other
    // code reads as out of limits.
    if (code == 3) return "Scan refused: a circle is fixed";
    return std::string("Scan refused: its ") + which +
           (code == 2 ? " is against a constraint of the sample environment" : " is out of limits");
}

// One step scan, run by the controller as the real ones do: the motion layer
// drives to the start; then the controller steps the motor (both 2theta and
// omega for theta/2theta) point by point, waiting for the motors and counting
// at each point, the first point at the start.  The shutter is left as the
// caller set it.
void RUNSCAN_T(int32_t& IAXIS, float STEP, float CTIME, int32_t NSTEP, ScanCounts& ICOUNT, int32_t& IERR,
               float& TIMEUSED, int32_t NOCENTRE, ScanAngles& SANGLE) {
    // The axis is copied before IAXIS is rewritten for axis 5.
    const int32_t iax = IAXIS;
    IERR = 0;
    ICOUNT.fill(0);
    // Both limits apply: with MAX_SCAN_POINTS 200 and SCAN_DIM 100, at most 100 points are
    // allowed.
    const int32_t most = std::min<int32_t>(SCANCOM.MAX_SCAN_POINTS, SCAN_DIM);
    if (NSTEP < 1 || NSTEP > most) {
        refuse_scan(Line("*** Error calling runscan: ").i(NSTEP, 5).a(" steps requested              Max allowed: ")
                        .i(most, 3).str(), IERR);
        return;
    }
    if (!(iax >= 1 && iax <= 5) && iax != 8) {
        refuse_scan(Line("*** Error calling runscan: scan axis ").i(iax, 3).a(" cannot be scanned").str(), IERR);
        return;
    }
    // Axis 5 is handed back to the caller as axis 1, and motor 1 is the one stepped.
    if (iax == 5) IAXIS = 1;
    const int32_t m = iax == 5 ? 1 : iax;
    // From here TIMEUSED equals CTIME and serves as the count time of every point.
    SET_COUNTTIME_T(CTIME, TIMEUSED);

    Arr1<float, 4> curpos;
    RDALLMTR(curpos);
    if (FLOWCOM.IFATAL != 0) return;

    // Step of the scanned motor; in theta/2theta the omega motor steps half.
    float s = 0.0f, h = 0.0f;
    if (iax == 1) {
        // The 2theta step is set to exactly twice the rounded omega step, so the two keep their
        // 2:1 ratio after R_ANGLE's rounding.
        h = R_ANGLE(STEP / 2.0f, 2);
        s = 2.0f * h;
    } else {
        s = R_ANGLE(STEP, m);
    }
    // The span covers NSTEP-1 steps: 11 points at 0.1 span 1.0.
    const float span = s * static_cast<float>(NSTEP - 1);

    // With NOCENTRE 0 the scan is centred on the present position; otherwise it starts where the
    // motors stand.
    if (NOCENTRE == 0) {
        if (iax == 5) {
            // 2theta alone: omega measured from the bisecting position moves
            // the other way, so that the omega motor keeps its place.
            for (int k = 1; k <= 4; ++k) ANGCOM.CANGL(k) = curpos(k);
            // With 2theta at 40 and a span of 2, the start is 39; relative omega is raised by
            // span/4, here 0.5.
            ANGCOM.CANGL(1) = curpos(1) - span / 2.0f;
            if (MOTCOM.OMEGA_RELATIVE == 1) ANGCOM.CANGL(2) = curpos(2) + span / 4.0f;
            DRIVEP(0, IERR);
        } else {
            // Axis 8 is not one of the four circles read into curpos, so it is read on its own.
            const float from = iax == 8 ? RDMTR(8) : curpos(m);
            if (FLOWCOM.IFATAL != 0) return;
            DRIVE(m, from - span / 2.0f, 0, 0, IERR);
        }
        if (FLOWCOM.IFATAL != 0) return;
        // IERR here is a limits code, put into words by unreachable.
        if (IERR != 0) {
            WARNING(unreachable("start", IERR));
            return;
        }
    }

    // The first point as read after the drive; SANGLE reports every point relative to this value.
    const float p0 = RDMTR(m);
    if (FLOWCOM.IFATAL != 0) return;
    if (iax == 8) {
        // The end of axis 8 is checked with PARKCOM.OFFSETS(8) added, while the warning shows p0 +
        // span without it.
        const float end = p0 + PARKCOM.OFFSETS(8) + span;
        if (end < MOTCOM.LIMITS(8, 1) || end > MOTCOM.LIMITS(8, 2)) {
            WARNING(Line("Scan refused: its end is out of limits at ").f(p0 + span, 8, 3).str());
            IERR = 1;
            return;
        }
        DISPLAY_SAMPLEZ(p0);
    } else {
        // The setting at the last point, in the program's angles.
        Arr1<float, 4> endpos;
        RDALLMTR(endpos);
        if (FLOWCOM.IFATAL != 0) return;
        const bool rel = MOTCOM.OMEGA_RELATIVE == 1;
        // For theta/2theta, omega moves half the span unless omega is relative. For 2theta alone,
        // only relative omega moves, back by half the span.
        if (iax == 1) {
            endpos(1) += span;
            if (!rel) endpos(2) += span / 2.0f;
        } else if (iax == 5) {
            endpos(1) += span;
            if (rel) endpos(2) -= span / 2.0f;
        } else {
            endpos(m) += span;
        }
        // The warning shows the angles as computed, whatever SOFTLIMITS does to endpos.
        const Arr1<float, 4> shown = endpos;
        SOFTLIMITS(endpos, 0, IERR);
        if (IERR != 0) {
            Line l(unreachable("end", IERR) + " at");
            for (int k = 1; k <= 4; ++k) l.f(shown(k), 8, 2);
            WARNING(l.str());
            return;
        }
    }

    DISPLAY_ACTION(iax, curpos);
    // From here on the controller moves the motors itself.
    POSCOM.IFLAG(m) = 0;
    if (iax == 1 || iax == 5) POSCOM.IFLAG(2) = 0;
    // The loop steps from the model's own positions, while SANGLE uses p0. Both advance by s per
    // point, and for axis 5 omega is not moved in the loop.
    const double start = model().position(m);
    const double start_omega = model().position(2);
    Arr1<float, SCAN_DIM> rcount;
    float cmax = 0.0f;
    // The first point is counted at the start without a move; point 3 with s 0.1 lies 0.2 on.
    for (int32_t i = 1; i <= NSTEP; ++i) {
        const double k = static_cast<double>(i - 1);
        if (i > 1) {
            model().move(m, start + k * s);
            if (iax == 1) model().move(2, start_omega + k * h);
            WAIT_T();
            // A fatal wait ends the scan with the counts so far in ICOUNT, and nothing is plotted.
            if (FLOWCOM.IFATAL != 0) return;
        }
        if (!wait_count_time(TIMEUSED)) return;
        const int64_t n = model().count(TIMEUSED);
        // Counts above INT32_MAX are clamped to it.
        ICOUNT(i) = static_cast<int32_t>(std::min<int64_t>(n, INT32_MAX));
        SANGLE(i) = p0 + static_cast<float>(k) * s;
        rcount(i) = static_cast<float>(ICOUNT(i));
        cmax = std::max(cmax, rcount(i));
    }
    PLOTSCAN(curpos, SANGLE.data(), rcount.data(), SCAN_DIM, NSTEP, iax);
    // The counter shows the highest rate of the scan.
    DISPLAY_COUNTER(TIMEUSED > 0.0f ? cmax / TIMEUSED : 0.0f);
    DISPLAY_ACTION(0, curpos);
}

void SHUTTER_T(int32_t ISTATE) { model().command_shutter(ISTATE == 1); }

void GET_SHUTTER_STATUS_T(int32_t& ISTATE) {
    const std::optional<bool> open = model().read_shutter();
    // When the model cannot report the shutter, ISTATE keeps its old value.
    if (!open) {
        ERRORLOG("The shutter of this instrument cannot be read back");
        return;
    }
    ISTATE = *open ? 1 : 0;
}

void SET_FILTER_T(int32_t IFILTER) { model().note("filter " + std::to_string(IFILTER)); }

void SET_SLIT_T(char ASLIT) { model().note(std::string("slit ") + ASLIT); }

// The third speed of the motor is returned whatever the step.
void GET_STEPSPEED_T(int32_t IMOT, float /*STEP*/, float& SPEED) { SPEED = MOTCOM.SPEED(IMOT, 3); }

DriverTable make_table(const char* name, bool all_circles) {
    DriverTable t;
    t.name = name;
    t.needs_port = false;
    t.reads_all_circles = all_circles;
    t.SENDH = SENDH_T;
    t.CHECK_MOTOR = CHECK_MOTOR_T;
    t.INIT_MOTORS = INIT_MOTORS_T;
    t.WAKE_MOTORS = WAKE_MOTORS_T;
    // Only one of the two read entries is set, which matches reads_all_circles.
    if (all_circles)
        t.READ_ALL_MOTOR_INTERFACE = READ_ALL_MOTOR_INTERFACE_T;
    else
        t.READ_MOTOR_INTERFACE = READ_MOTOR_INTERFACE_T;
    t.LOAD_MOTOR_INTERFACE = LOAD_MOTOR_INTERFACE_T;
    t.CHECK_LIMITS = CHECK_LIMITS_T;
    t.DRIVE_MOTOR_ALL = DRIVE_MOTOR_ALL_T;
    t.DRIVE_MOTOR = DRIVE_MOTOR_T;
    t.WAIT_MOTOR = WAIT_MOTOR_T;
    t.WAIT = WAIT_T;
    t.STOP_ALL = STOP_ALL_T;
    t.FINISH = FINISH_T;
    t.RUNSCAN = RUNSCAN_T;
    t.XCOUNT = XCOUNT_T;
    t.SET_COUNTTIME = SET_COUNTTIME_T;
    t.SHUTTER = SHUTTER_T;
    t.GET_SHUTTER_STATUS = GET_SHUTTER_STATUS_T;
    t.SET_FILTER = SET_FILTER_T;
    t.SET_SLIT = SET_SLIT_T;
    t.GET_STEPSPEED = GET_STEPSPEED_T;
    return t;
}

// Both tables are built once and registered by address, so they outlive every TestFamily.
const DriverTable PER_MOTOR = make_table("test family", false);
const DriverTable ALL_CIRCLES = make_table("test family (four circles at once)", true);

}  // namespace

TestFamily::TestFamily(InstrumentModel& model, int32_t type) : model_(model), type_(type) {
    // A second family would overwrite the single g_model.
    if (g_model) throw std::logic_error("one test family at a time");
    if (type != TEST_FAMILY && type != TEST_FAMILY_ALL_CIRCLES) throw std::invalid_argument("not a test family type");
    g_model = &model;
    // Only TEST_FAMILY_ALL_CIRCLES reaches the second choice, after the check above.
    register_family(type, type == TEST_FAMILY ? &PER_MOTOR : &ALL_CIRCLES);
}

TestFamily::~TestFamily() {
    // Unregistered first, then the pointer is cleared.
    register_family(type_, nullptr);
    g_model = nullptr;
}

void TestFamily::match_motor_table() {
    for (int m = 1; m <= MODEL_MOTORS; ++m) {
        // Motors with zero or negative steps keep their setup; the others change only their steps
        // per unit.
        if (MOTCOM.STPDG(m) <= 0.0f) continue;
        MotorSetup s = model_.setup_of(m);
        s.steps_per_unit = MOTCOM.STPDG(m);
        model_.setup_motor(m, s);
    }
}

namespace {
// Read by every refused scan; the most recent RefusedScans sets it.
std::string g_refusal;
void RUNSCAN_REFUSED(int32_t&, float, float, int32_t, ScanCounts& ICOUNT, int32_t& IERR, float& TIMEUSED, int32_t,
                     ScanAngles&) {
    ICOUNT.fill(0);
    TIMEUSED = 0.0f;
    refuse_scan(g_refusal, IERR);
}
}  // namespace

// register_family hands back the table it replaces, so before_ holds the registered table and the
// type is left empty until re-registered below.
RefusedScans::RefusedScans(int32_t type, std::string why) : type_(type), before_(register_family(type, nullptr)) {
    if (!before_) throw std::logic_error("no family registered to refuse scans");
    g_refusal = std::move(why);
    // The copy keeps every other entry of the registered table.
    table_ = *before_;
    table_.RUNSCAN = RUNSCAN_REFUSED;
    register_family(type_, &table_);
}

// Puts back the table found at construction, so nested instances must end in reverse order.
RefusedScans::~RefusedScans() { register_family(type_, before_); }

}  // namespace kelvor::sim
