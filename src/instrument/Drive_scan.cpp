// The step scan laid out for the controller families: what they share is
// done here, the loading, the run and the moves by a step are theirs.
#include "instrument/Drive_scan.h"

#include <algorithm>

#include "instrument/Drive.h"
#include "orientation/steps_and_limits.h"
#include "instrument/Drive_positions.h"
#include "instrument/Drive_shutter.h"
#include "instrument/Drive_wait.h"
#include "instrument/Interface.h"
#include "instrument/controller/PLOTSCAN.h"
#include "instrument/scan_refusal.h"
#include "instrument/controller/setting_display.h"
#include "kit/FILES.h"
#include "kit/Graphics.h"
#include "kit/fortran_format.h"
#include "kit/text_util.h"
#include "state/flowcontrol.h"
#include "state/kelvor.h"
#include "state/motor_control.h"
#include "state/STOPCOM.h"
#include "state/newdif.h"

namespace kelvor {

namespace {

int32_t drive_circles_to(const Arr1<float, 4>& setting) {
    ANGCOM.CANGL = setting;
    int32_t ierr = 0;
    DRIVEP(0, ierr);
    return ierr;
}

// The counts of a point, rebuilt from its rate without losing one to the
// rounding of a 4-byte real.
int32_t counts_of(float rate, float time) {
    return nint(std::clamp(static_cast<double>(rate) * time, 0.0, 2147483647.0));
}

// (NSTEP+1)/2 steps back by absolute drives; false when the scan ends there
// (out of reach, or an error), without a word of its own.
bool drive_quietly(const ScanPrimitives& f, const ScanPlan& p, const Arr1<float, 4>& curpos, int32_t& IERR) {
    const bool relative = MOTCOM.OMEGA_RELATIVE == 1;
    const float n = static_cast<float>(p.points);
    const float s = p.step;
    if (p.axis == 1) {
        DRIVE(1, curpos(1) - s * (n + 1.0f) / 2.0f, 0, 0, IERR);
        return IERR == 0 && !fatal();
    }
    const float d = s * (n + 1.0f) / 2.0f;
    if (p.axis >= 2 && p.axis <= 4) {
        DRIVE(p.motor, curpos(p.motor) - d, 0, 0, IERR);
    } else if (p.axis == 5 && f.two_theta_alone_by_setting) {
        drive_two_theta_alone(curpos(1) - d, IERR);
    } else if (p.axis == 5) {
        DRIVE(1, curpos(1) - d, 0, 0, IERR);
        if (IERR != 0 || fatal()) return false;
        // Theta/2theta took the omega motor along: it goes back.
        if (relative) DRIVE(2, curpos(2) + d / 2.0f, 0, 0, IERR);
    } else {
        const float z = RDMTR(8);
        if (fatal()) return false;
        DRIVE(8, z - d, 0, 0, IERR);
    }
    return IERR == 0 && !fatal();
}

// (NSTEP-1)/2 steps back by absolute drives; a start out of reach is
// refused with its setting.
bool drive_counting_first(const ScanPlan& p, const Arr1<float, 4>& curpos, int32_t& IERR) {
    const float half = p.step * static_cast<float>(p.points - 1) / 2.0f;
    Arr1<float, 4> start = curpos;
    start(p.motor) -= half;
    DRIVE(p.motor, start(p.motor), 0, 0, IERR);
    if (fatal()) return false;
    if (IERR == 0 && p.axis == 5) {
        // 2theta alone: omega (from the bisecting position) goes the other
        // way, so the omega motor keeps its place.
        start(2) += half / 2.0f;
        DRIVE(2, start(2), 0, 0, IERR);
        if (fatal()) return false;
    }
    if (IERR != 0) {
        refuse_scan_at("start", start, IERR);
        return false;
    }
    return true;
}

// (NSTEP+1)/2 steps back: theta/2theta by a drive, any other axis tested
// against the limits and then moved by the difference.  Shows the action
// at the start.  CURPOS comes back as it was, to the last bit of a moved
// axis's round trip.
bool test_and_move_by(const ScanPrimitives& f, const ScanPlan& p, int32_t IAXIS, int32_t NOCENTRE,
                      Arr1<float, 4>& curpos, int32_t& IERR) {
    const float s = p.step;
    if (p.axis == 1) {
        if (NOCENTRE != 0) return true;
        Arr1<float, 4> from = curpos;
        from(1) = curpos(1) - s * static_cast<float>(p.points + 1) * 0.5f;
        DRIVE(1, from(1), 0, 0, IERR);
        if (fatal()) return false;
        if (IERR != 0) {
            refuse_scan_at("start", from, IERR);
            return false;
        }
        DISPLAY_ACTION(p.axis, curpos);
        return true;
    }
    const int32_t m = p.motor;
    if (NOCENTRE == 0) {
        const float half = s * static_cast<float>(p.points + 1) * 0.5f;
        curpos(m) -= half;
        // Where the scan starts: with 2theta alone the omega motor keeps
        // its place, so omega from the bisecting position rises.
        Arr1<float, 4> from = curpos;
        if (p.axis == 5) from(2) += half * 0.5f;
        Arr1<float, 4> tested = from;
        SOFTLIMITS(tested, 0, IERR);
        if (IERR != 0) {
            refuse_scan_at("start", from, IERR);
            return false;
        }
        f.move_by(m, -half, 1);
        if (fatal()) return false;
        if (p.axis == 5) {
            DRIVE(2, curpos(2) + half * 0.5f, 0, 0, IERR);
            if (fatal()) return false;
            if (IERR != 0) {
                refuse_scan_at("start", from, IERR);
                return false;
            }
        }
        curpos(m) += half;
    }
    DISPLAY_ACTION(IAXIS, curpos);
    return true;
}

// The setting after the last step against the limits: true (with the
// warning and IERR set) when the scan may not run.  Sample height against
// its own limits.
bool end_refused(const ScanPrimitives& f, const ScanPlan& p, float p0, int32_t& IERR) {
    const float n = static_cast<float>(p.points);
    if (p.axis == 8) {
        const float end = p0 + n * p.step;
        if (end > MOTCOM.LIMITS(8, 2) || end < MOTCOM.LIMITS(8, 1)) {
            WARNING(Line("Scan refused: its end is out of limits at ").f(end, 8, 3).str());
            IERR = 1;
            return true;
        }
        DISPLAY_SAMPLEZ(p0);
        return false;
    }
    Arr1<float, 4> endpos = p.start;
    const float travel = n * p.step;
    endpos(p.motor) += travel;
    if (!f.end_follows_omega_mode) {
        // Omega from the bisecting position keeps its value in theta/2theta
        // and falls by half of 2theta's travel when 2theta moves alone.
        if (p.axis == 5) endpos(2) -= travel / 2.0f;
        return scan_end_refused(endpos, IERR);
    }
    const bool relative = MOTCOM.OMEGA_RELATIVE == 1;
    if (p.axis == 1 && !relative) endpos(2) += n * p.omega_step;
    if (p.axis == 5 && relative) endpos(2) -= n * p.step / 2.0f;
    const Arr1<float, 4> shown = endpos;
    SOFTLIMITS(endpos, 0, IERR);
    if (IERR == 0) return false;
    Line l("Scan refused: its end is out of limits at");
    for (int k = 1; k <= 4; ++k) l.f(shown(k), 8, 2);
    WARNING(l.str());
    return true;
}

// The program steps the scan: a move by a step, the wait, a count, point
// after point.
void step_and_count(const ScanPrimitives& f, const ScanPlan& p, float CTIME, ScanCounts& ICOUNT, float& TIMEUSED) {
    for (int32_t i = 1; i <= p.points; ++i) {
        if (p.axis == 1) {
            f.move_by(1, p.step, 0);
            if (fatal()) return;
            f.move_by(2, p.omega_step, 1);   // one start moves both
        } else {
            f.move_by(p.motor, p.step, 1);
        }
        if (fatal()) return;
        WTMTR(p.motor);
        if (fatal()) return;
        float rate = 0.0f;
        XCOUNT(CTIME, rate, TIMEUSED);
        if (fatal()) return;
        ICOUNT(i) = counts_of(rate, TIMEUSED);
    }
}

}  // namespace

void run_scan(const DriverTable& family, int32_t& IAXIS, float STEP, float CTIME, int32_t NSTEP, ScanCounts& ICOUNT,
              int32_t& IERR, float& TIMEUSED, int32_t NOCENTRE, ScanAngles& SANGLE) {
    const ScanPrimitives& f = *family.scan;
    IERR = 0;
    const int32_t iax = IAXIS;
    ICOUNT.fill(0);
    const int32_t most = f.most_points();
    if (NSTEP < 1 || NSTEP > most) {
        refuse_scan(Line("*** Error calling runscan: ").i(NSTEP, 5).a(f.too_many_points).i(most, 3).str(), IERR);
        return;
    }
    if (!f.scannable(iax)) {
        refuse_scan(Line("*** Error calling runscan: scan axis ").i(iax, 3).a(" cannot be scanned").str(), IERR);
        return;
    }
    if (f.count_time_sendable) {
        if (family.SET_COUNTTIME) family.SET_COUNTTIME(CTIME, TIMEUSED);
        if (!f.count_time_sendable(TIMEUSED)) {
            refuse_scan(Line("*** Error calling runscan: count time ").f(TIMEUSED, 10, 3)
                            .a(" s cannot be sent to the controller").str(), IERR);
            return;
        }
    }

    Arr1<float, 4> curpos;
    RDALLMTR(curpos);
    if (fatal()) return;
    if (f.shows_setting_first) DISPLAY_ACTION(iax, curpos);
    if (f.opens_shutter) {
        // The shutter stays open after the scan.
        ONBEAM();
        if (fatal()) return;
    }

    ScanPlan p;
    p.axis = iax;
    p.points = NSTEP;
    p.count_time = CTIME;
    p.drive_to = drive_circles_to;
    if (iax == 1) {
        // Theta/2theta: the omega motor steps half of 2theta's step, rounded
        // to whole omega steps.
        p.motor = 1;
        p.omega_step = R_ANGLE(STEP / 2.0f, 2);
        p.step = 2.0f * p.omega_step;
    } else {
        if (iax == 5 && f.two_theta_alone_returns_1) IAXIS = 1;
        p.motor = iax == 5 ? 1 : iax;
        p.step = R_ANGLE(STEP, p.motor);
    }

    bool reached = true;
    switch (f.start) {
        case ScanStart::drive_quietly:
            if (NOCENTRE == 0) reached = drive_quietly(f, p, curpos, IERR);
            break;
        case ScanStart::drive_counting_first:
            if (NOCENTRE == 0) reached = drive_counting_first(p, curpos, IERR);
            break;
        case ScanStart::test_and_move_by: reached = test_and_move_by(f, p, IAXIS, NOCENTRE, curpos, IERR); break;
    }
    if (!reached) return;

    // The first point's position; a motor moved by a step is read once the
    // end has been tested.
    const bool read_after_end = f.start == ScanStart::test_and_move_by && iax != 1;
    float p0 = 0.0f;
    if (!read_after_end) {
        p0 = RDMTR(p.motor);
        if (fatal()) return;
    }
    if (iax != 8) {
        RDALLMTR(p.start);
        if (fatal()) return;
    }
    if (end_refused(f, p, p0, IERR)) return;
    if (read_after_end) {
        p0 = RDMTR(p.motor);
        if (fatal()) return;
    }

    if (f.run) {
        DISPLAY_ACTION(f.shows_axis_asked ? iax : IAXIS, curpos);
        f.run(p, ICOUNT, TIMEUSED);
    } else {
        step_and_count(f, p, CTIME, ICOUNT, TIMEUSED);
    }
    if (fatal()) return;

    // A controller that moves first and then counts takes the first count
    // one step beyond where the scan started.
    const int32_t first = f.start == ScanStart::drive_counting_first ? 0 : 1;
    Arr1<float, SCAN_DIM> rcount;
    float cmax = 0.0f;
    for (int32_t k = 1; k <= NSTEP; ++k) {
        SANGLE(k) = p0 + static_cast<float>(k - 1 + first) * p.step;
        rcount(k) = static_cast<float>(ICOUNT(k));
        cmax = std::max(cmax, rcount(k));
    }
    PLOTSCAN(curpos, SANGLE.data(), rcount.data(), SCAN_DIM, NSTEP, f.plots_motor ? p.motor : iax);
    DISPLAY_COUNTER(cmax / TIMEUSED);
    DISPLAY_ACTION(0, curpos);
}

// The generic scan: a family's own variant, or the step scan above around
// its primitives.
void RUNSCAN(int32_t& IAXIS, float STEP, float CTIME, int32_t NSTEP, ScanCounts& ICOUNT, int32_t& IERR,
             float& TIMEUSED, int32_t NOCENTRE, ScanAngles& SANGLE) {
    const DriverTable* family = family_driver(CTRLCOM.INTERFACE_TYPE);
    if (!family) return;
    if (family->RUNSCAN)
        family->RUNSCAN(IAXIS, STEP, CTIME, NSTEP, ICOUNT, IERR, TIMEUSED, NOCENTRE, SANGLE);
    else if (family->scan)
        run_scan(*family, IAXIS, STEP, CTIME, NSTEP, ICOUNT, IERR, TIMEUSED, NOCENTRE, SANGLE);
    else
        return;
    // The scan leaves its motors at its last point, which its own display
    // does not show: the command's end shows them as read.
    STOPCOM.SCANNED = 1;
}

}  // namespace kelvor
