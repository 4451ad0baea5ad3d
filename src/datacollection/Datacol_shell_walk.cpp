#include "datacollection/Datacol_shell_walk.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "datacollection/Datacol_shell_reach.h"
#include "state/datacol.h"
#include "state/kelvor.h"
#include "state/symmetry.h"
#include "symmetry/SYMMETRY.h"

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
    const shell_window& w = current_shell_window();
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
