// The centering sequence of one reflection.
#include "centering/CENTER.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "instrument/Drive.h"
#include "instrument/Drive_positions.h"
#include "instrument/Drive_shutter.h"
#include "kit/FILES.h"
#include "kit/fortran_format.h"
#include "orientation/steps_and_limits.h"
#include "state/flowcontrol.h"
#include "state/kelvor.h"
#include "state/newdif.h"

namespace kelvor {

namespace {

bool halted() { return FLOWCOM.IFATAL != 0; }

// A message of the sequence: one blank, then the texts.
void fail(std::string_view a, std::string_view b = {}) {
    std::string t = " ";
    t += a;
    t += b;
    WRITE_OUT(t);
}

// tan(theta) of the present 2theta, theta = |2theta| / 2 in radians.
float tan_theta(float tth) { return std::tan(std::fabs(tth) / 114.592f); }

// Count time per point for CEN_REQ_COUNTS at the peak rate, within
// CEN_MAX_TIME and the floor.  A scan that counted nothing (possible only
// with CEN_MIN_RATE at 0 or below) takes the longest time allowed.
float count_time(float rmax, float floor) {
    float t = 0.0f;
    if (rmax > 0.0f) {
        t = CENTCOM.CEN_REQ_COUNTS / rmax;
        if (t > CENTCOM.CEN_MAX_TIME) t = CENTCOM.CEN_MAX_TIME;
    } else {
        WRITE_OUT(" No counts on the peak: the longest count time is used");
        t = CENTCOM.CEN_MAX_TIME;
    }
    if (t < floor) t = floor;
    return t;
}

// The highest rate is not above the lowest by the required ratio.
bool ratio_too_small(float rmax, float rmin) { return rmin * CENTCOM.CEN_MAXMIN_RATIO > rmax; }

// The finest step of a pass of 2theta alone: one step of the 2theta motor,
// and not below the 0.001 degree that MTSTEP scans at least.
float finest_two_theta_step() {
    const float per_degree = MOTCOM.STPDG(1);
    const float one = per_degree > 0.0f && std::isfinite(per_degree) ? 1.0f / per_degree : 0.0f;
    return std::max(one, 0.001f);
}

// Puts the detector on the diffracted beam.  The theta/2theta scan follows
// the crystal's rocking curve and the detector's acceptance together and,
// where the acceptance is the wider of the two, stops well short of the
// detector's centre; a scan of 2theta alone, with the crystal where it
// stands, sees the acceptance only.  A pass judges the acceptance only once
// it stands on it with at least four points above half the highest rate: a
// narrower acceptance, which the step leaves between two points, is scanned
// again about the centre found with a finer step, down to one step of the
// motor.  At a step that samples it the pass is repeated about its centre
// until three passes have begun within a quarter step of the centre they
// found (at most six passes at one step), and 2theta goes to the mean of
// those three: one pass of a wide acceptance leaves its centre uncertain by
// a few thousandths of a degree at the counts of a centering.  It counts
// CTIME a point, as long as the final scans do, since the 2theta it finds is
// what an eight-position series derives the zeroes and offsets from.  Every
// drive of the passes leaves the omega motor where it stands; should the
// crystal have turned all the same, it is turned back to the absolute omega
// it had at the start.  STATUS, RMAX and RMIN as MTSTEP gives them for the
// last scan (STATUS also a refused drive's).
void centre_two_theta(float step, float ctime, float& rmax, float& rmin, int32_t& status) {
    constexpr int MAX_PASSES = 6;   // at one step
    constexpr int ON_PEAK = 4;      // points above half the maximum that sample the acceptance
    constexpr int AVERAGED = 3;     // passes about their own centre that 2theta goes to the mean of
    int32_t ipeak = 0;
    float width = 0.0f;
    const float omega = RDMTR(2);
    if (halted()) return;
    const float tth = RDMTR(1);
    if (halted()) return;
    const float omega_abs = omega + tth / 2.0f;
    const float finest = finest_two_theta_step();
    double sum = 0.0;   // of the centres of the passes about their own centre at this step
    int about = 0, passes = 0;
    for (;;) {
        const float before = RDMTR(1);
        if (halted()) return;
        MTSTEP(5, step, rmax, rmin, ctime, ipeak, status, width);
        if (halted() || status != 0 || rmax < CENTCOM.CEN_MIN_RATE) return;
        const float after = RDMTR(1);
        if (halted()) return;
        const float scanned = R_ANGLE(std::max(step, 0.001f), 1);
        const long on_peak = std::lround(width / scanned);
        if (on_peak < ON_PEAK && scanned > 1.5f * finest) {
            // Some four or five points above the half maximum next time.
            step = std::max(finest, scanned * static_cast<float>(std::max(on_peak, 2L)) / 5.0f);
            sum = 0.0;
            about = passes = 0;
            continue;
        }
        ++passes;
        if (std::fabs(after - before) < scanned / 4.0f) {
            sum += after;
            ++about;
        }
        if (about == AVERAGED || passes == MAX_PASSES) break;
    }
    if (about > 1) {
        const float mean = static_cast<float>(sum / about);
        drive_two_theta_alone(mean, status);
        if (halted()) return;
        if (status != 0) return drive_refused(1, mean, status);
    }
    const float target = omega_abs - RDMTR(1) / 2.0f;
    if (halted()) return;
    DRIVE(2, target, 0, 2, status);
    if (halted()) return;
    if (status != 0) drive_refused(2, target, status);
}

// The failure ending: where the motors stand, and the shutter closed.
void failure_ending(int32_t& IERR) {
    IERR = 1;
    Arr1<float, 4> a;
    RDALLMTR(a);
    WRITE_OUT(" MOTOR POSITIONS AFTER FAILURE OF CENTER: ");
    Line l;
    for (int i = 1; i <= 4; ++i) l.f(a(i), 10, 4);
    WRITE_OUT(l.str());
    OFBEAM();
}

}  // namespace

int32_t CHECK_SLIT5() {
    const float slit = RDMTR(5);
    if (halted() || !(slit < 0.1f)) return 0;
    WARNING(" Slit 5 is set to less than 0.1mm. Chi scans in centering will fail.");
    WRITE_OUT(MOTCOM.SLITS_MOTORIZED == 1 ? "     Reset slits with mot" : "     Reset slits with ldmt");
    WRITE_OUT_CR(1);
    return 1;
}

void MINICENTER(int32_t& IERR, float& WIDTH, float& ETA, float& RATIO, float& CHI2, IPREF_t& IPREF) {
    const auto& C = CENTCOM;
    IERR = 1;
    float rmax = 0.0f, rmin = 0.0f, width = 0.0f;
    int32_t ipeak = 0, status = 0;

    float tth = RDMTR(1);
    if (halted()) return;
    const float s3 = (C.CEN_OMEGA_WIDTH(1) + C.CEN_OMEGA_WIDTH(2) * tan_theta(tth)) / 32.0f;
    MTSTEP(2, s3, rmax, rmin, 0.5f, ipeak, status, width);
    if (halted()) return;
    if (status != 0) return fail("Failure in third omega scan");
    if (rmax < C.CEN_MIN_RATE) return fail("Failure in Center: peak too weak on third ", "omega scan");

    float t = count_time(rmax, 0.2f);
    float chi = 0.0f;
    CHISTEP(status, chi, t);
    if (halted()) return;
    if (status != 0) return fail("Failure in Center: Peak fitting failed on final ", "chi scan");
    DRIVE(3, chi, 0, 2, status);
    if (halted()) return;
    if (status != 0) return drive_refused(3, chi, status);

    if (C.FIT_PARABOLA) {
        MTSTEP(2, 0.02f, rmax, rmin, 0.5f, ipeak, status, width);
        if (halted()) return;
        if (status != 0) return fail("Failure in Center: Peak fitting failed on final ", "omega scan");
        // A final scan that found no peak has driven nothing: not centred.
        if (rmax < C.CEN_MIN_RATE || rmax < 0.1f) return fail("Failure in Center: peak too weak on final ", "omega scan");
        WIDTH = 0.0f;
        IERR = 0;
        return;
    }

    tth = RDMTR(1);
    if (halted()) return;
    float step = (C.CEN_FINAL_WIDTH(1) + C.CEN_FINAL_WIDTH(2) * tan_theta(tth)) / static_cast<float>(C.CEN_FINAL_STEPS);
    float omega = 0.0f;
    status = 0;
    OMSTEP(status, omega, t, WIDTH, step, C.CEN_FINAL_STEPS, ETA, RATIO, CHI2, IPREF);
    if (halted()) return;
    if (status != 0) return fail("Failure in Center: peak fitting failed ", "final omega scan");
    DRIVE(2, omega, 0, 2, status);
    if (halted()) return;
    if (status != 0) return drive_refused(2, omega, status);
    IERR = 0;
}

void CENTER(int32_t& IERR, int32_t MODE, float& WIDTH, float& TTHZERO, float& ETA, float& RATIO, float& CHI2,
            IPREF_t& IPREF) {
    const auto& C = CENTCOM;
    IERR = 0;
    float rmax = 0.0f, rmin = 0.0f, width = 0.0f;
    int32_t ipeak = 0, status = 0;
    const auto failed = [&](std::string_view a, std::string_view b = {}) {
        fail(a, b);
        failure_ending(IERR);
    };

    float tth = RDMTR(1);
    if (halted()) return;
    const float s = (C.CEN_OMEGA_WIDTH(1) + C.CEN_OMEGA_WIDTH(2) * tan_theta(tth)) / 8.0f;

    MTSTEP(2, s, rmax, rmin, 0.5f, ipeak, status, width);
    if (halted()) return;
    if (status != 0) return failed("Failure in Center during initial omega scan");
    if (rmax < C.CEN_MIN_RATE) return failed("Failure in Center: peak too weak on initial ", "omega scan");
    if (ratio_too_small(rmax, rmin))
        return failed("Failure in Center: Max/Min counts too small on", " initial omega scan");

    if (C.CEN_SKIP_2TH == 0) {
        MTSTEP(1, 2.0f * s, rmax, rmin, 0.5f, ipeak, status, width);
        if (halted()) return;
        if (status != 0) return failed("Failure in Center during 2theta scan");
        if (rmax < C.CEN_MIN_RATE) return failed("Failure in Center: Peak too weak on", " theta/2theta scan");
        if (ratio_too_small(rmax, rmin))
            return failed("Failure in Center: Max/Min counts too small on", " theta/2theta scan");
        centre_two_theta(2.0f * s, count_time(rmax, 0.2f), rmax, rmin, status);
        if (halted()) return;
        if (status != 0) return failed("Failure in Center during 2theta scan");
        if (rmax < C.CEN_MIN_RATE) return failed("Failure in Center: Peak too weak on", " theta/2theta scan");
    }

    MTSTEP(2, s / 2.0f, rmax, rmin, 0.5f, ipeak, status, width);
    if (halted()) return;
    if (status != 0) return failed("Failure in Center during second omega scan");
    if (rmax < C.CEN_MIN_RATE) return failed("Failure in Center: peak too weak on second ", "omega scan");

    tth = RDMTR(1);
    if (halted()) return;
    const float slit = RDMTR(5);
    if (halted()) return;
    float w = 0.0f;
    if (!chi_scan_width(tth, slit, w))
        return failed("Centering halted, no chi scan width at this 2theta and slit 5");
    const float chi_step = std::max(std::round(1000.0f * w / 8.0f) / 1000.0f, 0.01f);
    MTSTEP(3, chi_step, rmax, rmin, 0.5f, ipeak, status, width);
    if (halted()) return;
    if (status != 0) return failed("Failure in Center on initial chi scan");
    if (rmax < C.CEN_MIN_RATE) return failed("Failure in Center: peak too weak on initial ", "chi scan");

    MINICENTER(status, WIDTH, ETA, RATIO, CHI2, IPREF);
    if (halted()) return;
    if (status != 0) return failure_ending(IERR);
    if (MODE != 0) return;

    // The negative side: the same reflection at -2theta.
    OFBEAM();
    if (halted()) return;
    const float omega_plus = RDMTR(2);
    if (halted()) return;
    const float tth_plus = RDMTR(1);
    if (halted()) return;
    const float w_plus = omega_plus + tth_plus / 2.0f;
    DRIVE(1, -tth_plus, 0, 2, status);
    if (halted()) return;
    if (status != 0) {
        drive_refused(1, -tth_plus, status);
        return failure_ending(IERR);
    }
    ONBEAM();
    if (halted()) return;

    MTSTEP(2, s, rmax, rmin, 0.5f, ipeak, status, width);
    if (halted()) return;
    if (status != 0) return failed("Failure in first ", "omega scan at negative 2theta");
    if (rmax < C.CEN_MIN_RATE) return failed("Failure in Center: peak too weak on first ", "omega scan at negative 2theta");
    float t = count_time(rmax, 0.25f);

    if (C.CEN_SKIP_2TH == 0) {
        MTSTEP(1, 2.0f * s, rmax, rmin, t, ipeak, status, width);
        if (halted()) return;
        if (status != 0) return failed("Failure in 2theta scan at negative 2theta");
        if (rmax < C.CEN_MIN_RATE)
            return failed("Failure in Center: peak too weak on", " theta/2theta scan at negative 2theta");
        centre_two_theta(2.0f * s, t, rmax, rmin, status);
        if (halted()) return;
        if (status != 0) return failed("Failure in 2theta scan at negative 2theta");
        if (rmax < C.CEN_MIN_RATE)
            return failed("Failure in Center: peak too weak on", " theta/2theta scan at negative 2theta");
        t = count_time(rmax, 0.25f);
    }

    tth = RDMTR(1);
    if (halted()) return;
    float step = (C.CEN_FINAL_WIDTH(1) + C.CEN_FINAL_WIDTH(2) * tan_theta(tth)) / static_cast<float>(C.CEN_FINAL_STEPS);
    float omega_minus = 0.0f, width_minus = 0.0f, eta_minus = 0.0f, ratio_minus = 0.0f;
    status = 0;
    OMSTEP(status, omega_minus, t, width_minus, step, C.CEN_FINAL_STEPS, eta_minus, ratio_minus, CHI2, IPREF);
    if (halted()) return;
    if (status != 0)
        return failed("Failure in Center: peak fitting failed ", "on final omega scan at negative 2theta");

    OFBEAM();
    if (halted()) return;
    const float tth_minus = RDMTR(1);
    if (halted()) return;
    const float w_minus = omega_minus + tth_minus / 2.0f;
    const float true_tth = w_plus - w_minus;
    const float mean_omega = (omega_minus + omega_plus) / 2.0f;
    TTHZERO = (w_plus + w_minus) - 2.0f * mean_omega;

    DRIVE(1, true_tth + TTHZERO, 0, 2, status);
    if (halted()) return;
    if (status != 0) {
        drive_refused(1, true_tth + TTHZERO, status);
        return failure_ending(IERR);
    }
    // A refused drive to the mean omega leaves the reflection uncentred.
    DRIVE(2, mean_omega, 0, 2, status);
    if (halted()) return;
    if (status != 0) {
        drive_refused(2, mean_omega, status);
        return failure_ending(IERR);
    }
    ONBEAM();
}

}  // namespace kelvor
