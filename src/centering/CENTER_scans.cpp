// The nine-point parabola scan and the fitted chi scan of the centering.
#include <algorithm>
#include <cmath>
#include <string>

#include "centering/CENTER.h"
#include "centering/PKLSQ.h"
#include "instrument/Drive.h"
#include "orientation/steps_and_limits.h"
#include "instrument/Drive_positions.h"
#include "instrument/Drive_shutter.h"
#include "instrument/Interface.h"
#include "kit/FILES.h"
#include "kit/PLOTSCAN_draw.h"
#include "kit/fortran_format.h"
#include "state/flowcontrol.h"
#include "state/kelvor.h"
#include "state/newdif.h"

namespace kelvor {

namespace {

bool halted() { return FLOWCOM.IFATAL != 0; }

constexpr int NINE = 9;

}  // namespace

// For code 1 the console line names the circle whose limit was met. It reads every motor, puts the
// target in place of the refused circle, and tests the 2theta motor position first, then the omega
// motor position, against MOTCOM.LIMITS. When neither is out of range it names the window, chi or
// phi. Codes 2 and 3 have fixed texts; any other code is printed as a number.
void drive_refused(int32_t motor, float target, int32_t code) {
    static constexpr const char* NAMES[] = {"", "2theta", "omega", "chi", "phi"};
    Line l(" Drive of ");
    l.a(motor >= 1 && motor <= 4 ? NAMES[motor] : "motor").a(" to").f(target, 9, 3).a(" refused: ");
    if (code == 1) {
        // Which limit: the setting as it would be, the circle at its target.
        Arr1<float, 4> a;
        RDALLMTR(a);
        a(motor) = target;
        const auto& L = MOTCOM.LIMITS;
        const auto& OFF = PARKCOM.OFFSETS;
        const float t1 = a(1) + OFF(1);
        // The omega motor position is the program's omega plus half of 2theta plus the offset. For
        // example, 2theta 40, omega 1.5 and offset 0 give 21.5.
        const float w = a(2) + a(1) / 2.0f + OFF(2);
        if (t1 < L(1, 1) || t1 > L(1, 2))
            l.a("2theta limits").f(L(1, 1), 8, 2).f(L(1, 2), 8, 2);
        else if (w < L(2, 1) || w > L(2, 2))
            l.a("omega limits").f(L(2, 1), 8, 2).f(L(2, 2), 8, 2);
        else
            l.a("the omega beam window, or chi or phi restricted");
    } else if (code == 2) {
        l.a("the sample environment's constraint");
    } else if (code == 3) {
        l.a("a circle is fixed");
    } else {
        l.a("status").i(code, 3);
    }
    WRITE_OUT(l.str());
}

// Fits y = a + b x + c x^2 by least squares over x = -4..4. The odd sums vanish, so b = sum(x
// y)/60. The normal equations give c = (9 s2 - 60 s0)/2772, written here as s2/308 - s0/46.2. X0
// is not clamped to the scan. For example, the rates 0,7,12,15,16,15,12,7,0 give s1 = 0 and c =
// 252/308 - 84/46.2 = -1, so X0 = 0.
bool parabola_vertex(const float RATES[9], float& X0) {
    float s0 = 0.0f, s1 = 0.0f, s2 = 0.0f;
    for (int i = 0; i < NINE; ++i) {
        const float x = static_cast<float>(i - 4);
        s0 += RATES[i];
        s1 += x * RATES[i];
        s2 += x * x * RATES[i];
    }
    // Least squares over x = -4..4 (sum x^2 = 60, sum x^4 = 708).
    const float b = s1 / 60.0f;
    const float c = s2 / 308.0f - s0 / 46.2f;
    // The negated test also refuses a NaN curvature.
    if (!(c < 0.0f)) return false;
    X0 = -(0.5f * b) / c;
    return true;
}

namespace {

// Where the rates, joined by straight lines, fall to LEVEL on either side of
// the highest point TOP: LEFT and RIGHT in points from the scan's first
// point.  False when the rates stay above the level to an end of the scan.
bool level_crossings(const float RATES[9], int top, double level, double& left, double& right) {
    // a and b walk out from TOP to the outermost points still above the level. Each crossing is
    // interpolated between the last point above and the first point not above, so the divisor is
    // positive. For example, rates 4,10,4 at indices 3..5 with level 7 give left 3.5 and right
    // 4.5.
    int a = top, b = top;
    while (a > 0 && RATES[a - 1] > level) --a;
    while (b < NINE - 1 && RATES[b + 1] > level) ++b;
    if (a == 0 || b == NINE - 1) return false;
    left = (a - 1) + (level - RATES[a - 1]) / (static_cast<double>(RATES[a]) - RATES[a - 1]);
    right = b + (RATES[b] - level) / (static_cast<double>(RATES[b]) - RATES[b + 1]);
    return true;
}

}  // namespace

// Tied highest rates take the first. Each midpoint is an index from 0 to 8, so 4 is subtracted to
// make it an offset from the centre. For example, the flat top 0,0,2,10,10,10,2,0,0 crosses 5 at
// 2.375 and 5.625. Its midpoint is 4, and so it is at the other two levels, giving X0 = 0.
bool crossing_centre(const float RATES[9], float& X0) {
    const int top = static_cast<int>(std::max_element(RATES, RATES + NINE) - RATES);
    const double low = *std::min_element(RATES, RATES + NINE);
    const double height = RATES[top] - low;
    // All rates equal gives no height and no centre.
    if (!(height > 0.0)) return false;
    double sum = 0.0;
    int levels = 0;
    for (double f : {0.25, 0.5, 0.75}) {
        double left = 0.0, right = 0.0;
        if (!level_crossings(RATES, top, low + f * height, left, right)) continue;
        sum += 0.5 * (left + right) - 4.0;
        ++levels;
    }
    if (levels == 0) return false;
    X0 = static_cast<float>(sum / levels);
    return std::isfinite(X0);
}

void MTSTEP(int32_t IAXIS, float STEP, float& RMAX, float& RMIN, float CTIME, int32_t& IPEAK, int32_t& IERR,
            float& WIDTH) {
    // Axis code 5 drives motor 1 (2theta), but the scan still receives code 5.
    const int32_t motor = IAXIS == 5 ? 1 : IAXIS;
    float step = R_ANGLE(std::max(STEP, 0.001f), motor);
    IERR = 0;
    WAIT();
    if (halted()) return;
    // centre changes only when the scan is shifted. Each vertex and each repeat is measured from
    // it.
    float centre = RDMTR(motor);
    if (halted()) return;
    ONBEAM();
    if (halted()) return;
    const bool alone = IAXIS == 5;
    // Returns false on a halt or a refused drive, and reports the refusal. IERR keeps the drive's
    // status.
    const auto drive_to = [&](float target) {
        if (alone)
            drive_two_theta_alone(target, IERR);
        else
            DRIVE(motor, target, 0, 0, IERR);
        if (halted()) return false;
        if (IERR != 0) {
            drive_refused(motor, target, IERR);
            return false;
        }
        return true;
    };

    const auto no_maximum = [&] {
        IERR = 2;
        WRITE_OUT(Line(" Centering failed in mtstep of motor").i(IAXIS, 2).str());
        WRITE_OUT(" No single maximum found in scan ");
    };
    int failures = 0;
    int shifts = 0;
    for (;;) {
        ScanCounts counts;
        ScanAngles angles;
        float used = 0.0f;
        int32_t axis = IAXIS;   // the scan may rewrite its copy of the code
        RUNSCAN(axis, step, CTIME, NINE, counts, IERR, used, 0, angles);
        if (halted()) return;
        if (IERR != 0) {
            WRITE_OUT(Line(" Centering halted, end of scan of motor").i(IAXIS, 2).a(" out-of-bounds").str());
            return;
        }
        // The rates below divide by the time used.
        if (!(used > 0.0f)) {
            IERR = 1;
            WRITE_OUT(Line(" Centering halted, no count time in scan of motor").i(IAXIS, 2).str());
            return;
        }

        float rate[NINE];
        // RMIN starts high so that the first rate replaces it. With strict comparisons IPEAK is
        // the first of equal highest points.
        RMIN = 1.0e6f;
        RMAX = 0.0f;
        for (int i = 1; i <= NINE; ++i) {
            const float y = static_cast<float>(counts(i)) / used;
            rate[i - 1] = y;
            if (y > RMAX) {
                RMAX = y;
                IPEAK = i;
            }
            if (y < RMIN) RMIN = y;
        }
        if (RMAX < 0.1f) return;   // too weak: the caller judges by RMAX

        // IPEAK counts from 1. A highest point at 1, 2, 8 or 9 lies within two points of an end.
        if (IPEAK <= 2 || IPEAK >= 8) {
            // The peak lies beyond the scan: move the scan towards it.  A
            // walk that never finds a peak inside (a rising background, a
            // flat scan on a free circle) ends as a scan without a maximum.
            if (++shifts > MTSTEP_MAX_SHIFTS) {
                no_maximum();
                return;
            }
            // Recentres the next scan on the highest point. For example, IPEAK 8 with step 0.2
            // moves the centre by 0.6. The 11th shift ends the scan with IERR 2.
            centre += static_cast<float>(IPEAK - 5) * step;
            if (!drive_to(centre)) return;
            continue;
        }

        float x0 = 0.0f;
        // With 2theta alone, the crossing centre is tried first and the parabola is the fallback.
        // Every other axis uses the parabola only.
        const bool vertex = (alone && crossing_centre(rate, x0)) || parabola_vertex(rate, x0);
        // A vertex more than 2.5 points from the centre counts as no single maximum. For example,
        // x0 = 1.2 with step 0.1 drives to centre + 0.12.
        if (vertex && std::fabs(x0) <= 2.5f) {
            const float peak = centre + step * x0;
            PLOT_MARKER(peak);
            if (!drive_to(peak)) return;
            int above = 0;
            for (float y : rate)
                if (y > 0.5f * RMAX) ++above;
            // For example, four points above half the maximum with step 0.05 give WIDTH 0.2.
            WIDTH = step * static_cast<float>(above);
            return;
        }

        // No single maximum: try again with a wider step from the same centre.
        step *= 1.5f;
        // Each failed scan widens the step by half. For example, 0.1 becomes 0.15, then 0.225, and
        // the third failure ends with IERR 2.
        if (++failures == 3) {
            no_maximum();
            return;
        }
        if (!drive_to(centre)) return;
    }
}

// 0.00873 is half of pi/180, so s is sin|theta|. For example, 2theta 60 and slit 5 at 4 give W =
// CEN_CHI_WIDTH x 2 / 0.5. The test also refuses a NaN.
bool chi_scan_width(float TTH, float SLIT5, float& W) {
    const float s = std::sin(std::fabs(TTH * 0.00873f));
    if (!(s >= 1.0e-3f)) return false;
    W = CENTCOM.CEN_CHI_WIDTH * std::sqrt(SLIT5) / s;
    return std::isfinite(W);
}

// Works word by word. The blanks before a word are kept when it joins the line and dropped at a
// break. A word longer than 80 characters is never cut: it takes a line of its own.
std::vector<std::string> fit_refusal_lines(std::string_view TEXT) {
    constexpr size_t WIDTH = 80;
    constexpr std::string_view INDENT = "   ";
    std::vector<std::string> lines;
    std::string line;
    size_t at = 0;
    while (at < TEXT.size()) {
        // The next word with the blanks before it.
        const size_t start = TEXT.find_first_not_of(' ', at);
        if (start == std::string_view::npos) break;
        size_t end = TEXT.find(' ', start);
        if (end == std::string_view::npos) end = TEXT.size();
        const std::string_view blanks = TEXT.substr(at, start - at), word = TEXT.substr(start, end - start);
        if (!line.empty() && line.size() + blanks.size() + word.size() > WIDTH) {
            lines.push_back(line);
            line = std::string(INDENT) + std::string(word);
        } else {
            line += std::string(blanks) + std::string(word);
        }
        at = end;
    }
    // An empty or all-blank text still gives one, empty, line.
    if (!line.empty() || lines.empty()) lines.push_back(line);
    return lines;
}

void write_fit_refusal(std::string_view TEXT) {
    for (const std::string& l : fit_refusal_lines(TEXT)) WRITE_OUT(l);
}

bool centering_scan(int32_t IAXIS, float STEP, float CTIME, int32_t NPTS, ScanCounts& COUNTS, ScanAngles& ANGLES,
                    float& USED, int32_t& IERR) {
    int32_t axis = IAXIS;   // the scan may rewrite its copy of the code
    // The scan's status is kept apart from IERR, so IERR is left unchanged on success.
    int32_t status = 0;
    RUNSCAN(axis, STEP, CTIME, NPTS, COUNTS, status, USED, 0, ANGLES);
    if (halted()) return false;
    if (status != 0) {
        WRITE_OUT(" Centering halted, end of scan out-of-bounds ");
        IERR = 1;
        return false;
    }
    return true;
}

void CHISTEP(int32_t& IERR, float& CHI, float CTIME) {
    CHI = RDMTR(3);
    if (halted()) return;
    const float tth = RDMTR(1);
    if (halted()) return;
    const int32_t n = CENTCOM.CEN_CHI_STEPS;
    const float slit = RDMTR(5);
    if (halted()) return;
    float w = 0.0f;
    if (!chi_scan_width(tth, slit, w)) {
        WRITE_OUT(" Centering halted, no chi scan width at this 2theta and slit 5");
        IERR = 1;
        return;
    }
    // The steps together cover 1.25 times the width, at no less than 0.01 degrees per step. For
    // example, w = 8 and 20 steps give 0.5.
    const float step = R_ANGLE(std::max(1.25f * w / static_cast<float>(n), 0.01f), 3);

    ScanCounts counts;
    ScanAngles chi;
    float used = 0.0f;
    if (!centering_scan(3, step, CTIME, n, counts, chi, used, IERR)) return;
    // The point count is bounded to the arrays' size before the copy and the fit.
    const int32_t np = std::clamp(n, 0, SCAN_DIM);

    ScanAngles pcount;
    for (int32_t i = 1; i <= np; ++i) pcount(i) = static_cast<float>(counts(i));
    // Background, sigma, scale (peak height x sigma), position.
    float x[4] = {};
    float su = 0.0f;
    std::string why;
    ScanAngles calc;
    if (!fit_chi_peak(chi.data(), pcount.data(), calc.data(), np, x, su, why)) {
        if (!why.empty()) write_fit_refusal(why);
        IERR = 1;
        return;
    }
    IERR = 0;
    PLOT_DATA_LINE(chi.data(), calc.data(), SCAN_DIM, np, 5);
    CHI = x[3];
    PLOT_MARKER(CHI);
}

}  // namespace kelvor
