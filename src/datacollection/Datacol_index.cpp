#include "datacollection/Datacol_index.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "datacollection/Datacol_shell_reach.h"
#include "orientation/UBCALCS.h"
#include "kit/text_util.h"
#include "state/datacol.h"
#include "state/kelvor.h"
#include "symmetry/SYMMETRY.h"
#include "state/reset.h"
#include "state/symmetry.h"

namespace kelvor {

namespace {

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
    // The last value of each angle is kept: every plane of a walk asks again.
    struct held {
        float angle;
        double value;
    };
    static held last[3] = {{90.0f, 0.0}, {90.0f, 0.0}, {90.0f, 0.0}};
    held& h = last[static_cast<unsigned>(other) % 3u];
    if (h.angle != angle) h = held{angle, std::fabs(std::cos(angle / DEG_PER_RAD))};
    return h.value;
}

// Sine of theta for 2theta `tth` in degrees, in 4 bytes, the last value kept.
float sin_theta(float tth) {
    static float last_tth = 0.0f, last_value = 0.0f;
    if (!(tth == last_tth)) {
        last_value = std::sin(tth / TWOTH_PER_RAD);
        last_tth = tth;
    }
    return last_value;
}

// d*-squared of a scattering vector, summed as the 2theta calculation sums it.
float dstar_squared(const Arr1<float, 3>& t) { return t(1) * t(1) + t(2) * t(2) + t(3) * t(3); }

}  // namespace

float TTHETA(int32_t& IERR) {
    const float dstar = std::sqrt(dstar_squared(DCCOM.THPHI));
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
    // CALPHI, written out with its own order of operations.
    const float* ub = UBCOM.UB.data();  // column-major 3 by 3
    const float h = ANGCOM.FH(1), k = ANGCOM.FH(2), l = ANGCOM.FH(3);
    for (int i = 0; i < 3; ++i) {
        float v = 0.0f;
        v += ub[i] * h;
        v += ub[i + 3] * k;
        v += ub[i + 6] * l;
        DCCOM.THPHI(i + 1) = v;
    }
    const shell_window& w = current_shell_window();
    if (w.usable) {
        const double q = dstar_squared(DCCOM.THPHI);
        if (q > w.inside_lo && q < w.inside_hi) return;
        if (q < w.outside_lo || q > w.outside_hi) {
            IERR = 1;
            return;
        }
    }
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
    const float dmax = 2.0f * sin_theta(D.SHELL(2, D.ICURSHELL)) / WAVECOM.WAVEL1;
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

namespace {

// The quadratic of the fastest index along the row (vm, vs):
// d*-squared = g_ff f^2 + 2 b f + c.
void row_quadratic(const sphere_reach& r, double vm, double vs, double& b, double& c) {
    const double(&g)[3][3] = r.g;
    const int f = r.f, m = r.m, s = r.s;
    b = g[f][m] * vm + g[f][s] * vs;
    c = g[m][m] * vm * vm + 2.0 * g[m][s] * vm * vs + g[s][s] * vs * vs;
}

// Reach of the medium index for slowest value vs.
bool medium_reach(const sphere_reach& r, int64_t vs, int64_t& lo, int64_t& hi) {
    const double(&g)[3][3] = r.g;
    const int f = r.f, m = r.m, s = r.s;
    const double a = g[m][m] - g[f][m] * g[f][m] / g[f][f];
    const double b = (g[m][s] - g[f][m] * g[f][s] / g[f][f]) * static_cast<double>(vs);
    const double c = (g[s][s] - g[f][s] * g[f][s] / g[f][f]) * static_cast<double>(vs) * vs - r.r2;
    return quadratic_reach(a, b, c, lo, hi);
}

// Reach of the fastest index in the row of medium value vm and slowest vs.
bool fast_reach(const sphere_reach& r, int64_t vm, int64_t vs, int64_t& lo, int64_t& hi) {
    double b = 0.0, c = 0.0;
    row_quadratic(r, static_cast<double>(vm), static_cast<double>(vs), b, c);
    return quadratic_reach(r.g[r.f][r.f], b, c - r.r2, lo, hi);
}

// First value from `start` stepping by `dir` that lies within [lo, hi] and
// within the range of index j; false when there is none.
bool first_within(int j, int32_t start, int32_t dir, int64_t lo, int64_t hi, int32_t& value) {
    int64_t v = start;
    if (dir > 0 && v < lo) v = lo;
    if (dir < 0 && v > hi) v = hi;
    if (v < lo || v > hi) return false;
    const int64_t first = DCCOM.HKLINIT(j), last = DCCOM.HKLEND(j);
    if ((v - first) * (last - v) < 0) return false;
    value = static_cast<int32_t>(v);
    return true;
}

// The reach of the current shell and of the row the walk is in, kept from
// one step to the next, with what the reach was made from: the matrix, the
// wavelength, the shell and the order of the indices.
struct walk_cache {
    bool valid = false;
    float ub[9]{};
    float wavel = 0.0f, lo = 0.0f, hi = 0.0f;
    int32_t shell = 0;
    int32_t order[3]{};
    sphere_reach reach;
    bool row_held = false;
    int32_t row_m = 0, row_s = 0;  // the row whose fast reach is held
    bool row_any = false;
    int64_t row_lo = 0, row_hi = 0;
    bool plane_held = false;
    int32_t plane_s = 0;  // the plane whose medium reach is held
    bool plane_any = false;
    int64_t plane_lo = 0, plane_hi = 0;
};
walk_cache walk;
[[maybe_unused]] const bool walk_registered = register_reset([] { walk = {}; });

// Medium reach of the plane vs, from the cache when the walk is still in it.
bool plane_reach(const sphere_reach& r, int32_t vs, int64_t& lo, int64_t& hi) {
    if (!(walk.plane_held && walk.plane_s == vs)) {
        walk.plane_held = true;
        walk.plane_s = vs;
        walk.plane_any = medium_reach(r, vs, walk.plane_lo, walk.plane_hi);
    }
    lo = walk.plane_lo;
    hi = walk.plane_hi;
    return walk.plane_any;
}

bool walk_is_current() {
    if (!walk.valid || walk.wavel != WAVECOM.WAVEL1 || walk.shell != DCCOM.ICURSHELL) return false;
    if (std::memcmp(walk.ub, UBCOM.UB.data(), sizeof walk.ub) != 0) return false;
    if (std::memcmp(walk.order, DCCOM.IORDER.data(), sizeof walk.order) != 0) return false;
    const int c = walk.shell;
    return c < 1 || c > NSHELL_MAX || (walk.lo == DCCOM.SHELL(1, c) && walk.hi == DCCOM.SHELL(2, c));
}

const sphere_reach& current_reach() {
    if (walk_is_current()) return walk.reach;
    walk = walk_cache{};
    std::memcpy(walk.ub, UBCOM.UB.data(), sizeof walk.ub);
    std::memcpy(walk.order, DCCOM.IORDER.data(), sizeof walk.order);
    walk.wavel = WAVECOM.WAVEL1;
    walk.shell = DCCOM.ICURSHELL;
    if (walk.shell >= 1 && walk.shell <= NSHELL_MAX) {
        walk.lo = DCCOM.SHELL(1, walk.shell);
        walk.hi = DCCOM.SHELL(2, walk.shell);
    }
    walk.reach = reach_of_shell();
    walk.valid = true;
    return walk.reach;
}

// Fast reach of the row (vm, vs), from the cache when the walk is still in it.
bool row_reach(const sphere_reach& r, int32_t vm, int32_t vs, int64_t& lo, int64_t& hi) {
    if (!(walk.row_held && walk.row_m == vm && walk.row_s == vs)) {
        walk.row_held = true;
        walk.row_m = vm;
        walk.row_s = vs;
        walk.row_any = fast_reach(r, vm, vs, walk.row_lo, walk.row_hi);
        if (!walk.row_any) walk.row_lo = walk.row_hi = 0;
    }
    lo = walk.row_lo;
    hi = walk.row_hi;
    return walk.row_any;
}

// The plain walk over the whole box.
bool next_triple_in_box(Triple& HKL, const Triple& IDIRN) {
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

}  // namespace

bool next_triple(Triple& HKL, const Triple& IDIRN) {
    const DCCOM_t& D = DCCOM;
    const int f = D.IORDER(1), m = D.IORDER(2), s = D.IORDER(3);
    const sphere_reach& r = current_reach();
    if (!r.usable) return next_triple_in_box(HKL, IDIRN);

    // The next value of the fastest index in this row, within the reach.
    int64_t lo = 0, hi = 0;
    if (row_reach(r, HKL(m), HKL(s), lo, hi)) {
        int64_t v = static_cast<int64_t>(HKL(f)) + IDIRN(f);
        if (IDIRN(f) > 0 && v < lo) v = lo;  // a row entered before its reach
        if (IDIRN(f) < 0 && v > hi) v = hi;
        if (v >= lo && v <= hi) {
            HKL(f) = static_cast<int32_t>(v);
            if (IRNGCHK(HKL, f) >= 0) return true;
        }
    }
    // The next row of this plane that the sphere reaches, then the next plane.
    bool new_plane = false;
    for (;;) {
        int64_t mlo = 0, mhi = 0;
        int32_t vm = 0;
        bool have_row = false;
        if (plane_reach(r, HKL(s), mlo, mhi)) {
            if (new_plane)
                have_row = first_within(m, D.HKLINIT(m), IDIRN(m), mlo, mhi, vm);
            else {
                const int64_t next = static_cast<int64_t>(HKL(m)) + IDIRN(m);
                have_row = next >= INT32_MIN && next <= INT32_MAX &&
                           first_within(m, static_cast<int32_t>(next), IDIRN(m), mlo, mhi, vm);
            }
        }
        while (have_row) {
            int32_t vf = 0;
            if (row_reach(r, vm, HKL(s), lo, hi) && first_within(f, D.HKLINIT(f), IDIRN(f), lo, hi, vf)) {
                HKL(m) = vm;
                HKL(f) = vf;
                return true;
            }
            const int64_t next = static_cast<int64_t>(vm) + IDIRN(m);
            have_row = next >= INT32_MIN && next <= INT32_MAX &&
                       first_within(m, static_cast<int32_t>(next), IDIRN(m), mlo, mhi, vm);
        }
        HKL(s) += IDIRN(s);
        if (IRNGCHK(HKL, s) < 0) return false;
        SETINDEXFAST(HKL(s));
        HKL(f) = D.HKLINIT(f);
        HKL(m) = D.HKLINIT(m);
        new_plane = true;
    }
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
