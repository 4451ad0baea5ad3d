// The grid peak search.
#include "instrument/Drive_search.h"

#include <cmath>
#include <cstdint>
#include <string>

#include "instrument/Drive.h"
#include "instrument/Drive_fixed.h"
#include "orientation/steps_and_limits.h"
#include "instrument/Drive_shutter.h"
#include "instrument/Interface.h"
#include "kit/FILES.h"
#include "kit/fortran_format.h"
#include "kit/text_util.h"
#include "state/SEARCH_PARMS.h"
#include "state/SHUTCOM.h"
#include "state/device.h"
#include "state/flowcontrol.h"
#include "state/kelvor.h"
#include "state/motor_control.h"
#include "state/newdif.h"
#include "state/reset.h"

namespace kelvor {

namespace {

constexpr float TWICE_DEG = 114.5916f;     // 2 x degrees per radian
constexpr float DEG = 57.2958f;            // degrees per radian
constexpr int32_t MOST_POINTS = 200;       // points of one scan of the search
constexpr int32_t FEWEST_POINTS = 10;      // fewer reachable points: the grid point is passed over
// Slack for ranges that are whole multiples of their step in 4-byte reals.
constexpr float WHOLE_STEPS = 1.0e-4f;

// The plan of the last SEARCH(1).
struct Plan {
    float step_tth = 0.0f, step_chi = 0.0f;
    int32_t nt = 0, nc = 0;
    int32_t motor = 4;            // the scanned circle: 4 phi, or 2 omega in fixed-phi mode
    const char* label = "  phi";
    bool raised = false;          // the count time was raised to the controller's
    // The count time the scans ask for: the one the controller was asked
    // about, so that they count the time reported.  Asking again with the
    // raised time could raise it once more (the SMC9300 adds a tenth to any
    // whole number of tenths).
    float asked = 0.0f;
    bool ready = false;
};
Plan g_plan;
[[maybe_unused]] const bool plan_registered = register_reset([] { g_plan = {}; });

// x rounded to one decimal, as the grid steps are.
float tenths(float x) { return static_cast<float>(int_part(10.0f * x + 0.5f)) * 0.1f; }

// Leaving on an error: the shutter is closed unless the halt has closed it
// already (its stop records the shutter closed).
void close_on_error() {
    if (SHUTCOM.SHUTTER_STATE != 0) close_shutter_after_error();
}

void report_plan(double minutes) {
    const auto& S = SEARCH_PARMS;
    WRITE_OUT_CR(1);
    WRITE_OUT(std::string(20, ' ') + "Search parameters are:");
    WRITE_OUT(Line().x(5).a("   Slit 5 width = ").f(S.SEARCH_SLIT5, 4, 1).a("  Slit 6 width =").f(S.SEARCH_SLIT6, 4, 1)
                  .str());
    if (g_plan.nt == 1)
        WRITE_OUT(Line().x(5).a("   2theta at ").f(S.SEARCH_2TH(1), 8, 2).str());
    else
        WRITE_OUT(Line().x(5).a("   2theta from ").f(S.SEARCH_2TH(1), 8, 2).a(" to ").f(S.SEARCH_2TH(2), 8, 2)
                      .a(" with a step size of ").f(g_plan.step_tth, 5, 2).str());
    if (g_plan.nc == 1)
        WRITE_OUT(Line().x(5).a("   chi at ").f(S.SEARCH_CHI(1), 8, 2).str());
    else
        WRITE_OUT(Line().x(5).a("   chi from ").f(S.SEARCH_CHI(1), 8, 2).a(" to ").f(S.SEARCH_CHI(2), 8, 2)
                      .a(" with a step size of ").f(g_plan.step_chi, 5, 2).str());
    WRITE_OUT(Line().x(6).a(g_plan.label, 5).a(" from ").f(S.SEARCH_SCAN(1), 8, 2).a(" to ").f(S.SEARCH_SCAN(2), 8, 2)
                  .str());
    WRITE_OUT(Line().x(5).a("   with a step size of ").f(S.SEARCH_STEP, 5, 2).a(" deg and ").f(S.SEARCH_TIME, 3, 1)
                  .a(" secs/step").str());
    if (g_plan.raised)
        WRITE_OUT(Line().x(5).a("Count time has been").a(" increased to the minimum allowed by the controller").str());
    WRITE_OUT_CR(1);
    WRITE_OUT(Line().x(5).a("Total search time is ").i(nint(minutes), 4).a(" minutes").str());
    WRITE_OUT_CR(1);
}

void plan() {
    auto& S = SEARCH_PARMS;
    g_plan = Plan{};
    const float distance = GONCOM.GONCON(2);
    g_plan.step_tth = tenths(TWICE_DEG * std::atan(0.5f * S.SEARCH_SLIT6 / distance));
    // A range in negative 2theta is searched like its mirror.
    g_plan.step_chi =
        tenths(TWICE_DEG * std::atan(0.5f * S.SEARCH_SLIT5 / (distance * std::fabs(std::sin(S.SEARCH_2TH(1) / DEG)))));
    if (DEVCOM.FIXED_PHI_MODE == 1) {
        g_plan.motor = 2;
        g_plan.label = "omega";
    }
    S.SEARCH_STEP = R_ANGLE(S.SEARCH_STEP, g_plan.motor);

    const char* zero = nullptr;
    if (!(g_plan.step_tth > 0.0f))
        zero = " 2theta";
    else if (!(g_plan.step_chi > 0.0f))
        zero = " chi";
    else if (!(S.SEARCH_STEP > 0.0f))
        zero = DEVCOM.FIXED_PHI_MODE == 1 ? " omega" : " phi";
    if (zero) {
        WRITE_OUT(std::string(zero) + " step rounds to 0: Search not possible");
        return;
    }

    // Every grid point scans the same range: one too short for a scan is
    // refused here, before anything moves.
    if (int_part((S.SEARCH_SCAN(2) - S.SEARCH_SCAN(1)) / S.SEARCH_STEP + WHOLE_STEPS) < FEWEST_POINTS) {
        WRITE_OUT(Line(g_plan.motor == 2 ? " omega" : " phi").a(" range").f(S.SEARCH_SCAN(1), 8, 2).a(" to")
                      .f(S.SEARCH_SCAN(2), 8, 2).a(": fewer than").i(FEWEST_POINTS, 3).a(" steps of")
                      .f(S.SEARCH_STEP, 5, 2).a(", no search").str());
        return;
    }

    g_plan.nt = int_part(std::fabs(S.SEARCH_2TH(2) - S.SEARCH_2TH(1)) / g_plan.step_tth + WHOLE_STEPS) + 1;
    g_plan.nc = int_part(std::fabs(S.SEARCH_CHI(2) - S.SEARCH_CHI(1)) / g_plan.step_chi + WHOLE_STEPS) + 1;
    const float range = S.SEARCH_SCAN(2) - S.SEARCH_SCAN(1);
    const double grid = static_cast<double>(g_plan.nt) * g_plan.nc;
    const double points = static_cast<double>(int_part(range / S.SEARCH_STEP)) * grid;

    float tout = S.SEARCH_TIME;
    g_plan.asked = S.SEARCH_TIME;
    SET_COUNTTIME(S.SEARCH_TIME, tout);
    if (tout > S.SEARCH_TIME) {
        S.SEARCH_TIME = tout;
        g_plan.raised = true;
    }
    // Travel at a speed that is not known is left out of the estimate.
    double minutes = points * S.SEARCH_TIME / 60.0;
    const float vs = GET_STEPSPEED(g_plan.motor, S.SEARCH_STEP);
    const float vm = MOTCOM.SPEED(g_plan.motor, 1);
    if (vs > 0.0f) minutes += grid * range / vs;
    if (vm > 0.0f) minutes += grid * range / vm;
    g_plan.ready = true;
    report_plan(minutes);
}

// Reports every point of the scan above the significance threshold that no
// neighbour within its half height exceeds.
void evaluate(const ScanCounts& c, int32_t n, float t, const ScanAngles& sangle) {
    const auto& S = SEARCH_PARMS;
    int64_t sum = 0;
    for (int32_t j = 1; j <= n; ++j) sum += c(j);
    const float mean = static_cast<float>(sum) / static_cast<float>(n);
    const float threshold = mean + S.SEARCH_SIGNIF * std::sqrt(mean);
    for (int32_t j = 1; j <= n; ++j) {
        if (!(static_cast<float>(c(j)) > threshold)) continue;
        const int32_t half = c(j) / 2;
        bool maximum = true;
        int32_t l = j - 1;
        for (;; --l) {
            if (l == 0) {
                l = 1;
                break;
            }
            if (c(l) > c(j)) maximum = false;
            if (!maximum || c(l) <= half) break;
        }
        int32_t u = j + 1;
        for (; maximum; ++u) {
            if (u > n) {
                u = n;
                break;
            }
            if (c(u) > c(j)) maximum = false;
            if (!maximum || c(u) <= half) break;
        }
        if (!maximum) continue;
        const float width = static_cast<float>(u - l - 1) * S.SEARCH_STEP;
        auto& CANGL = ANGCOM.CANGL;
        CANGL(g_plan.motor) = sangle(j);
        Line line(" Max of");
        line.i(int_part(static_cast<float>(c(j)) / t), 6).a(" cps, width =").f(width, 5, 2).a(" at: ");
        for (int k = 1; k <= 4; ++k) line.f(CANGL(k), 8, 2);
        WRITE_OUT(line.str());
    }
}

enum class Point { skipped, scanned, ended };

// The reachable part of the scan range at the grid point in CANGL: FROM and
// TO within the limits, or false when no part of the range is.
bool reachable_range(float& from, float& to) {
    const auto& S = SEARCH_PARMS;
    const int m = g_plan.motor;
    auto reachable = [m](float v) {
        Arr1<float, 4> a = ANGCOM.CANGL;
        a(m) = v;
        int32_t ierr = 0;
        SOFTLIMITS(a, 0, ierr);
        return ierr == 0;
    };
    for (int32_t i = 0;; ++i) {
        from = S.SEARCH_SCAN(1) + static_cast<float>(i) * S.SEARCH_STEP;
        if (from > S.SEARCH_SCAN(2)) return false;
        if (reachable(from)) break;
    }
    for (int32_t i = 0;; ++i) {
        to = S.SEARCH_SCAN(2) - static_cast<float>(i) * S.SEARCH_STEP;
        if (to < S.SEARCH_SCAN(1)) return false;
        if (reachable(to)) return true;
    }
}

Point search_point(float tth, float chi) {
    const auto& S = SEARCH_PARMS;
    auto& CANGL = ANGCOM.CANGL;
    const int m = g_plan.motor;
    CANGL(1) = tth;
    CANGL(3) = chi;
    CANGL(m) = S.SEARCH_SCAN(1);
    CANGL(m == 4 ? 2 : 4) = 0.0f;
    float from = 0.0f, to = 0.0f;
    if (!reachable_range(from, to)) return Point::skipped;
    const int32_t n = int_part((to - from) / S.SEARCH_STEP + WHOLE_STEPS);
    if (n < FEWEST_POINTS) return Point::skipped;
    const int32_t scans = n <= MOST_POINTS ? 1 : n / MOST_POINTS + 1;
    const int32_t points = n / scans;

    CANGL(m) = from;
    int32_t ierr = 0;
    DRIVEP(0, ierr);
    if (fatal()) {
        close_on_error();
        return Point::ended;
    }
    if (ierr != 0) {
        WRITE_OUT(" Start position out-of-bounds: Search aborted");
        close_on_error();
        return Point::ended;
    }
    ONBEAM();
    if (fatal()) {
        close_on_error();
        return Point::ended;
    }
    for (int32_t k = 1; k <= scans; ++k) {
        ScanCounts counts;
        ScanAngles angles;
        int32_t axis = m;
        float used = 0.0f;
        RUNSCAN(axis, S.SEARCH_STEP, g_plan.asked, points, counts, ierr, used, 1, angles);
        if (fatal() || ierr != 0) {
            if (!fatal()) WRITE_OUT(" Scan refused: Search aborted");
            close_on_error();
            return Point::ended;
        }
        evaluate(counts, points, used, angles);
    }
    return Point::scanned;
}

void run() {
    const auto& S = SEARCH_PARMS;
    if (!g_plan.ready) return;
    // Every setting with a fixed circle is refused, so no grid point could be
    // scanned.
    for (int m = 1; m <= 4; ++m) {
        if (POSCOM.FIXMOTOR(m)) {
            WRITE_OUT(" Nothing can be scanned while a circle is fixed: Search aborted");
            return;
        }
    }
    int32_t ierr = 0;
    DRIVE(5, S.SEARCH_SLIT5, 0, 1, ierr);
    if (fatal()) return;
    DRIVE(6, S.SEARCH_SLIT6, 0, 1, ierr);
    if (fatal()) return;
    DRIVE(g_plan.motor == 2 ? 4 : 2, 0.0f, 0, 1, ierr);
    if (fatal()) return;
    for (int32_t it = 0; it < g_plan.nt; ++it) {
        const float tth = S.SEARCH_2TH(1) + static_cast<float>(it) * g_plan.step_tth;
        for (int32_t ic = 0; ic < g_plan.nc; ++ic) {
            const float chi = S.SEARCH_CHI(1) + static_cast<float>(ic) * g_plan.step_chi;
            if (search_point(tth, chi) == Point::ended) return;
        }
    }
    OFBEAM();
    ZERO();
}

}  // namespace

void SEARCH(int32_t MODE) {
    if (MODE == 1)
        plan();
    else
        run();
}

bool search_planned() { return g_plan.ready; }

}  // namespace kelvor
