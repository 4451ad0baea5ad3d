/*
 * Runs single-axis profile scans and reciprocal-space scans on the diffractometer. PKPROF records
 * the start angles, opens the shutter, runs RUNSCAN, optionally appends counts-per-second to
 * pkprof.dat, then drives back. SCANHKL and MAPHKL set ANGCOM.FH for each point and call
 * measure_point, which computes the angles, drives, opens the shutter and counts; a stop result
 * returns at once, otherwise closing shuts the shutter and reports the count. After every
 * instrument call FLOWCOM.IFATAL is checked and a nonzero value ends the routine with no further
 * motion.
 */
#include "centering/PROFILE_scans.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

#include "instrument/Drive.h"
#include "orientation/steps_and_limits.h"
#include "instrument/Drive_positions.h"
#include "instrument/Drive_shutter.h"
#include "instrument/Interface.h"
#include "instrument/scan_refusal.h"
#include "orientation/UBCALCS.h"
#include "platform/clock.h"
#include "instrument/controller/setting_display.h"
#include "kit/FILES.h"
#include "kit/Graphics.h"
#include "kit/fortran_format.h"
#include "kit/text_util.h"
#include "state/LOGCOM.h"
#include "state/SHUTCOM.h"
#include "state/files.h"
#include "state/flowcontrol.h"
#include "state/kelvor.h"
#include "state/newdif.h"

namespace kelvor {

namespace {

bool halted() { return FLOWCOM.IFATAL != 0; }

// Axis names of the scan axis codes 1 to 10.
constexpr const char* ANGNAME[10] = {"TH/2TH", " OMEGA", "   CHI", "   PHI", "2THETA",
                                     "      ", "      ", "HEIGHT", "      ", "      "};

// Two digits with a leading zero (the date and time of the profile file).
std::string two(int v) {
    char b[3];
    // Keeps the value in 0..99 even for negative input, so the three-byte buffer fits: 123 gives
    // "23", -3 gives "97".
    std::snprintf(b, sizeof b, "%02d", ((v % 100) + 100) % 100);
    return b;
}

void append_profile(RealsCref<4> start, int32_t iaxis, int32_t npts, const ScanAngles& pos, const ScanCounts& counts,
                    float used) {
    // Opened for appending, so each scan adds a block after earlier ones; failing to open only
    // warns and leaves the scan's result alone.
    std::ofstream f(FILECOM.WORKING_DIR + "pkprof.dat", std::ios::app);
    if (!f) {
        WARNING(" Cannot write the profile file " + FILECOM.WORKING_DIR + "pkprof.dat", Wrap::words);
        return;
    }
    // An axis code outside 1..10 gets a blank name instead of reading past the table.
    const char* name = iaxis >= 1 && iaxis <= 10 ? ANGNAME[iaxis - 1] : "      ";
    f << "  PEAK PROFILE IN " << name << '\n';
    Line at("   At angles: ");
    for (int k = 1; k <= 4; ++k) at.f(start(k), 12, 4);
    f << at.str() << '\n';
    const platform::WallTime now = platform::wall_now();
    f << "   On " << two(now.day) << "/" << two(now.month) << "/" << two(now.year % 100) << "  at " << two(now.hour)
      << ":" << two(now.minute) << "\n\n";
    for (int32_t i = 1; i <= npts; ++i)
        f << Line().f(pos(i), 10, 4).x(2).f(static_cast<float>(counts(i)) / used, 10, 2).str() << '\n';
}

}  // namespace

void PKPROF(int32_t NPTS, float STEP, float CTIME, int32_t IAXIS, int32_t& IERR) {
    // Checked before any motor is read or the shutter opened, so too many points leaves the
    // instrument untouched.
    if (NPTS > SCANCOM.MAX_SCAN_POINTS) {
        WRITE_OUT(Line("Too many steps in PKPROF, limit is ").i(SCANCOM.MAX_SCAN_POINTS, 3).str());
        IERR = 1;
        return;
    }
    IERR = 0;
    Arr1<float, 4> STARTANG;
    // The four circle angles before the scan; motors above 5 also have their own position read,
    // since they are driven back singly.
    RDALLMTR(STARTANG);
    if (halted()) return;
    float start = 0.0f;
    if (IAXIS > 5) {
        start = RDMTR(IAXIS);
        if (halted()) return;
    }
    ONBEAM();
    if (halted()) return;

    ScanCounts counts;
    ScanAngles pos;
    float used = 0.0f;
    // RUNSCAN takes the axis by reference; the drive back below tests the value it holds
    // afterwards.
    int32_t axis = IAXIS;
    RUNSCAN(axis, STEP, CTIME, NPTS, counts, IERR, used, 0, pos);
    if (halted()) return;
    // On a failed scan the shutter is closed and nothing is driven back.
    if (IERR != 0) {
        // A scan the controller cannot run at all (its warning said why)
        // is no scan out of bounds.
        WRITE_OUT(IERR == SCAN_NOT_RUN ? " Scan not done: refused by the controller (the reason is in the warning above)"
                                       : " Scan not done, end of scan out-of-bounds ");
        OFBEAM();
        return;
    }
    // The negated test also catches NaN and keeps the rate division from dividing by zero.
    if (!(used > 0.0f))
        WRITE_OUT(" Profile not written: the scan counted for no time");
    else if (LOGCOM.LOG_PKPROF == 1)
        append_profile(STARTANG, IAXIS, std::min(NPTS, SCAN_DIM), pos, counts, used);

    // Below 6 all four circles are restored through CANGL and DRIVEP; otherwise only the one motor
    // is driven to start. IERR then holds the drive status.
    if (axis < 6) {
        for (int k = 1; k <= 4; ++k) ANGCOM.CANGL(k) = STARTANG(k);
        DRIVEP(0, IERR);
    } else {
        DRIVE(axis, start, 0, 1, IERR);
    }
    if (!halted()) OFBEAM();
}

namespace {

void to_file(std::ostream* results, const std::string& text) {
    if (results) *results << trim_right(text) << '\n';
}

void header(const char* title, std::ostream* results) {
    WRITE_OUT_CR(1);
    WRITE_OUT(title);
    WRITE_OUT_CR(1);
    const char* columns = "      H         K         L      Counts";
    WRITE_OUT(columns);
    WRITE_OUT_CR(1);
    // In the file the title and the column line are each followed by a blank line.
    for (const char* t : {title, columns}) {
        to_file(results, t);
        to_file(results, "");
    }
}

void closing(int64_t measured, std::ostream* results) {
    OFBEAM();
    WRITE_OUT_CR(1);
    const std::string done = Line("  Scan completed,").i(measured, 5).a(" data points collected").str();
    WRITE_OUT(done);
    if (results) {
        to_file(results, "");
        to_file(results, done);
        WRITE_OUT("  and written to data file");
    }
    WRITE_OUT_CR(1);
}

Line& indices(Line& l, RealsCref<3> h) {
    for (int k = 1; k <= 3; ++k) l.f(h(k), 10, 3);
    return l;
}

enum class Point { measured, skipped, stop };

// Drives to the indices in FH and counts there.  The shutter is opened
// before every point: a drive across the direct beam closes it.
Point measure_point(float ctime, std::ostream* results) {
    auto& CANGL = ANGCOM.CANGL;
    Arr1<float, 3> v;
    int32_t code = 0;
    CALPHI(ANGCOM.FH, v);
    // A nonzero code means no reachable setting: the point is logged, counted as not measured, and
    // the scan goes on.
    CALCA(v, CANGL, code);
    Line line;
    indices(line, ANGCOM.FH);
    if (code != 0) {
        line.a("  POSITION OUT-OF BOUNDS");
        WRITE_OUT(line.str());
        to_file(results, line.str());
        return Point::skipped;
    }
    DRIVEP(0, code);
    if (halted()) return Point::stop;
    // Drive codes 0 and 2 go on to counting; any other closes the shutter and ends the whole scan.
    if (code != 0 && code != 2) {
        OFBEAM();
        return Point::stop;
    }
    ONBEAM();
    if (halted()) return Point::stop;
    // With NOSHUT 1 the shutter state is not required.
    if (MOTCOM.NOSHUT != 1 && SHUTCOM.SHUTTER_STATE != 1) {
        line.a("  NOT COUNTED: SHUTTER CLOSED");
        WRITE_OUT(line.str());
        to_file(results, line.str());
        return Point::skipped;
    }
    float rate = 0.0f, used = 0.0f;
    DISPLAY_ACTION(11, CANGL);
    XCOUNT(ctime, rate, used);
    if (halted()) return Point::stop;
    DISPLAY_ACTION(0, CANGL);
    // Rate times time used gives the counts, printed with one decimal.
    line.f(rate * used, 8, 1);
    WRITE_OUT(line.str());
    to_file(results, line.str());
    return Point::measured;
}

}  // namespace

void SCANHKL(RealsCref<3> HSTART, RealsCref<3> HEND, int32_t NPTS, float CTIME, std::ostream* RESULTS) {
    header("        *********RECIPROCAL SPACE SCAN START********", RESULTS);
    float d[3];
    // The step is (end - start) / (NPTS - 1), so the first point is HSTART and the last HEND: h
    // from 0 to 2 with 5 points steps by 0.5.
    for (int k = 0; k < 3; ++k) d[k] = (HEND(k + 1) - HSTART(k + 1)) / static_cast<float>(NPTS - 1);
    int64_t measured = 0;
    for (int32_t i = 0; i < NPTS; ++i) {
        for (int k = 1; k <= 3; ++k) ANGCOM.FH(k) = HSTART(k) + static_cast<float>(i) * d[k - 1];
        const Point p = measure_point(CTIME, RESULTS);
        // A stop returns before closing, so no summary is printed.
        if (p == Point::stop) return;
        if (p == Point::measured) ++measured;
    }
    closing(measured, RESULTS);
}

float map_step(float START, float END, float DELH) {
    float s = std::fabs(DELH);
    if (END - START < 0.0f) s = -s;
    // Rounded to the nearest 0.01 with the sign of the direction: 0.123 from 1 to 0 becomes -0.12.
    s = static_cast<float>(nint(100.0f * s)) / 100.0f;
    // A step that rounds to zero becomes 0.01: 0.004 gives 0.01, and END equal to START gives
    // +0.01.
    if (std::fabs(s) < 0.01f) s = END - START < 0.0f ? -0.01f : 0.01f;
    return s;
}

int64_t map_points(float START, float END, float STEP) {
    // Points = floor(|END - START| / STEP) + 1, in double: 0 to 1 by 0.3 gives 3.33, so 4 points
    // at 0, 0.3, 0.6, 0.9.
    const double n = std::fabs(static_cast<double>(END - START) / static_cast<double>(STEP));
    // Infinite or NaN ratios fail the test too, so the conversion to integer never sees them.
    if (!(n < 1.0e18)) return INT64_C(1000000000000000000);
    return static_cast<int64_t>(n) + 1;
}

void MAPHKL(RealsCref<3> HSTART, RealsCref<3> HEND, RealsRef<3> DELH, float CTIME, std::ostream* RESULTS) {
    header("        *********RECIPROCAL SPACE MAPPING START********", RESULTS);
    int64_t n[3];
    for (int k = 1; k <= 3; ++k) {
        // DELH is written back so the caller sees the step actually used.
        DELH(k) = map_step(HSTART(k), HEND(k), DELH(k));
        n[k - 1] = map_points(HSTART(k), HEND(k), DELH(k));
    }
    int64_t measured = 0;
    auto& FH = ANGCOM.FH;
    for (int64_t i = 0; i < n[0]; ++i) {
        // Each coordinate is start plus index times step, not a running sum, so rounding does not
        // build up along the grid.
        FH(1) = HSTART(1) + static_cast<float>(i) * DELH(1);
        for (int64_t j = 0; j < n[1]; ++j) {
            FH(2) = HSTART(2) + static_cast<float>(j) * DELH(2);
            for (int64_t l = 0; l < n[2]; ++l) {
                FH(3) = HSTART(3) + static_cast<float>(l) * DELH(3);
                const Point p = measure_point(CTIME, RESULTS);
                if (p == Point::stop) return;
                if (p == Point::measured) ++measured;
            }
        }
    }
    closing(measured, RESULTS);
}

}  // namespace kelvor
