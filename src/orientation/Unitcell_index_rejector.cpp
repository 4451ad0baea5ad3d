#include "orientation/Unitcell_index_rejector.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "orientation/wide_vectors.h"
#include "state/kelvor.h"

namespace kelvor::indexing {

void trial_lanes::assign(const std::vector<lined_vector>& by_place, const uint32_t* places, size_t n,
                         const float* own) {
    const size_t padded = (n + 7) / 8 * 8;
    for (std::vector<float>& x : c) x.resize(padded);
    for (size_t k = 0; k < n; ++k) {
        const basis_vector& b = by_place[places[k]].b;
        for (int i = 0; i < 3; ++i) {
            c[i][k] = b.v[i];
            c[i + 3][k] = b.unit[i];
        }
        c[6][k] = own ? own[k] : 0.0f;
    }
    for (size_t k = n; k < padded; ++k)
        for (std::vector<float>& x : c) x[k] = x[n - 1];
}

trial_rejector::trial_rejector(const std::vector<observed_reflection>& obs, const std::vector<int>& order,
                               RealsCref<2> TOL)
    : obs_(obs), order_(order), wide_(wide_vectors()) {
    const auto& B = UBCOM.B;
    // B is upper triangular.
    const double b11 = B(1, 1), b12 = B(1, 2), b13 = B(1, 3), b22 = B(2, 2), b23 = B(2, 3), b33 = B(3, 3);
    usable_ = b11 != 0.0 && b22 != 0.0 && b33 != 0.0 && B(2, 1) == 0.0f && B(3, 1) == 0.0f && B(3, 2) == 0.0f;
    if (usable_) {
        binv_[0] = static_cast<float>(1.0 / b11);
        binv_[3] = static_cast<float>(1.0 / b22);
        binv_[5] = static_cast<float>(1.0 / b33);
        binv_[1] = static_cast<float>(-b12 / (b11 * b22));
        binv_[4] = static_cast<float>(-b23 / (b22 * b33));
        binv_[2] = static_cast<float>((b12 * b23 - b13 * b22) / (b11 * b22 * b33));
    }
    b_[0] = B(1, 1);
    b_[1] = B(1, 2);
    b_[2] = B(1, 3);
    b_[3] = B(2, 2);
    b_[4] = B(2, 3);
    b_[5] = B(3, 3);
    frame_usable_ = usable_ && std::isfinite(binv_[2]) && std::isfinite(binv_[1]) && std::isfinite(binv_[4]);
    if (frame_usable_) {
        const double i11 = 1.0 / b11, i12 = -b12 / (b11 * b22), i13 = (b12 * b23 - b13 * b22) / (b11 * b22 * b33);
        const double i22 = 1.0 / b22, i23 = -b23 / (b22 * b33), i33 = 1.0 / b33;
        own_rows_[0] = std::sqrt(i11 * i11 + i12 * i12 + i13 * i13);
        own_rows_[1] = std::sqrt(i22 * i22 + i23 * i23);
        own_rows_[2] = std::fabs(i33);
    }
    lambda_sq_ = WAVECOM.WAVEL1 * WAVECOM.WAVEL1;
    // The angle test of the pair search keeps a trial's own reflections
    // within half its tolerance of B H (the extra 1e-3 degrees for the
    // rounding of the angles).
    own_reach_ = (std::fabs(static_cast<double>(TOL(2))) + 1.0e-3) / 2.0 / K + 1.0e-6;
    set_miss_tolerance(TOL(2));
}

void trial_rejector::set_miss_tolerance(float tol2) {
    // The exact test passes exactly the cosines from the smallest float
    // whose deviation is within the tolerance up to 1.
    const auto passes = [tol2](float c) { return K * std::acos(c) <= tol2; };
    double cos_pass = 2.0;  // nothing passes (a NaN tolerance neither)
    if (!(tol2 >= 0.0f)) {
    } else if (passes(-1.0f)) {
        cos_pass = -1.0;
    } else {
        float c = std::clamp(static_cast<float>(std::cos(tol2 / static_cast<double>(K))), -1.0f, 1.0f);
        while (c > -1.0f && passes(std::nextafter(c, -2.0f))) c = std::nextafter(c, -2.0f);
        while (c <= 1.0f && !passes(c)) c = std::nextafter(c, 2.0f);
        cos_pass = c;
    }
    // The exact cosine is rounded to a float and its direction vectors
    // to 4-byte reals; 2e-6 is many times all of that.  Below this
    // cosine a deviation certainly fails; the test is made on the
    // squared sine, which four-byte reals give to a few parts in ten
    // thousand at the least angle it can be (0.11 degrees), so 1 % more
    // is certain.
    const double cos_miss = cos_pass - 2.0e-6;
    usable_ = frame_usable_ && cos_miss > 0.1;
    sin_miss_sq_ = static_cast<float>((1.0 - cos_miss * cos_miss) * 1.01);

    // For the reflections that make a trial: the angle from B H beyond
    // which a direction within reach of B H certainly fails the deviation
    // test (the extra 2e-6 on the cosine for the rounding of the trial
    // matrix).
    own_usable_ = false;
    if (usable_) {
        const double limit = std::acos(std::min(1.0, cos_miss - 2.0e-6)) + own_reach_;
        own_usable_ = limit > 0.0 && limit < 1.0 && std::isfinite(own_rows_[0]) && std::isfinite(own_rows_[1]) &&
                      std::isfinite(own_rows_[2]);
        own_cos_limit_ = std::cos(limit);
    }
}

bool trial_rejector::misses_own(const observed_reflection& r, const float h[3]) const {
    if (!own_usable_ || !(r.d > 0.0f) || !std::isfinite(r.d)) return false;
    const double h0 = h[0], h1 = h[1], h2 = h[2];
    const double a[3] = {b_[0] * h0 + b_[1] * h1 + b_[2] * h2, b_[3] * h1 + b_[4] * h2, b_[5] * h2};
    const double len = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    if (!(len > 0.0) || !std::isfinite(len)) return false;
    // The indices of the unit vector along B H over d: H scaled, as
    // B^-1 B H is H.
    const double inv_d = 1.0 / r.d, inv_len = 1.0 / len;
    const double scale = inv_d * inv_len;
    const double x[3] = {h0 * scale, h1 * scale, h2 * scale};
    // As nearest_index, for |v| below 1e6 (a cast truncates).
    const auto nearest = [](double v) {
        return static_cast<double>(static_cast<int64_t>(v >= 0.0 ? v + 0.5 : v - 0.5));
    };
    double from[3], to[3];
    bool only_h = true;
    for (int i = 0; i < 3; ++i) {
        // The reach of the directions in index units, and far more than
        // the rounding of the count's own inverse and products.
        const double spread = own_rows_[i] * own_reach_ * inv_d + 2.0e-3 + 1.0e-4 * std::fabs(x[i]);
        const double lo = x[i] - spread, hi = x[i] + spread;
        if (!(std::fabs(lo) < 1.0e6 && std::fabs(hi) < 1.0e6)) return false;
        from[i] = nearest(lo);
        to[i] = nearest(hi);
        if (to[i] - from[i] > 2.0) return false;
        only_h = only_h && from[i] == h[i] && to[i] == h[i];
    }
    if (only_h) return false;  // H itself, at no angle from B H
    const double u[3] = {a[0] * inv_len, a[1] * inv_len, a[2] * inv_len};
    for (double k0 = from[0]; k0 <= to[0]; ++k0)
        for (double k1 = from[1]; k1 <= to[1]; ++k1)
            for (double k2 = from[2]; k2 <= to[2]; ++k2) {
                if (k0 == 0.0 && k1 == 0.0 && k2 == 0.0) return false;
                const double z[3] = {b_[0] * k0 + b_[1] * k1 + b_[2] * k2, b_[3] * k1 + b_[4] * k2, b_[5] * k2};
                // The cosine with B H below the limit (which is positive).
                const double zz = z[0] * z[0] + z[1] * z[1] + z[2] * z[2];
                const double uz = u[0] * z[0] + u[1] * z[1] + u[2] * z[2];
                if (!(uz < 0.0 || uz * uz < own_cos_limit_ * own_cos_limit_ * zz)) return false;
            }
    return true;
}

void trial_rejector::set_pair(const float* tphi, int n1, int n2) {
    w_.clear();
    for (const int n : order_) {
        if (n == n1 || n == n2) continue;
        const observed_reflection& r = obs_[static_cast<size_t>(n - 1)];
        std::array<float, 3> w;
        for (int j = 0; j < 3; ++j) {
            double s = 0.0;
            for (int i = 0; i < 3; ++i) s += static_cast<double>(tphi[i + 3 * j]) * r.u[i];
            w[static_cast<size_t>(j)] = static_cast<float>(s / static_cast<double>(r.d));
        }
        w_.push_back(w);
    }
    total_ = static_cast<int>(obs_.size());
}

namespace {

using reals4 = float __attribute__((vector_size(16)));
using flags4 = int32_t __attribute__((vector_size(16)));  // 0 or -1 in each lane
using reals8 = float __attribute__((vector_size(32)));
using flags8 = int32_t __attribute__((vector_size(32)));

constexpr float ROUNDER = 12582912.0f;  // 1.5 * 2^23: adding it rounds to whole numbers
constexpr float LARGEST = 1.0e6f;
constexpr float HALF = 0.499f;
// Degrees taken off each least misfit for the rounding of the trial's
// matrix, of the exact count's own arithmetic and of these lanes.
constexpr float LB_MARGIN = 2.0e-3f;
constexpr float K_SQ_99 = 0.99f * K * K;
constexpr float MARGIN_SQ_198 = 2.0f * 99.0f * LB_MARGIN * LB_MARGIN;

// The square root of each lane, rounded as std::sqrt rounds it.
template <class R>
[[gnu::always_inline]] inline void square_roots(const R& x, R& r) {
#if defined(__x86_64__)
    for (size_t k = 0; k < sizeof(R); k += 16) {
        __m128 q;
        std::memcpy(&q, reinterpret_cast<const char*>(&x) + k, 16);
        q = _mm_sqrt_ps(q);
        std::memcpy(reinterpret_cast<char*>(&r) + k, &q, 16);
    }
#else
    for (size_t l = 0; l < sizeof(R) / sizeof(float); ++l) r[l] = std::sqrt(x[l]);
#endif
}

// True when every lane of the flags is set.
template <class F>
[[gnu::always_inline]] inline bool every_lane(const F& f) {
    uint64_t words[sizeof(F) / 8];
    std::memcpy(words, &f, sizeof(F));
    uint64_t all = ~uint64_t{0};
    for (const uint64_t w : words) all &= w;
    return all == ~uint64_t{0};
}

// V over its length, lane by lane as unit_length takes it.
template <class R>
[[gnu::always_inline]] inline void unit_lengths(R (&v)[3]) {
    const R squares = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    R len;
    square_roots(squares, len);
    const R divisor = len < 1.0e-6f ? R{} + 1.0e-6f : len;
    for (int i = 0; i < 3; ++i) v[i] /= divisor;
}

}  // namespace

template <class R, class F, bool BOUNDED>
[[gnu::always_inline]] inline void trial_rejector::count_trials(const basis_vector& a, const trial_lanes& b, size_t n,
                                                                int* misses, int* mirror, int32_t to_beat, float most,
                                                                std::vector<uint32_t>& rest) const {
    constexpr size_t width = sizeof(R) / sizeof(float);
    // Counting stops once a trial has the misses that make it (and its
    // mirror) no better than `to_beat`: the best only grows, so such a
    // trial is never tried.
    const int32_t needed = total_ - to_beat;
    // When one miss is enough: first every trial with the first
    // reflection, which leaves most of them with misses enough; then
    // the others, eight at a time again, with the rest of the
    // reflections.  Otherwise each group with all of them at once.
    const size_t first = needed <= 1 ? 1 : w_.size();
    // A trial whose misfits certainly add up to more than MOST counts as
    // missing every reflection.
    const auto result = [&](int32_t lane_misses, float sum) {
        return BOUNDED && sum >= most ? total_ : lane_misses;
    };
    rest.clear();
    for (size_t k0 = 0; k0 < n; k0 += width) {
        // The lanes past the last trial repeat it.
        R bv[3], bu[3];
        for (int i = 0; i < 3; ++i) {
            std::memcpy(&bv[i], b.c[i].data() + k0, sizeof(R));
            std::memcpy(&bu[i], b.c[i + 3].data() + k0, sizeof(R));
        }
        group_state<R, F> g{};
        if constexpr (BOUNDED) {
            std::memcpy(&g.own_sum, b.c[6].data() + k0, sizeof(R));
            g.mirror_sum = g.own_sum;
        }
        count_group<R, F, BOUNDED>(a, bv, bu, 0, first, needed, most, mirror != nullptr, g);
        for (size_t l = 0; l < width && k0 + l < n; ++l) {
            misses[k0 + l] = result(-g.own[l], g.own_sum[l]);
            if (mirror) mirror[k0 + l] = result(-g.mirrored[l], g.mirror_sum[l]);
            if (misses[k0 + l] < needed || (mirror && mirror[k0 + l] < needed))
                rest.push_back(static_cast<uint32_t>(k0 + l));
        }
    }
    if (first >= w_.size()) return;
    // Without a bound, the rest take up the counts where the first
    // reflection left them; with one, whose sums were not kept, they are
    // counted again from the first.
    const size_t again = BOUNDED ? 0 : 1;
    for (size_t r0 = 0; r0 < rest.size(); r0 += width) {
        // The lanes past the last trial repeat it.
        float lanes[7][width];
        alignas(sizeof(R)) int32_t own_lanes[width], mirror_lanes[width];
        for (size_t l = 0; l < width; ++l) {
            const uint32_t k = rest[std::min(r0 + l, rest.size() - 1)];
            for (int i = 0; i < 7; ++i) lanes[i][l] = b.c[i][k];
            own_lanes[l] = BOUNDED ? 0 : -misses[k];
            mirror_lanes[l] = BOUNDED || !mirror ? 0 : -mirror[k];
        }
        R bv[3], bu[3];
        for (int i = 0; i < 3; ++i) {
            std::memcpy(&bv[i], lanes[i], sizeof(R));
            std::memcpy(&bu[i], lanes[i + 3], sizeof(R));
        }
        group_state<R, F> g{};
        std::memcpy(&g.own, own_lanes, sizeof(F));
        std::memcpy(&g.mirrored, mirror_lanes, sizeof(F));
        if constexpr (BOUNDED) {
            std::memcpy(&g.own_sum, lanes[6], sizeof(R));
            g.mirror_sum = g.own_sum;
        }
        count_group<R, F, BOUNDED>(a, bv, bu, again, w_.size(), needed, most, mirror != nullptr, g);
        for (size_t l = 0; l < width && r0 + l < rest.size(); ++l) {
            const uint32_t k = rest[r0 + l];
            misses[k] = result(-g.own[l], g.own_sum[l]);
            if (mirror) mirror[k] = result(-g.mirrored[l], g.mirror_sum[l]);
        }
    }
}

// The certain misses of a group of trials, whose vectors B H2 are BV
// and BU, with the reflections FROM to TO - 1, added to G's (and with
// MIRROR, its mirrors'); a half stops once each of its lanes has NEEDED
// misses or misfits adding up to MOST.
template <class R, class F, bool BOUNDED>
[[gnu::always_inline]] inline void trial_rejector::count_group(const basis_vector& a, const R (&bv)[3],
                                                               const R (&bu)[3], size_t from, size_t to,
                                                               int32_t needed, float most, bool mirror,
                                                               group_state<R, F>& g) const {
    // The trials' bases, operation for operation as trial_basis
    // makes them: columns t1, t2, t3.
    R t1[3], t2[3], t3[3];
    for (int i = 0; i < 3; ++i) t1[i] = a.unit[i] + bu[i];
    unit_lengths(t1);
    for (int i = 0; i < 3; ++i) {
        const int j = (i + 1) % 3, k = (i + 2) % 3;
        t3[i] = a.v[j] * bv[k] - a.v[k] * bv[j];
    }
    unit_lengths(t3);
    for (int i = 0; i < 3; ++i) {
        const int j = (i + 1) % 3, k = (i + 2) % 3;
        t2[i] = t3[j] * t1[k] - t3[k] * t1[j];
    }
    bool own_done = false, mirror_done = !mirror;
    for (size_t r = from; r < to && r < w_.size(); ++r) {
        // A half whose lanes all have misses enough, or misfits, is left
        // alone.
        if constexpr (BOUNDED) {
            if (!own_done) own_done = every_lane((-g.own >= needed) | (g.own_sum >= most));
            if (!mirror_done) mirror_done = every_lane((-g.mirrored >= needed) | (g.mirror_sum >= most));
        } else {
            if (!own_done) own_done = every_lane(-g.own >= needed);
            if (!mirror_done) mirror_done = every_lane(-g.mirrored >= needed);
        }
        if (own_done && mirror_done) break;
        const float w0 = w_[r][0], w1 = w_[r][1], w2 = w_[r][2];
        // y = t1 w0 + t2 w1 + t3 w2 = a + c; the mirror's is c - a.
        R ya[3], yc[3];
        for (int i = 0; i < 3; ++i) {
            ya[i] = t1[i] * w0 + t2[i] * w1;
            yc[i] = t3[i] * w2;
        }
        if (!own_done) {
            const R y[3] = {ya[0] + yc[0], ya[1] + yc[1], ya[2] + yc[2]};
            certain_misses<R, F, BOUNDED>(y, g.own, g.own_sum, g.own_top);
        }
        if (!mirror_done) {
            const R ym[3] = {yc[0] - ya[0], yc[1] - ya[1], yc[2] - ya[2]};
            certain_misses<R, F, BOUNDED>(ym, g.mirrored, g.mirror_sum, g.mirror_top);
        }
    }
}

// Takes 1 from ACC in the lanes where the trial whose frame takes a
// reflection's direction to Y (B times its indices, if it had whole
// ones) certainly fails it; when BOUNDED, adds to SUM the least its
// misfits squared can be.
template <class R, class F, bool BOUNDED>
[[gnu::always_inline]] inline void trial_rejector::certain_misses(const R (&y)[3], F& acc, R& sum,
                                                                  R (&top)[2]) const {
    const R x0 = binv_[0] * y[0] + binv_[1] * y[1] + binv_[2] * y[2];
    const R x1 = binv_[3] * y[1] + binv_[4] * y[2];
    const R x2 = binv_[5] * y[2];
    // The nearest whole numbers; indices this large are left to the
    // exact count, and so are those too near half way, whose exact
    // indices may be the others.
    const R h0 = (x0 + ROUNDER) - ROUNDER, h1 = (x1 + ROUNDER) - ROUNDER, h2 = (x2 + ROUNDER) - ROUNDER;
    const F whole = (x0 < LARGEST) & (x0 > -LARGEST) & (x1 < LARGEST) & (x1 > -LARGEST) & (x2 < LARGEST) &
                    (x2 > -LARGEST) & (x0 - h0 < HALF) & (h0 - x0 < HALF) & (x1 - h1 < HALF) & (h1 - x1 < HALF) &
                    (x2 - h2 < HALF) & (h2 - x2 < HALF);
    const R z0 = b_[0] * h0 + b_[1] * h1 + b_[2] * h2;
    const R z1 = b_[3] * h1 + b_[4] * h2;
    const R z2 = b_[5] * h2;
    const R yy = y[0] * y[0] + y[1] * y[1] + y[2] * y[2];
    const R zz = z0 * z0 + z1 * z1 + z2 * z2;
    const R yz = y[0] * z0 + y[1] * z1 + y[2] * z2;
    // An obtuse angle, or a squared sine |y x z|^2 / (yy zz) above the
    // limit.
    const R c0 = y[1] * z2 - y[2] * z1, c1 = y[2] * z0 - y[0] * z2, c2 = y[0] * z1 - y[1] * z0;
    const R cc = c0 * c0 + c1 * c1 + c2 * c2;
    const F found = whole & (yy > 0.0f) & (zz > 0.0f);
    const F miss = (yz <= 0.0f) | (cc > sin_miss_sq_ * (yy * zz));
    acc += found & miss;
    if constexpr (!BOUNDED) return;
    // The deviation is at least the arc sine of the sine, and so the sine
    // s (radians); the 2theta misfit at least lambda times the difference
    // of the lengths (radians), as the arc sine rises at least as fast as
    // its argument, and (|z| - |y|)^2 = (zz - yy)^2 / (|z| + |y|)^2 is at
    // least (zz - yy)^2 / 2 (zz + yy).  Each of the two is taken less
    // LB_MARGIN degrees, for the rounding of the trial's matrix and of the
    // exact count's own arithmetic, as (x - m)^2 >= 0.99 x^2 - 99 m^2.
    const R diff = zz - yy;
    const R both = zz + yy;
    const R yyzz = yy * zz;
    const R num = cc * (both + both) + lambda_sq_ * diff * diff * yyzz;
    const R den = yyzz * (both + both);
    const R least_both = K_SQ_99 * num / (den > 0.0f ? den : R{} + 1.0f) - MARGIN_SQ_198;
    // An obtuse angle is a deviation of 90 degrees at the least.
    const R least = yz <= 0.0f ? R{} + 8100.0f : (least_both > 0.0f ? least_both : R{});
    const R add = found ? least : R{};
    // The largest misfits so far are held apart, the rest summed: each
    // held one keeps the larger of itself and what comes, and passes the
    // smaller on.
    R rest = add;
    for (int t = 0; t < sum_excludes_; ++t) {
        const R larger = rest > top[t] ? rest : top[t];
        rest = rest > top[t] ? top[t] : rest;
        top[t] = larger;
    }
    sum += rest;
}
#if defined(__x86_64__)
__attribute__((target("avx2"))) void trial_rejector::count_trials_eight(const basis_vector& a, const trial_lanes& b,
                                                                        size_t n, int* misses, int* mirror,
                                                                        int32_t to_beat, float most,
                                                                        std::vector<uint32_t>& rest) const {
    if (most < std::numeric_limits<float>::infinity())
        count_trials<reals8, flags8, true>(a, b, n, misses, mirror, to_beat, most, rest);
    else
        count_trials<reals8, flags8, false>(a, b, n, misses, mirror, to_beat, most, rest);
}
#endif

void trial_rejector::count_misses(const basis_vector& a, const trial_lanes& b, size_t n, int* misses, int* mirror,
                                  int32_t to_beat, float most, std::vector<uint32_t>& rest) const {
    std::fill(misses, misses + n, 0);
    if (mirror) std::fill(mirror, mirror + n, 0);
    if (!usable_) return;
#if defined(__x86_64__)
    if (wide_) {
        count_trials_eight(a, b, n, misses, mirror, to_beat, most, rest);
        return;
    }
#endif
    if (most < std::numeric_limits<float>::infinity())
        count_trials<reals4, flags4, true>(a, b, n, misses, mirror, to_beat, most, rest);
    else
        count_trials<reals4, flags4, false>(a, b, n, misses, mirror, to_beat, most, rest);
}

}  // namespace kelvor::indexing
