#include "datacollection/Datacol_index.h"

#include <cmath>
#include <cstdlib>

#include "orientation/UBCALCS.h"
#include "shell/text_util.h"
#include "state/datacol.h"
#include "state/kelvor.h"
#include "symmetry/SYMMETRY.h"

namespace kelvor {

namespace {

// Converts 2theta in degrees to theta in radians (divide) and back (multiply).
constexpr float TWOTH_PER_RAD = 114.5916f;
constexpr double DEG_PER_RAD = 57.29577951308232;

// The end of a range: 0 for a selector of 0, else the limit with the
// selector's sign, truncated toward zero.
int32_t range_end(int32_t selector, float rselector, float limit) {
    if (selector == 0) return 0;
    return int_part(std::copysign(std::fabs(limit), rselector));
}

// |cos| of the angle between the real axes i and j (1 a, 2 b, 3 c).  An
// angle of exactly 90 degrees gives exactly 0.
double abs_cos_between(int i, int j) {
    const int other = 6 - i - j;               // the third axis
    const float angle = UBCOM.CELL(3 + other);  // alpha is between b and c, and so on
    if (angle == 90.0f) return 0.0;
    return std::fabs(std::cos(angle / DEG_PER_RAD));
}

}  // namespace

float TTHETA(int32_t& IERR) {
    const Arr1<float, 3>& t = DCCOM.THPHI;
    const float dstar = std::sqrt(t(1) * t(1) + t(2) * t(2) + t(3) * t(3));
    const float s = WAVECOM.WAVEL1 * dstar * 0.5f;
    if (!(std::fabs(s) <= 1.0f)) {
        IERR = 1;
        return 90.0f;
    }
    IERR = 0;
    return TWOTH_PER_RAD * std::asin(s);
}

void INSHELL(const Triple& HKL, int32_t& IERR) {
    IERR = 0;
    int64_t sum = 0;
    for (int j = 1; j <= 3; ++j) {
        ANGCOM.FH(j) = static_cast<float>(HKL(j));
        sum += std::llabs(HKL(j));
    }
    if (sum == 0) {
        IERR = 1;
        return;
    }
    CALPHI(ANGCOM.FH, DCCOM.THPHI);
    const float tth = TTHETA(IERR);
    if (IERR == 1) return;
    const int s = DCCOM.ICURSHELL;
    if (tth < DCCOM.SHELL(1, s) || tth >= DCCOM.SHELL(2, s)) IERR = 1;
}

void ALLOWED(int32_t& IOK) { IOK = (LATABS(ANGCOM.FH) && ISPABS(ANGCOM.FH)) ? 1 : 0; }

bool passes_symmetry_filter() {
    const float mode = DCCOM.SCAN(8);
    if (mode <= 0.5f) return true;
    int32_t iok = 0;
    ALLOWED(iok);
    if (iok == 1 && mode > 1.5f) return false;
    if (iok == 0 && mode < 1.5f) return false;
    return true;
}

void SETINDEX() {
    DCCOM_t& D = DCCOM;
    const int s = D.IORDER(3);
    const float sinth = std::sin(D.SHELL(2, D.ICURSHELL) / TWOTH_PER_RAD);
    const float n = 2.0f * UBCOM.CELL(s) * sinth / WAVECOM.WAVEL1 + 1.0f;
    D.HKLINIT(s) = range_end(D.HKLR(2 * s - 1), D.RHKLR(2 * s - 1), n);
    D.HKLEND(s) = range_end(D.HKLR(2 * s), D.RHKLR(2 * s), n);
    SETINDEXFAST(D.HKLINIT(s));
}

void SETINDEXFAST(int32_t IVAL) {
    DCCOM_t& D = DCCOM;
    const int s = D.IORDER(3);
    const float dmax = 2.0f * std::sin(D.SHELL(2, D.ICURSHELL) / TWOTH_PER_RAD) / WAVECOM.WAVEL1;
    const float q = static_cast<float>(IVAL) / UBCOM.CELL(s);
    const float d2 = dmax * dmax - q * q;
    const float r = d2 < 0.0f ? 0.0f : std::sqrt(d2);
    for (int j : {D.IORDER(1), D.IORDER(2)}) {
        // The section of the sphere at this value of the slowest index is
        // centred off the axis by the slowest index's share along axis j.
        const float centre = static_cast<float>(std::fabs(static_cast<double>(IVAL)) * UBCOM.CELL(j) *
                                                abs_cos_between(j, s) / UBCOM.CELL(s));
        const float l = r * UBCOM.CELL(j) + centre + 1.0f;
        D.HKLINIT(j) = range_end(D.HKLR(2 * j - 1), D.RHKLR(2 * j - 1), l);
        D.HKLEND(j) = range_end(D.HKLR(2 * j), D.RHKLR(2 * j), l);
    }
}

int64_t IRNGCHK(const Triple& HKL, int j) {
    return (static_cast<int64_t>(HKL(j)) - DCCOM.HKLINIT(j)) * (static_cast<int64_t>(DCCOM.HKLEND(j)) - HKL(j));
}

Triple index_directions() {
    Triple d;
    for (int j = 1; j <= 3; ++j) d(j) = DCCOM.HKLR(2 * j) - DCCOM.HKLR(2 * j - 1) >= 0 ? 1 : -1;
    return d;
}

bool next_triple(Triple& HKL, const Triple& IDIRN) {
    const DCCOM_t& D = DCCOM;
    const int f = D.IORDER(1), m = D.IORDER(2), s = D.IORDER(3);
    HKL(f) += IDIRN(f);
    if (IRNGCHK(HKL, f) >= 0) return true;
    HKL(f) = D.HKLINIT(f);
    HKL(m) += IDIRN(m);
    if (IRNGCHK(HKL, m) >= 0) return true;
    HKL(s) += IDIRN(s);
    if (IRNGCHK(HKL, s) < 0) return false;
    SETINDEXFAST(HKL(s));
    HKL(f) = D.HKLINIT(f);
    HKL(m) = D.HKLINIT(m);
    return true;
}

int32_t first_shell() {
    for (int i = 1; i <= NSHELL_USED; ++i)
        if (DCCOM.ISHELL(i) == 1) return i;
    return 0;
}

int32_t next_shell(int32_t ICURSHELL) {
    for (int i = ICURSHELL + 1; i <= NSHELL_USED; ++i)
        if (DCCOM.ISHELL(i) != 0 && !(DCCOM.SHELL(1, i) < 0.001f && DCCOM.SHELL(2, i) < 0.001f)) return i;
    return 0;
}

}  // namespace kelvor
