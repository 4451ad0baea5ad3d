#include "datacollection/Datacol_index.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "orientation/UBCALCS.h"
#include "kit/text_util.h"
#include "state/datacol.h"
#include "state/kelvor.h"
#include "symmetry/SYMMETRY.h"
#include "state/reset.h"
#include "state/symmetry.h"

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

// d*-squared of 2theta `tth` in degrees at wavelength `wavel`; beyond the
// reach of the wavelength that of 2theta 180.
double dstar_squared_of(float tth, float wavel) {
    if (!(tth > 0.0f)) return 0.0;
    const double theta = tth / static_cast<double>(TWOTH_PER_RAD);
    const double s = theta >= M_PI / 2.0 ? 1.0 : std::sin(theta);
    const double d = 2.0 * s / wavel;
    return d * d;
}

// The shell test on d*-squared in place of 2theta.  The 2theta limits
// become limits of d*-squared once per shell; a vector clearly inside or
// outside them (by a relative margin far above the rounding of the 4-byte
// 2theta calculation) is decided at once, one near a limit by that
// calculation itself, so every decision is the 2theta test's own.
struct shell_window {
    float wavel = 0.0f, lo = 0.0f, hi = 0.0f;  // what it was made for
    bool usable = false;
    double inside_lo = 0.0, inside_hi = 0.0;    // clearly in the shell between these
    double outside_lo = 0.0, outside_hi = 0.0;  // clearly out below or above these
    double outer = 0.0;                         // d*-squared of the outer limit (or the reach)
    double inner = 0.0;                         // d*-squared of the inner limit
};

constexpr double WINDOW_MARGIN = 1.0e-5;

const shell_window& current_window() {
    static shell_window w;
    [[maybe_unused]] static const bool registered = register_reset([] { w = {}; });
    const float wavel = WAVECOM.WAVEL1;
    const int c = DCCOM.ICURSHELL;
    const bool shell_ok = c >= 1 && c <= NSHELL_MAX;
    const float lo = shell_ok ? DCCOM.SHELL(1, c) : 0.0f, hi = shell_ok ? DCCOM.SHELL(2, c) : 0.0f;
    if (w.usable && w.wavel == wavel && w.lo == lo && w.hi == hi) return w;
    w = shell_window{};
    w.wavel = wavel;
    w.lo = lo;
    w.hi = hi;
    if (!shell_ok || !(wavel > 0.0f) || !std::isfinite(wavel) || !std::isfinite(lo) || !std::isfinite(hi)) return w;
    const double qlo = dstar_squared_of(lo, wavel), qhi = dstar_squared_of(hi, wavel);
    w.inside_lo = qlo * (1.0 + WINDOW_MARGIN);
    w.inside_hi = qhi * (1.0 - WINDOW_MARGIN);
    w.outside_lo = qlo * (1.0 - WINDOW_MARGIN);
    w.outside_hi = qhi * (1.0 + WINDOW_MARGIN);
    w.outer = qhi;
    w.inner = qlo;
    w.usable = true;
    return w;
}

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
    const shell_window& w = current_window();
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

// The part of the index box that the outer sphere of the shell can reach,
// from the reciprocal metric of UB: for a value of the slowest index the
// values of the medium index whose rows meet the sphere, and for a row the
// values of the fastest index inside it.  Triples outside are rejected by
// the shell test anyway, so stepping over them changes nothing in the list.
// The sphere is taken a relative 1e-4 larger in d*-squared, far beyond the
// rounding of the 4-byte scattering vector of any triple near it.
struct sphere_reach {
    bool usable = false;
    double g[3][3]{};  // reciprocal metric UB' UB
    double r2 = 0.0;   // d*-squared of the outer limit, with a margin
    double vector_margin = 0.0;  // relative rounding of |UB h|^2 in 4 bytes
    int f = 0, m = 0, s = 0;
};

constexpr double UNIT_ROUNDOFF_4 = 5.9604644775390625e-08;  // 2^-24

// How far the 4-byte scattering vector UB h (each element summed from three
// rounded products) may lie from the exact one, relative to its length, in
// units of 3 roundings: the product of the Frobenius norms of |UB| and of
// the inverse of UB.  Infinite for a singular matrix.
double ub_condition() {
    double a[3][3];
    double norm = 0.0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            a[i][j] = UBCOM.UB(i + 1, j + 1);
            norm += a[i][j] * a[i][j];
        }
    double cof[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const int i1 = (i + 1) % 3, i2 = (i + 2) % 3, j1 = (j + 1) % 3, j2 = (j + 2) % 3;
            cof[i][j] = a[i1][j1] * a[i2][j2] - a[i1][j2] * a[i2][j1];
        }
    const double det = a[0][0] * cof[0][0] + a[0][1] * cof[0][1] + a[0][2] * cof[0][2];
    if (!(std::fabs(det) > 0.0) || !std::isfinite(det)) return INFINITY;
    double inv = 0.0;
    for (const auto& row : cof)
        for (const double c : row) inv += c * c;
    const double k = std::sqrt(norm * inv) / std::fabs(det);
    return std::isfinite(k) ? k : INFINITY;
}

sphere_reach reach_of_shell() {
    sphere_reach r;
    const shell_window& w = current_window();
    const DCCOM_t& D = DCCOM;
    r.f = D.IORDER(1) - 1;
    r.m = D.IORDER(2) - 1;
    r.s = D.IORDER(3) - 1;
    if (!w.usable) return r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double v = 0.0;
            for (int k = 1; k <= 3; ++k) v += static_cast<double>(UBCOM.UB(k, i + 1)) * UBCOM.UB(k, j + 1);
            if (!std::isfinite(v)) return r;
            r.g[i][j] = v;
        }
    // A squared length computed from the 4-byte vector lies within twice
    // its relative error (3 roundings times the condition) and the rounding
    // of the sum of squares of the exact one: 16 roundings cover both.
    r.vector_margin = 16.0 * UNIT_ROUNDOFF_4 * ub_condition();
    r.r2 = w.outer * (1.0 + 1.0e-4 + r.vector_margin);
    const double gff = r.g[r.f][r.f];
    const double gmm = r.g[r.m][r.m] - r.g[r.f][r.m] * r.g[r.f][r.m] / gff;
    r.usable = gff > 0.0 && gmm > 0.0 && std::isfinite(gmm) && std::isfinite(r.r2);
    return r;
}

// Whole values x with a x^2 + 2 b x + c <= 0 (a > 0); false when there are
// none.
bool quadratic_reach(double a, double b, double c, int64_t& lo, int64_t& hi) {
    const double disc = b * b - a * c;
    if (!(disc >= 0.0)) return false;
    const double root = std::sqrt(disc);
    const double x0 = (-b - root) / a, x1 = (-b + root) / a;
    if (!(std::fabs(x0) < 1.0e9 && std::fabs(x1) < 1.0e9)) return false;
    lo = static_cast<int64_t>(x0);  // toward zero, then up to the ceiling
    if (static_cast<double>(lo) < x0) ++lo;
    hi = static_cast<int64_t>(x1);  // and down to the floor
    if (static_cast<double>(hi) > x1) --hi;
    return lo <= hi;
}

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

namespace kelvor {

static_assert(shell_walk::MAX_CASES >= 2 * NSYM_MAX);
static_assert(NLAT_MAX <= 4);

namespace {

// x modulo a positive n, from 0 to n - 1.
int64_t modulo(int64_t x, int64_t n) {
    const int64_t r = x % n;
    return r < 0 ? r + n : r;
}

// Steps of `stride` over a distance that is a multiple of it; most rows
// step by 1.
inline int64_t steps(int64_t distance, int32_t stride) { return stride == 1 ? distance : distance / stride; }

// Ceiling and floor of a value well within the range of int64.
int64_t floor_of(double x) {
    const int64_t t = static_cast<int64_t>(x);
    return static_cast<double>(t) > x ? t - 1 : t;
}
int64_t ceil_of(double x) {
    const int64_t t = static_cast<int64_t>(x);
    return static_cast<double>(t) < x ? t + 1 : t;
}

}  // namespace

shell_walk::shell_walk(const Triple& start, const Triple& idirn) : start_(start) {
    const DCCOM_t& D = DCCOM;
    // The axes in walk order; IORDER is checked as the triple-by-triple walk
    // checks it, by indexing a triple with it.
    f_ = D.IORDER(1) - 1;
    m_ = D.IORDER(2) - 1;
    s_ = D.IORDER(3) - 1;
    (void)start_(f_ + 1), (void)start_(m_ + 1), (void)start_(s_ + 1);
    for (int j = 1; j <= 3; ++j) dir_[j - 1] = idirn(j) >= 0 ? 1 : -1;
    s_lo_ = std::min(D.HKLINIT(s_ + 1), D.HKLEND(s_ + 1));
    s_hi_ = std::max(D.HKLINIT(s_ + 1), D.HKLEND(s_ + 1));
    take_ranges();
    vs_ = start_.v[s_];
    vm_ = start_.v[m_];

    const float mode = D.SCAN(8);
    mode_ = mode <= 0.5f ? 0 : (mode > 1.5f ? 2 : 1);

    // With an axis named twice the walk cannot be taken apart into rows.
    if (f_ == m_ || f_ == s_ || m_ == s_) {
        plain_ = true;
        cur_ = start_;
        return;
    }
    step_[f_] = dir_[f_];
    const shell_window& w = current_window();
    const sphere_reach r = reach_of_shell();
    if (!w.usable || !r.usable) return;
    usable_ = true;
    std::memcpy(g_, r.g, sizeof g_);
    inv_gff_ = 1.0 / g_[f_][f_];
    reach_ = r.r2;
    // Clearly inside: a 4-byte vector of a triple this far inside (relative
    // 1e-5 beyond the shell test's own margin and its rounding) is taken by
    // that test at once.
    const double margin = 2.0e-5 + r.vector_margin;
    in_hi_ = w.outer * (1.0 - margin);
    in_lo_ = w.inner * (1.0 + margin);

    // The symmetry cases, with the fastest index as the free one.
    if (mode_ != 0) {
        // Along a row the centring allows a class of the fastest index; the
        // absent reflections it leaves are no such class.
        const centring_sixths lat = held_centring_sixths();
        if (lat.n > 0 || !lat.exact) simple_ = mode_ == 1 && lat.exact;
        if (simple_) {
            nlat_ = lat.n;
            std::memcpy(lat_, lat.v, sizeof lat_);
        }
        const phase_operators ops = held_phase_operators();
        for (int n = 0; n < ops.n; ++n)
            for (const int sign : {1, -1}) {
                if (sign < 0 && !ops.centric) continue;
                const phase_operator& op = ops.op[n];
                sym_case& c = cases_[ncases_++];
                for (int j = 0; j < 3; ++j) {
                    c.alpha[j] = op.rot[j][f_] - (j == f_ ? sign : 0);
                    c.dm[j] = op.rot[j][m_] - (j == m_ ? sign : 0);
                    c.ds[j] = op.rot[j][s_] - (j == s_ ? sign : 0);
                    c.t24[j] = op.t24[j];
                }
                int o = 0;
                for (int j = 0; j < 3; ++j)
                    if (c.alpha[j] == 0) c.order[o++] = j;
                for (int j = 0; j < 3; ++j)
                    if (c.alpha[j] != 0) c.order[o++] = j;
            }
    }
    plane_reach();
}

void shell_walk::take_ranges() {
    const DCCOM_t& D = DCCOM;
    m_init_ = D.HKLINIT(m_ + 1);
    m_lo_ = std::min(m_init_, D.HKLEND(m_ + 1));
    m_hi_ = std::max(m_init_, D.HKLEND(m_ + 1));
    f_init_ = D.HKLINIT(f_ + 1);
    f_lo_ = std::min(f_init_, D.HKLEND(f_ + 1));
    f_hi_ = std::max(f_init_, D.HKLEND(f_ + 1));
}

void shell_walk::enter_plane(int32_t vs) {
    vs_ = vs;
    SETINDEXFAST(vs);
    take_ranges();
    plane_reach();
}

void shell_walk::plane_reach() {
    if (!usable_) return;
    // Whole indices as the absence test takes them.
    const int64_t big = 1000000;
    plane_small_ = std::llabs(vs_) <= big && std::llabs(vm_) <= big && std::llabs(m_lo_) <= big && std::llabs(m_hi_) <= big &&
                   std::llabs(f_lo_) <= big && std::llabs(f_hi_) <= big;
    // The centring decides whole indices exactly up to a size.
    const int64_t lat_big = CENTRING_EXACT_LIMIT;
    plane_simple_ = plane_small_ && simple_ &&
                    (nlat_ == 0 || (std::llabs(vs_) <= lat_big && std::llabs(vm_) <= lat_big && std::llabs(m_lo_) <= lat_big &&
                                    std::llabs(m_hi_) <= lat_big && std::llabs(f_lo_) <= lat_big &&
                                    std::llabs(f_hi_) <= lat_big));
    // The centring along the rows: h.v = v_f f + v_m m + v_s s is a multiple
    // of 6 for every vector v, which for a row fixes f modulo 1, 2, 3 or 6.
    for (int q = 0; q < 6 && nlat_ > 0; ++q) {
        uint32_t mask = 0;
        for (int f = 0; f < 6; ++f) {
            bool ok = true;
            for (int v = 0; v < nlat_ && ok; ++v)
                ok = modulo(static_cast<int64_t>(lat_[v][f_]) * f + static_cast<int64_t>(lat_[v][m_]) * q +
                                static_cast<int64_t>(lat_[v][s_]) * vs_,
                            6) == 0;
            if (ok) mask |= 1u << f;
        }
        plane_lat_[q] = plane_simple_ ? congruence_of(mask, 6) : congruence{1, 0};
    }
    // A row of the plane runs over the whole range when it starts at the
    // end the direction leaves from.
    rows_fast_ = plane_small_ && (mode_ == 0 || plane_simple_) && f_init_ == (dir_[f_] > 0 ? f_lo_ : f_hi_);
    const int32_t vs = vs_;
    const double(&g)[3][3] = g_;
    const int f = f_, m = m_, s = s_;
    const double ds = vs;
    const double a = g[m][m] - g[f][m] * g[f][m] / g[f][f];
    const double b = (g[m][s] - g[f][m] * g[f][s] / g[f][f]) * ds;
    const double c = (g[s][s] - g[f][s] * g[f][s] / g[f][f]) * ds * ds - reach_;
    plane_any_ = quadratic_reach(a, b, c, plane_lo_, plane_hi_);
    plane_cases();
    // The spans of the plane's rows, all at once: one row's does not wait
    // for the one before.
    spans_.clear();
    const int64_t lo = std::max<int64_t>(plane_lo_, m_lo_), hi = std::min<int64_t>(plane_hi_, m_hi_);
    if (!plane_any_ || lo > hi || hi - lo >= (1 << 16)) return;
    spans_m0_ = lo;
    spans_.resize(static_cast<size_t>(hi - lo + 1));
    // A case holding in every row of the plane leaves no row clear.
    bool any_row_case = false;
    for (int k = 0; k < nplane_cases_; ++k) any_row_case |= plane_cases_[k].any_row != 0;
    const bool fast_plane = rows_fast_ && !any_row_case;
    const plane_geometry pg = geometry();
    row_span* const spans = spans_.data();
    for (int64_t vm = lo; vm <= hi; ++vm) {
        row_span& sp = spans[vm - lo];
        span_into(pg, vm, sp);
        bool clear = fast_plane && sp.whole;
        for (int k = 0; k < nplane_cases_ && clear; ++k) clear = plane_cases_[k].row != vm;
        if (clear && nlat_ > 0) {
            const congruence c = plane_lat_[modulo(vm, 6)];
            clear = c.stride >= 0;
            sp.first = sp.a;
            sp.last = sp.b;
            sp.cls = c;
            if (!clip(sp.first, sp.last, c)) sp.last = sp.first - 1;
        }
        sp.fast = clear;
    }
}

// The cases that can hold in some row of the plane: the components free of
// the fastest index must vanish, which in a plane leaves no row, one row or
// every row.
void shell_walk::plane_cases() {
    nplane_cases_ = 0;
    const int64_t is = vs_;
    for (int n = 0; n < ncases_; ++n) {
        const sym_case& c = cases_[n];
        bool never = false, one = false;
        int64_t row = 0;
        for (int j = 0; j < 3 && !never; ++j) {
            if (c.alpha[j] != 0) continue;
            const int64_t rest = c.ds[j] * is;
            if (c.dm[j] == 0) {
                never = rest != 0;
            } else if (rest % c.dm[j] != 0) {
                never = true;
            } else {
                const int64_t v = -rest / c.dm[j];
                never = one && v != row;
                row = v;
                one = true;
            }
        }
        if (!never) plane_cases_[nplane_cases_++] = plane_case{n, one ? 0 : 1, row};
    }
}

shell_walk::plane_geometry shell_walk::geometry() const {
    const double(&g)[3][3] = g_;
    const double ds = vs_;
    plane_geometry pg{};
    pg.gff = g[f_][f_];
    pg.inv_gff = inv_gff_;
    pg.gfm = g[f_][m_];
    pg.gfs_ds = g[f_][s_] * ds;
    pg.gmm = g[m_][m_];
    pg.gms2 = 2.0 * g[m_][s_];
    pg.gss_ds2 = g[s_][s_] * ds * ds;
    pg.ds = ds;
    pg.reach = reach_;
    pg.in_hi = in_hi_;
    pg.low_level = in_lo_ + 1.0e-9 * reach_;
    pg.f_lo = f_lo_;
    pg.f_hi = f_hi_;
    return pg;
}

// The row's quadratic along the fastest index, d*-squared = gff f^2 + 2 rb f + rc.
inline void shell_walk::span_into(const plane_geometry& pg, int64_t vm, row_span& sp) {
    const double dm = static_cast<double>(vm);
    const double rb = pg.gfm * dm + pg.gfs_ds;
    const double rc = pg.gmm * dm * dm + pg.gms2 * dm * pg.ds + pg.gss_ds2;
    const double gff = pg.gff;
    int64_t a = pg.f_lo, b = pg.f_hi;
    // Only the reach of the outer limit can hold a reflection.
    const double disc = rb * rb - gff * (rc - pg.reach);
    if (!(disc >= 0.0)) {
        sp = row_span{1, 0, 0, -1, false, false, false, 1, 0, {1, 0}};
        return;
    }
    const double root = std::sqrt(disc);
    const double x0 = (-rb - root) * pg.inv_gff, x1 = (-rb + root) * pg.inv_gff;
    if (std::fabs(x0) < 1.0e9 && std::fabs(x1) < 1.0e9) {
        a = std::max(a, ceil_of(x0));
        b = std::min(b, floor_of(x1));
    }
    // The core clearly below the outer limit: the set below a level is one
    // stretch of the row, so its ends decide.
    const auto q = [&](int64_t f) {
        const double x = static_cast<double>(f);
        return (gff * x + 2.0 * rb) * x + rc;
    };
    int64_t cl = a, ch = b;
    while (cl <= ch && !(q(cl) < pg.in_hi)) ++cl;
    while (ch >= cl && !(q(ch) < pg.in_hi)) --ch;
    const bool low = rc - rb * rb * pg.inv_gff <= pg.low_level;
    sp.a = a;
    sp.b = b;
    sp.cl = cl;
    sp.ch = ch;
    sp.low = low;
    sp.whole = a <= b && cl == a && ch == b && !low;
    sp.fast = false;
    sp.first = a;
    sp.last = b;
    sp.cls = congruence{1, 0};
}

shell_walk::row_span shell_walk::span_of(int64_t vm) const {
    row_span sp;
    span_into(geometry(), vm, sp);
    return sp;
}

// The class of the values whose bits are set in `mask`, a pattern that
// repeats every `period` values.
shell_walk::congruence shell_walk::congruence_of(uint32_t mask, int32_t period) {
    if (mask == 0) return {0, 0};
    const int32_t r = __builtin_ctz(mask);
    int32_t stride = period;
    for (int32_t d = 1; r + d < period; ++d)
        if (mask >> (r + d) & 1u) {
            stride = d;
            break;
        }
    if (period % stride != 0) return {-1, 0};
    uint32_t want = 0;
    for (int32_t f = r; f < period; f += stride) want |= 1u << f;
    for (int32_t f = r - stride; f >= 0; f -= stride) want |= 1u << f;
    return want == mask ? congruence{stride, r % stride} : congruence{-1, 0};
}

// lo up to the first and hi down to the last value of the class; false
// when none lies between.
bool shell_walk::clip(int64_t& lo, int64_t& hi, congruence c) {
    if (c.stride <= 0) return false;
    if (c.stride > 1) {
        lo += modulo(c.residue - lo, c.stride);
        hi -= modulo(hi - c.residue, c.stride);
    }
    return lo <= hi;
}

void shell_walk::add_piece(int64_t lo, int64_t hi, bool run) {
    if (!clip(lo, hi, row_class_)) return;
    pieces_[npieces_++] = piece{static_cast<int32_t>(lo), static_cast<int32_t>(hi), run};
}

void shell_walk::build_row(int32_t first_f) {
    npieces_ = 0;
    piece_i_ = 0;
    count_ = -1;
    row_class_ = congruence{1, 0};
    // Most rows: the whole row from the start of the plane's range, one
    // stretch clearly inside the shell, no symmetry case holding in it.
    const int64_t i = static_cast<int64_t>(vm_) - spans_m0_;
    if (rows_fast_ && first_f == f_init_ && i >= 0 && i < static_cast<int64_t>(spans_.size())) {
        const row_span& sp = spans_[static_cast<size_t>(i)];
        if (sp.fast) {
            row_class_ = sp.cls;
            if (mode_ != 2 && sp.first <= sp.last)
                pieces_[npieces_++] = piece{static_cast<int32_t>(sp.first), static_cast<int32_t>(sp.last), true};
            return;
        }
    }
    if (first_f < f_lo_ || first_f > f_hi_) return;
    const int32_t dir = dir_[f_];
    int64_t a = dir > 0 ? first_f : f_lo_, b = dir > 0 ? f_hi_ : first_f;
    if (!usable_) {
        add_piece(a, b, false);
        return;
    }
    const row_span sp = vm_ >= spans_m0_ && vm_ - spans_m0_ < static_cast<int64_t>(spans_.size())
                            ? spans_[static_cast<size_t>(vm_ - spans_m0_)]
                            : span_of(vm_);
    a = std::max(a, sp.a);
    b = std::min(b, sp.b);
    if (a > b) return;
    if (!plane_small_) {
        add_piece(a, b, false);
        return;
    }
    // The core within a..b; empty (ch = cl - 1) when it misses it.
    const int64_t cl = std::min(std::max(a, sp.cl), b + 1), ch = std::max(std::min(b, sp.ch), cl - 1);
    // The triples at or below the inner limit within it, with room for the
    // rounding of the roots.
    int64_t hl = ch + 1, hh = ch;
    if (cl <= ch && sp.low) {
        const double vm = vm_, vs = vs_;
        const double(&g)[3][3] = g_;
        const double rb = g[f_][m_] * vm + g[f_][s_] * vs;
        const double rc = g[m_][m_] * vm * vm + 2.0 * g[m_][s_] * vm * vs + g[s_][s_] * vs * vs;
        const double gff = g[f_][f_], inv = inv_gff_;
        const double disc = std::max(0.0, rb * rb - gff * (rc - in_lo_));
        const double root = std::sqrt(disc);
        const double x0 = (-rb - root) * inv, x1 = (-rb + root) * inv;
        const double slack = 1.0e-7 * (1.0 + std::fabs(x0) + std::fabs(x1));
        // (Clamped to the core before the conversion: the roots may lie far out.)
        const double below = static_cast<double>(cl - 1), above = static_cast<double>(ch + 1);
        hl = std::max(cl, ceil_of(std::clamp(x0 - slack, below, above)));
        hh = std::min(ch, floor_of(std::clamp(x1 + slack, below, above)));
        if (hl > hh) {
            hl = ch + 1;
            hh = ch;
        }
    }

    // Absent triples of a row that the cases decide alone, as points; for
    // the allowed ones, the class of the fastest index that the centring
    // and the cases holding along the whole row leave.
    int64_t points[MAX_CASES];
    int npoints = 0;
    bool row_simple = plane_simple_;
    congruence cls = mode_ == 1 && row_simple ? plane_lat_[modulo(vm_, 6)] : congruence{1, 0};
    if (cls.stride < 0) {
        row_simple = false;
        cls = congruence{1, 0};
    }
    if (mode_ != 0 && row_simple) {
        const int64_t im = vm_, is = vs_;
        for (int k = 0; k < nplane_cases_ && row_simple; ++k) {
            const plane_case& pc = plane_cases_[k];
            if (pc.any_row == 0 && pc.row != im) continue;
            const sym_case& c = cases_[pc.n];
            bool none = false, have = false;
            int64_t f0 = 0;
            // Components free of the fastest index first: most rows fail there.
            for (int o = 0; o < 3 && !none; ++o) {
                const int j = c.order[o];
                const int64_t beta = c.dm[j] * im + c.ds[j] * is;
                const int32_t alpha = c.alpha[j];
                if (alpha == 0) {
                    none = beta != 0;
                    continue;
                }
                int64_t v = 0;
                if (alpha == 1 || alpha == -1) {
                    v = -beta * alpha;
                } else if (beta % alpha != 0) {
                    none = true;
                    continue;
                } else {
                    v = -beta / alpha;
                }
                none = have && v != f0;
                f0 = v;
                have = true;
            }
            if (none) continue;
            if (!have) {
                // The case holds along the whole row: the phase is linear in
                // the fastest index.  The reflections it forbids are no class.
                if (mode_ != 1) {
                    row_simple = false;
                    break;
                }
                const int64_t t = c.t24[f_], rest = im * c.t24[m_] + is * c.t24[s_];
                uint32_t mask = 0;
                for (int32_t f = 0; f < 24 && cls.stride > 0; ++f)
                    if (modulo(f - cls.residue, cls.stride) == 0 && modulo(f * t + rest, 24) == 0) mask |= 1u << f;
                cls = congruence_of(mask, 24);
                if (cls.stride < 0) {
                    row_simple = false;
                    break;
                }
                continue;
            }
            if (f0 < cl || f0 > ch) continue;
            if ((f0 * c.t24[f_] + im * c.t24[m_] + is * c.t24[s_]) % 24 == 0) continue;
            points[npoints++] = f0;
        }
        if (npoints > 1) {
            std::sort(points, points + npoints);
            npoints = static_cast<int>(std::unique(points, points + npoints) - points);
        }
    }
    if (mode_ == 1 && row_simple) {
        // Nothing outside the class is allowed, so nothing needs a test.
        if (cls.stride == 0) return;
        int n = 0;
        for (int p = 0; p < npoints; ++p)
            if (modulo(points[p] - cls.residue, cls.stride) == 0) points[n++] = points[p];
        npoints = n;
        row_class_ = cls;
    }
    // Most rows: one stretch clearly inside the shell, all passing the filter.
    if (cl == a && ch == b && hl > hh && (mode_ == 0 || (row_simple && npoints == 0))) {
        if (mode_ != 2) add_piece(a, b, true);
        return;
    }
    // A stretch clearly inside the shell: taken whole, or split at the
    // absent points, or tested triple by triple.
    const auto clean = [&](int64_t lo, int64_t hi) {
        if (lo > hi) return;
        if (mode_ == 0) return add_piece(lo, hi, true);
        if (!row_simple) return add_piece(lo, hi, false);
        int64_t from = lo;
        for (int p = 0; p < npoints; ++p) {
            if (points[p] < lo || points[p] > hi) continue;
            if (mode_ == 1) add_piece(from, points[p] - 1, true);
            else add_piece(points[p], points[p], true);
            from = points[p] + 1;
        }
        if (mode_ == 1) add_piece(from, hi, true);
    };
    add_piece(a, cl - 1, false);
    clean(cl, hl - 1);
    add_piece(hl, hh, false);
    clean(hh + 1, ch);
    add_piece(std::max(ch + 1, cl), b, false);
    if (dir < 0) std::reverse(pieces_, pieces_ + npieces_);
}

bool shell_walk::next_row() {
    int64_t vm = static_cast<int64_t>(vm_) + dir_[m_];
    for (;;) {
        if (vm >= m_lo_ && vm <= m_hi_ && usable_) {
            // Rows the sphere does not reach are passed over.
            if (!plane_any_) vm = dir_[m_] > 0 ? INT64_MAX : INT64_MIN;
            else if (dir_[m_] > 0) vm = std::max(vm, plane_lo_) > plane_hi_ ? INT64_MAX : std::max(vm, plane_lo_);
            else vm = std::min(vm, plane_hi_) < plane_lo_ ? INT64_MIN : std::min(vm, plane_hi_);
        }
        if (vm >= m_lo_ && vm <= m_hi_) {
            vm_ = static_cast<int32_t>(vm);
            build_row(f_init_);
            return true;
        }
        const int64_t vs = static_cast<int64_t>(vs_) + dir_[s_];
        if (vs < s_lo_ || vs > s_hi_) return false;
        enter_plane(static_cast<int32_t>(vs));
        vm = m_init_;
    }
}

bool shell_walk::tested(int32_t f) {
    Triple t;
    t.v[f_] = f;
    t.v[m_] = vm_;
    t.v[s_] = vs_;
    int32_t ierr = 0;
    INSHELL(t, ierr);
    return ierr == 0 && passes_symmetry_filter();
}

void shell_walk::emit(int32_t f, Triple& hkl) {
    // Each component chosen in a register: read back after stores to its
    // single elements, the triple would wait for those stores.
    const int32_t vm = vm_, vs = vs_;
    for (int j = 0; j < 3; ++j) {
        const int32_t v = j == f_ ? f : (j == m_ ? vm : vs);
        cur_.v[j] = v;
        hkl.v[j] = v;
    }
}

bool shell_walk::next_piece(Triple& hkl) {
    if (plain_) {
        // Axes named twice: the triple-by-triple walk itself.
        Triple t = cur_;
        const Triple dir{{dir_[0], dir_[1], dir_[2]}};
        bool first = !started_;
        started_ = true;
        for (;;) {
            if (!first && !next_triple(t, dir)) return false;
            first = false;
            cur_ = t;
            int32_t ierr = 0;
            INSHELL(t, ierr);
            if (ierr != 0 || !passes_symmetry_filter()) continue;
            hkl = cur_;
            return true;
        }
    }
    if (!started_) {
        started_ = true;
        const int64_t first = static_cast<int64_t>(start_.v[f_]) + dir_[f_];
        if (first >= f_lo_ && first <= f_hi_) build_row(static_cast<int32_t>(first));
        if (tested(start_.v[f_])) {
            emit(start_.v[f_], hkl);
            return true;
        }
    }
    for (;;) {
        while (piece_i_ < npieces_) {
            const piece& p = pieces_[piece_i_];
            const int32_t dir = dir_[f_];
            const int32_t first = dir > 0 ? p.lo : p.hi;
            const int32_t stride = row_class_.stride;
            if (p.run) {
                ++piece_i_;
                emit(first, hkl);
                step_[f_] = dir * stride;
                left_ = steps(static_cast<int64_t>(p.hi) - p.lo, stride);
                return true;
            }
            if (count_ < 0) {
                next_f_ = first;
                count_ = steps(static_cast<int64_t>(p.hi) - p.lo, stride) + 1;
            }
            while (count_ > 0) {
                const int32_t f = static_cast<int32_t>(next_f_);
                next_f_ += static_cast<int64_t>(dir) * stride;
                --count_;
                if (tested(f)) {
                    emit(f, hkl);
                    return true;
                }
            }
            count_ = -1;
            ++piece_i_;
        }
        // The rows that follow in the plane and are taken whole, straight
        // from their spans (what next_row and build_row would give them).
        {
            const int32_t dm = dir_[m_];
            int64_t i = static_cast<int64_t>(vm_) + dm - spans_m0_;
            const int64_t n = static_cast<int64_t>(spans_.size());
            while (i >= 0 && i < n && spans_[static_cast<size_t>(i)].fast) {
                vm_ = static_cast<int32_t>(spans_m0_ + i);
                const row_span& sp = spans_[static_cast<size_t>(i)];
                if (mode_ != 2 && sp.first <= sp.last) {
                    npieces_ = 0;
                    piece_i_ = 0;
                    count_ = -1;
                    row_class_ = sp.cls;
                    emit(static_cast<int32_t>(dir_[f_] > 0 ? sp.first : sp.last), hkl);
                    step_[f_] = dir_[f_] * sp.cls.stride;
                    left_ = steps(sp.last - sp.first, sp.cls.stride);
                    return true;
                }
                i += dm;
            }
        }
        if (!next_row()) return false;
    }
}

}  // namespace kelvor
