// The search of INDC: trial matrices from pairs of reflections and pairs of
// index triples, scored by the number of used reflections they index.
//
// For each pair of reflections the triples whose 2theta matches either
// reflection are listed once, in the order of the box (h, then k, then l,
// each from +LIM down to -LIM); the trials are the pairs from the two lists
// whose angle matches the observed one, taken in the order that the nested
// walk through the box would take them.  Listing first keeps the search
// quadratic in the box edge instead of a sixth power, and bands of the
// second list's directions let each H1 look only at the H2 near the cone of
// the observed angle around it.
//
// The H1 look for their H2, and give up the trials that certainly miss a
// reflection, on all the threads of the calculation, ahead of the trials
// that are left, which are scored one by one in order on the caller's: the
// best trial is the one of the search on one thread, whatever the threads.

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "orientation/UBCALCS.h"
#include "orientation/direction_bands.h"
#include "orientation/Unitcell.h"
#include "orientation/Unitcell_index.h"
#include "orientation/Unitcell_lsq.h"
#include "orientation/Unitcell_index_triples.h"
#include "orientation/wide_vectors.h"
#include "orientation/work_ahead.h"
#include "kit/FILES.h"
#include "kit/fortran_format.h"
#include "state/IPOINTCOM.h"
#include "state/kelvor.h"

namespace kelvor {

namespace {

constexpr float K = 57.295f;
constexpr float PAIR_MIN_ANGLE = 20.0f;  // degrees between the directions of a usable pair
constexpr float SCORE_TTH_WINDOW = 1.0f; // 2theta window of the scoring, degrees

RealsRef<4> setting_of(int n) { return LISTCOM.ANGLST.col(IPOINTCOM.IPOINT(n)); }

float dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Angle between the observed directions of reflections n1 and n2 (NaN when
// rounding carries the cosine past 1).
float observed_angle(int n1, int n2) {
    float u1[3], u2[3];
    ICALCH(setting_of(n1), u1);
    UNITL(u1);
    ICALCH(setting_of(n2), u2);
    UNITL(u2);
    return K * std::acos(dot3(u1, u2));
}

// Indices nearest to the observed vector of reflection n under the inverse
// matrix; also its direction and 2theta.
void observed_indices(int n, Mat3Cref UBINV, float u[3], float hh[3], float& s) {
    ICALCH(setting_of(n), u);
    s = setting_of(n)(1);
    const float d = WAVECOM.WAVEL1 / (2.0f * std::sin(s / 2.0f / K));
    float x[3];
    MULTMV(UBINV, u, x);
    for (int i = 0; i < 3; ++i) hh[i] = nearest_index(x[i] / d);
}

// The cosines for which |K acos(c) - AOBS| < TOL2 certainly holds, and
// those for which it certainly does not; between them it is worked out.
class angle_window {
public:
    angle_window(float aobs, float tol2) {
        constexpr double MARGIN = 1.0e-5;
        const double a = aobs, t = tol2;
        if (!(t > 0.0) || !std::isfinite(a) || !std::isfinite(t)) return;  // all worked out
        const double lo = a - t, hi = a + t;  // the angles that pass, open interval
        const double k = K;
        // Cosines of the angles, clamped where the interval leaves 0 to 180.
        const double c_at_lo = lo <= 0.0 ? 1.0 : std::cos(lo / k);
        const double c_at_hi = hi >= 180.0 ? -1.0 : std::cos(hi / k);
        pass_lo_ = c_at_hi + MARGIN;
        pass_hi_ = c_at_lo - MARGIN;
        fail_below_ = hi >= 180.0 ? -2.0 : c_at_hi - MARGIN;
        fail_above_ = lo <= 0.0 ? 2.0 : c_at_lo + MARGIN;
        if (lo <= 0.0) pass_hi_ = std::min(pass_hi_, 1.0 - MARGIN);
        if (hi >= 180.0) pass_lo_ = std::max(pass_lo_, -1.0 + MARGIN);
    }
    bool passes(float c) const { return c > pass_lo_ && c < pass_hi_; }
    bool fails(float c) const { return c < fail_below_ || c > fail_above_; }

private:
    double pass_lo_ = 2.0, pass_hi_ = -2.0;      // empty: nothing passes for sure
    double fail_below_ = -3.0, fail_above_ = 3.0;  // nothing fails for sure
};

// True when the list holds with each triple its negative, the one in the
// mirrored place (as the box order gives them).
bool mirror_ordered(const std::vector<triple>& list) {
    const size_t n = list.size();
    for (size_t i = 0; i < n; ++i) {
        const triple& a = list[i];
        const triple& b = list[n - 1 - i];
        if (a.h[0] != -b.h[0] || a.h[1] != -b.h[1] || a.h[2] != -b.h[2]) return false;
    }
    return true;
}

// What the scoring needs of one used reflection, the same for every trial:
// its observed direction, 2theta and d, and the windows of the two tests.
struct observed_reflection {
    float u[3];
    float s;
    float d;
    // Squared sine of theta of the calculated 2theta: below `fail_below` or
    // above `fail_above` the 2theta test fails, within [pass_from, pass_to]
    // it passes; between them it is decided as the test itself decides.
    double fail_below, pass_from, pass_to, fail_above;
};

observed_reflection observe(int n) {
    observed_reflection r{};
    ICALCH(setting_of(n), r.u);
    r.s = setting_of(n)(1);
    r.d = WAVECOM.WAVEL1 / (2.0f * std::sin(r.s / 2.0f / K));
    // 2theta passes within SCORE_TTH_WINDOW of s; the squared sine rises
    // with 2theta from 0 to 180 degrees.  Margins far wider than the
    // rounding of the test's own arithmetic leave the edges to the test.
    const double lo = std::max(static_cast<double>(r.s) - SCORE_TTH_WINDOW, 0.0);
    const double hi = std::min(static_cast<double>(r.s) + SCORE_TTH_WINDOW, 180.0);
    const auto sin2 = [](double tth) {
        const double x = std::sin(tth / 2.0 / static_cast<double>(K));
        return x * x;
    };
    constexpr double MARGIN = 1.0e-4, FLOOR = 1.0e-9;
    if (!(lo <= hi)) {
        r.fail_below = 2.0;  // no 2theta passes (nor a NaN)
        r.pass_from = 3.0;
        r.pass_to = -1.0;
        r.fail_above = 2.0;
        return r;
    }
    r.fail_below = lo > 0.0 ? sin2(lo) * (1.0 - MARGIN) - FLOOR : -1.0;
    r.pass_from = lo > 0.0 ? sin2(lo) * (1.0 + MARGIN) + FLOOR : 0.0;
    r.pass_to = hi < 180.0 ? sin2(hi) * (1.0 - MARGIN) - FLOOR : 1.0 - MARGIN;
    r.fail_above = hi < 180.0 ? sin2(hi) * (1.0 + MARGIN) + FLOOR : 1.0 + MARGIN;
    return r;
}

// The numbers 1 to OBS.size() of the used reflections, the one that a
// wrong trial is least likely to index first: the fewer triples lie near a
// direction within the 2theta window, the fewer trials index it by chance,
// and their number goes with the volume of the window's shell in
// reciprocal space, d*^2 times its thickness, that is with
// sin^2(theta) cos(theta).  A 2theta that no trial can match comes first of
// all.  The order decides only how soon a trial that will not do is given
// up, never whether it is.
std::vector<int> selective_order(const std::vector<observed_reflection>& obs) {
    std::vector<std::pair<double, int>> keyed;
    for (size_t n = 0; n < obs.size(); ++n) {
        const double theta = static_cast<double>(obs[n].s) / 2.0 / static_cast<double>(K);
        const double sine = std::sin(theta);
        const bool possible = obs[n].s > 0.0f && obs[n].s < 180.0f;
        keyed.emplace_back(possible ? sine * sine * std::cos(theta) : -1.0, static_cast<int>(n) + 1);
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<int> order;
    for (const auto& k : keyed) order.push_back(k.second);
    return order;
}

// Counts the used reflections that a trial matrix indexes, as TESTREF
// does, test for test; it stops as soon as the count can no longer exceed
// `to_beat` and then returns a count that does not exceed it.  The
// reflections go in the order given, except `last1` and `last2` (which
// built the trial and so mostly match), tested last, so that a trial that
// will not do is given up early.
class trial_scorer {
public:
    trial_scorer(const std::vector<observed_reflection>& obs, const std::vector<int>& order, Mat3Cref GI,
                 RealsCref<2> TOL)
        : obs_(obs), order_(order), gi_(GI), tol2_(TOL(2)) {
        // The deviation test passes only where the cosine is at least that
        // of the tolerance; well below it, it fails whatever the rounding.
        cos_fail_ = -2.0;
        if (tol2_ >= 0.0f && tol2_ < 180.0f) cos_fail_ = std::cos(tol2_ / static_cast<double>(K)) - 1.0e-5;
    }

    int32_t count(const float* ubinv, const float* ub, int last1, int last2, int32_t to_beat) const {
        const int total = static_cast<int>(obs_.size());
        int32_t nmatch = 0;
        int left = total;
        const auto take = [&](int n) {
            --left;
            if (matches(obs_[static_cast<size_t>(n - 1)], ubinv, ub)) ++nmatch;
            return nmatch + left > to_beat;
        };
        for (const int n : order_)
            if (n != last1 && n != last2 && !take(n)) return nmatch;
        if (last1 >= 1 && last1 <= total && !take(last1)) return nmatch;
        if (last2 >= 1 && last2 <= total && last2 != last1) take(last2);
        return nmatch;
    }

private:
    static float nearest(float x) { return std::trunc(x >= 0.0f ? x + 0.5f : x - 0.5f); }

    bool matches(const observed_reflection& r, const float* m, const float* ub) const {
        float x[3] = {0.0f, 0.0f, 0.0f};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) x[i] += m[i + 3 * j] * r.u[j];
        float hh[3];
        for (int i = 0; i < 3; ++i) hh[i] = nearest(x[i] / r.d);

        float t[3] = {0.0f, 0.0f, 0.0f};
        for (int i = 1; i <= 3; ++i)
            for (int j = 1; j <= 3; ++j) t[i - 1] += gi_(i, j) * hh[j - 1];
        float q = 0.0f;
        for (int i = 0; i < 3; ++i) q += hh[i] * t[i];
        const float arg = WAVECOM.WAVEL1 * WAVECOM.WAVEL1 * q * 0.25f;
        if (arg < r.fail_below || arg > r.fail_above) return false;
        if (!(arg >= r.pass_from && arg <= r.pass_to)) {
            const float tth = 2.0f * K * std::asin(std::sqrt(arg));
            if (!(std::fabs(tth - r.s) <= SCORE_TTH_WINDOW)) return false;
        }

        float v[3] = {0.0f, 0.0f, 0.0f};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) v[i] += ub[i + 3 * j] * hh[j];
        const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        float c = dot3(r.u, v) / len;
        if (c < cos_fail_) return false;
        if (c > 1.0f) c = 1.0f;
        return K * std::acos(c) <= tol2_;
    }

    const std::vector<observed_reflection>& obs_;
    const std::vector<int>& order_;
    Mat3Cref gi_;
    float tol2_;
    double cos_fail_;
};

// A vector of a trial's basis within one line of the cache.
struct alignas(32) lined_vector {
    basis_vector b;
};

// The vectors B H2 of a number of trials, by component: v[0..2] the
// vector, v[3..5] its unit vector, each trial at the same place in all
// six.  Past the last trial the places up to the next multiple of eight
// repeat it.
struct trial_lanes {
    std::vector<float> c[6];
    void assign(const std::vector<lined_vector>& by_place, const uint32_t* places, size_t n) {
        const size_t padded = (n + 7) / 8 * 8;
        for (std::vector<float>& x : c) x.resize(padded);
        for (size_t k = 0; k < n; ++k) {
            const basis_vector& b = by_place[places[k]].b;
            for (int i = 0; i < 3; ++i) {
                c[i][k] = b.v[i];
                c[i + 3][k] = b.unit[i];
            }
        }
        for (size_t k = n; k < padded; ++k)
            for (std::vector<float>& x : c) x[k] = x[n - 1];
    }
};

// Most trials index hardly any reflection besides the two they were made
// from.  Such a trial is given up without its matrix: with TC and TPHI
// orthonormal bases, the trial matrix is TPHI TC' B and its inverse
// B^-1 TC TPHI', so with no inversion each reflection's indices and
// deviation follow closely enough to tell a certain miss of the deviation
// test.  Whatever is not certain is left to the exact count.  Four or
// eight trials are worked out at once, in vectors of 4-byte reals.
class trial_rejector {
public:
    trial_rejector(const std::vector<observed_reflection>& obs, const std::vector<int>& order, RealsCref<2> TOL)
        : obs_(obs), order_(order) {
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
        // The exact test passes exactly the cosines from the smallest float
        // whose deviation is within the tolerance up to 1.
        const float tol2 = TOL(2);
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
        usable_ = usable_ && std::isfinite(binv_[2]) && std::isfinite(binv_[1]) &&
                  std::isfinite(binv_[4]);
        // The exact cosine is rounded to a float and its direction vectors
        // to 4-byte reals; 2e-6 is many times all of that.  Below this
        // cosine a deviation certainly fails; the test is made on the
        // squared sine, which four-byte reals give to a few parts in ten
        // thousand at the least angle it can be (0.11 degrees), so 1 % more
        // is certain.
        const double cos_miss = cos_pass - 2.0e-6;
        usable_ = usable_ && cos_miss > 0.1;
        sin_miss_sq_ = static_cast<float>((1.0 - cos_miss * cos_miss) * 1.01);

        // For the reflections that make a trial: the lengths of the rows of
        // B^-1, and the angle from B H beyond which a direction within
        // half the angle tolerance of B H certainly fails the deviation
        // test (the extra 2e-6 on the cosine for the rounding of the trial
        // matrix, 1e-3 degrees on the tolerance for that of the angles).
        if (usable_) {
            const double i11 = 1.0 / b11, i12 = -b12 / (b11 * b22), i13 = (b12 * b23 - b13 * b22) / (b11 * b22 * b33);
            const double i22 = 1.0 / b22, i23 = -b23 / (b22 * b33), i33 = 1.0 / b33;
            own_rows_[0] = std::sqrt(i11 * i11 + i12 * i12 + i13 * i13);
            own_rows_[1] = std::sqrt(i22 * i22 + i23 * i23);
            own_rows_[2] = std::fabs(i33);
            own_reach_ = (std::fabs(static_cast<double>(tol2)) + 1.0e-3) / 2.0 / K + 1.0e-6;
            const double limit = std::acos(std::min(1.0, cos_miss - 2.0e-6)) + own_reach_;
            own_usable_ = limit > 0.0 && limit < 1.0 && std::isfinite(own_rows_[0]) && std::isfinite(own_rows_[1]) &&
                          std::isfinite(own_rows_[2]);
            own_cos_limit_ = std::cos(limit);
        }
    }

    // True when no trial that takes the triple H for the reflection R that
    // makes it (the first or the second of its pair) indexes R itself.
    // Such a trial takes R's direction to one in the plane of its two
    // triples, as far from B H as half the misfit of their angle, which the
    // angle test keeps below half the tolerance: the indices the count
    // rounds that to are those of the box around R's vector there, and
    // when each of them lies far enough from B H, R certainly fails the
    // deviation test.  Negated H gives the same answer (negation is exact).
    bool misses_own(const observed_reflection& r, const float h[3]) const {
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

    // The pair of reflections N1 and N2 with the basis TPHI of their
    // directions: the other reflections' directions in that frame, over d,
    // in the order that gives a trial up soonest.
    void set_pair(const float* tphi, int n1, int n2) {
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

    // The number of the pair's other reflections that each trial of the
    // basis vector A with B[0] to B[N - 1] certainly does not index, in
    // MISSES[0] to MISSES[N - 1]; with MIRROR, also those of the trials of
    // the negated triples, whose bases are the trials' with their first
    // two columns negated (negation is exact, so those bases to the last
    // bit).  The trials' bases are those trial_basis makes; four or eight
    // trials are worked out at once, and the count of a group stops as
    // soon as each of its trials has misses enough to be no better than
    // TO_BEAT (its count is then that many at least, not all).  REST is
    // room for the work.
    void count_misses(const basis_vector& a, const trial_lanes& b, size_t n, int* misses, int* mirror,
                      int32_t to_beat, std::vector<uint32_t>& rest) const {
        std::fill(misses, misses + n, 0);
        if (mirror) std::fill(mirror, mirror + n, 0);
        if (!usable_) return;
#if defined(__x86_64__)
        if (wide_) {
            count_trials_eight(a, b, n, misses, mirror, to_beat, rest);
            return;
        }
#endif
        count_trials<reals4, flags4>(a, b, n, misses, mirror, to_beat, rest);
    }

    // True when one certain miss makes a trial no better than `to_beat`,
    // and misses_own can tell one.
    bool one_miss_enough(int32_t to_beat) const {
        return own_usable_ && static_cast<int64_t>(obs_.size()) - to_beat <= 1;
    }

    // True when a trial with that many certain misses indexes no more than
    // `to_beat` reflections.
    bool no_better(int misses, int32_t to_beat) const { return usable_ && misses >= total_ - to_beat; }

private:
    using reals4 = float __attribute__((vector_size(16)));
    using flags4 = int32_t __attribute__((vector_size(16)));  // 0 or -1 in each lane
    using reals8 = float __attribute__((vector_size(32)));
    using flags8 = int32_t __attribute__((vector_size(32)));

#if defined(__x86_64__)
    __attribute__((target("avx2"))) void count_trials_eight(const basis_vector& a, const trial_lanes& b, size_t n,
                                                            int* misses, int* mirror, int32_t to_beat,
                                                            std::vector<uint32_t>& rest) const {
        count_trials<reals8, flags8>(a, b, n, misses, mirror, to_beat, rest);
    }
#endif

    // The square root of each lane, rounded as std::sqrt rounds it.
    template <class R>
    [[gnu::always_inline]] static inline void square_roots(const R& x, R& r) {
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
    [[gnu::always_inline]] static inline bool every_lane(const F& f) {
        uint64_t words[sizeof(F) / 8];
        std::memcpy(words, &f, sizeof(F));
        uint64_t all = ~uint64_t{0};
        for (const uint64_t w : words) all &= w;
        return all == ~uint64_t{0};
    }

    // V over its length, lane by lane as unit_length takes it.
    template <class R>
    [[gnu::always_inline]] static inline void unit_lengths(R (&v)[3]) {
        const R squares = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
        R len;
        square_roots(squares, len);
        const R divisor = len < 1.0e-6f ? R{} + 1.0e-6f : len;
        for (int i = 0; i < 3; ++i) v[i] /= divisor;
    }

    template <class R, class F>
    [[gnu::always_inline]] inline void count_trials(const basis_vector& a, const trial_lanes& b, size_t n, int* misses,
                                                    int* mirror, int32_t to_beat, std::vector<uint32_t>& rest) const {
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
        rest.clear();
        for (size_t k0 = 0; k0 < n; k0 += width) {
            // The lanes past the last trial repeat it.
            R bv[3], bu[3];
            for (int i = 0; i < 3; ++i) {
                std::memcpy(&bv[i], b.c[i].data() + k0, sizeof(R));
                std::memcpy(&bu[i], b.c[i + 3].data() + k0, sizeof(R));
            }
            F own{}, mirrored{};
            count_group<R, F>(a, bv, bu, 0, first, needed, mirror != nullptr, own, mirrored);
            for (size_t l = 0; l < width && k0 + l < n; ++l) {
                misses[k0 + l] = -own[l];
                if (mirror) mirror[k0 + l] = -mirrored[l];
                if (-own[l] < needed || (mirror && -mirrored[l] < needed)) rest.push_back(static_cast<uint32_t>(k0 + l));
            }
        }
        if (first >= w_.size()) return;
        for (size_t r0 = 0; r0 < rest.size(); r0 += width) {
            // The lanes past the last trial repeat it.
            float lanes[6][width];
            alignas(sizeof(R)) int32_t own_lanes[width], mirror_lanes[width];
            for (size_t l = 0; l < width; ++l) {
                const uint32_t k = rest[std::min(r0 + l, rest.size() - 1)];
                for (int i = 0; i < 6; ++i) lanes[i][l] = b.c[i][k];
                own_lanes[l] = -misses[k];
                mirror_lanes[l] = mirror ? -mirror[k] : 0;
            }
            R bv[3], bu[3];
            for (int i = 0; i < 3; ++i) {
                std::memcpy(&bv[i], lanes[i], sizeof(R));
                std::memcpy(&bu[i], lanes[i + 3], sizeof(R));
            }
            F own, mirrored;
            std::memcpy(&own, own_lanes, sizeof(F));
            std::memcpy(&mirrored, mirror_lanes, sizeof(F));
            count_group<R, F>(a, bv, bu, 1, w_.size(), needed, mirror != nullptr, own, mirrored);
            for (size_t l = 0; l < width && r0 + l < rest.size(); ++l) {
                const uint32_t k = rest[r0 + l];
                misses[k] = -own[l];
                if (mirror) mirror[k] = -mirrored[l];
            }
        }
    }

    // The certain misses of a group of trials, whose vectors B H2 are BV
    // and BU, with the reflections FROM to TO - 1, added to OWN and (with
    // MIRROR) MIRRORED; a half stops once each of its lanes has NEEDED.
    template <class R, class F>
    [[gnu::always_inline]] inline void count_group(const basis_vector& a, const R (&bv)[3], const R (&bu)[3],
                                                   size_t from, size_t to, int32_t needed, bool mirror, F& own,
                                                   F& mirrored) const {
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
            // A half whose lanes all have misses enough is left alone.
            if (!own_done) own_done = every_lane(-own >= needed);
            if (!mirror_done) mirror_done = every_lane(-mirrored >= needed);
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
                certain_misses(y, own);
            }
            if (!mirror_done) {
                const R ym[3] = {yc[0] - ya[0], yc[1] - ya[1], yc[2] - ya[2]};
                certain_misses(ym, mirrored);
            }
        }
    }

    // Takes 1 from ACC in the lanes where the trial whose frame takes a
    // reflection's direction to Y (B times its indices, if it had whole
    // ones) certainly fails it.
    template <class R, class F>
    [[gnu::always_inline]] inline void certain_misses(const R (&y)[3], F& acc) const {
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
        const F miss = (yz <= 0.0f) | (cc > sin_miss_sq_ * (yy * zz));
        acc += whole & (yy > 0.0f) & (zz > 0.0f) & miss;
    }

    static constexpr float ROUNDER = 12582912.0f;  // 1.5 * 2^23: adding it rounds to whole numbers
    static constexpr float LARGEST = 1.0e6f;
    static constexpr float HALF = 0.499f;

    const std::vector<observed_reflection>& obs_;
    const std::vector<int>& order_;
    bool usable_ = false;
    bool wide_ = wide_vectors();
    // B^-1 and B, upper triangular, by rows: (1,1) (1,2) (1,3) (2,2) (2,3) (3,3).
    float binv_[6] = {};
    float b_[6] = {};
    float sin_miss_sq_ = 2.0f;  // above it a deviation certainly fails
    // The test of a trial's own reflections (misses_own): the lengths of
    // the rows of B^-1, the greatest angle from B H of the direction a
    // trial takes the reflection to (radians), and the cosine with B H
    // below which any direction that near certainly fails.
    bool own_usable_ = false;
    double own_rows_[3] = {};
    double own_reach_ = 0.0;
    double own_cos_limit_ = 1.0;
    // The other reflections' directions in the pair's frame, over d.
    std::vector<std::array<float, 3>> w_;
    int total_ = 0;
};

// What the angle test and the search need of a triple of the second list,
// within one line of the cache.
struct alignas(32) second_triple {
    float gh[3];
    float q;
    float h[3];
    uint32_t j;  // its position in the list
};

// What an H1 leaves to try: its trials that may beat the best (the second
// list's triple at position and place, see trial_of) and those of its
// mirror (positions), with the misses counted for each.
struct left_to_try {
    std::vector<uint64_t> own;
    std::vector<int> own_misses;
    std::vector<uint32_t> mirror;
    std::vector<int> mirror_misses;
    void clear() {
        own.clear();
        own_misses.clear();
        mirror.clear();
        mirror_misses.clear();
    }
};

// Room for one thread's work on the H1.
struct looking_room {
    std::vector<uint32_t> candidates, next_candidates, angled, rest;
    trial_lanes lanes;
    std::vector<int> own_misses, mirror_misses;
};

// The H1 are taken RUN at a time by a thread, at most AHEAD ahead of the
// one whose trials are being tried.
constexpr size_t RUN = 16;
constexpr size_t AHEAD = 1024;
// What a pair needs of each triple of its lists is worked out SHARE
// triples at a time by a thread.
constexpr size_t SHARE = 2048;

// A trial of the second list's triple at position J of the list and at
// PLACE in its bands; in the order of the positions.
uint64_t trial_of(uint32_t j, uint32_t place) { return static_cast<uint64_t>(j) << 32 | place; }
uint32_t position_in(uint64_t trial) { return static_cast<uint32_t>(trial >> 32); }
uint32_t place_in(uint64_t trial) { return static_cast<uint32_t>(trial); }

// TRIALS in order; most are a few dozen, sorted by insertion.
void sort_trials(std::vector<uint64_t>& trials) {
    if (trials.size() > 64) {
        std::sort(trials.begin(), trials.end());
        return;
    }
    for (size_t a = 1; a < trials.size(); ++a) {
        const uint64_t t = trials[a];
        size_t b = a;
        for (; b > 0 && trials[b - 1] > t; --b) trials[b] = trials[b - 1];
        trials[b] = t;
    }
}

// The matrix of a trial, as MAKEUB makes it from TC, the basis of B times
// the two index triples, and TPHI, the basis of the two observed directions.
void trial_matrix(const float* tphi, const float* tc, float* ub, int32_t& ierr) {
    float tcinv[9];
    float det = 0.0f;
    MINV(tc, tcinv, 3, 3, det, ierr);
    float u[9];
    LWMATMUL(tphi, tcinv, u);
    LWMATMUL(u, UBCOM.B, ub);
}

std::string real_field(float v, int w, int d) {
    return std::isfinite(v) ? fmt_f(v, w, d) : std::string(static_cast<size_t>(w), '*');
}

std::string index_field(float v, int w) {
    if (!std::isfinite(v) || std::fabs(v) > 1.0e9f) return std::string(static_cast<size_t>(w), '*');
    return fmt_i(static_cast<long long>(v), w);
}

// The report of the best trial; false when its matrix cannot be rebuilt.
bool report(Mat3Cref GI, int32_t NIPOINT, int best, const float h1[3], const float h2[3], int n1, int n2) {
    WRITE_OUT_CR(1);
    WRITE_OUT(Line(" The best solution matches").i(best, 3).a(" of").i(NIPOINT, 3).a(" reflections, as follows:").str());
    WRITE_OUT_CR(1);
    WRITE_OUT(Line().x(59).a("angular").x(6).a("calc").str());
    WRITE_OUT(std::string("    h    k    l    2theta") + "     omega      chi      phi     deviation" + "    2theta");
    WRITE_OUT_CR(1);

    int32_t ierr = 0;
    MAKEUB(h1, h2, n1, n2, ierr);
    if (ierr != 0) return false;
    float inv[9];
    float det = 0.0f;
    MINV(UBCOM.UB.data(), inv, 3, 3, det, ierr);

    for (int n = 1; n <= NIPOINT; ++n) {
        float u[3], hh[3], s;
        observed_indices(n, inv, u, hh, s);
        float v[3];
        MULTMV(UBCOM.UB, hh, v);
        UNITL(u);
        UNITL(v);
        const float c = std::clamp(dot3(u, v), -1.0f, 1.0f);
        const float deviation = K * std::acos(c);
        Line row;
        for (float x : hh) row.a(index_field(x, 5));
        const RealsRef<4> a = setting_of(n);
        for (int i = 1; i <= 4; ++i) row.a(real_field(a(i), 10, 3));
        row.a(real_field(deviation, 10, 3)).x(2).a(real_field(triple_tth(GI, hh), 10, 2));
        WRITE_OUT(row.str());
    }
    return true;
}

}  // namespace

void ICALCH(RealsCref<4> ANGL, RealsRef<3> U) {
    // The same rotation senses as the angle routines, so that the matrix
    // found here indexes the list through them.
    const Arr1<float, 4>& P = ANGCOM.PARITY;
    const float w = ANGL(2) / K, c = ANGL(3) / K, p = ANGL(4) / K;
    const float cw = std::cos(w), cc = std::cos(c), cp = std::cos(p);
    const float sw = P(2) * std::sin(w), sc = P(3) * std::sin(c), sp = P(4) * std::sin(p);
    U(1) = cw * cc * cp - sw * sp;
    U(2) = cw * cc * sp + sw * cp;
    U(3) = cw * sc;
}

void MAKEBASIS(RealsCref<3> V1, RealsCref<3> V2, Mat3Ref T) {
    float l1 = 0.0f, l2 = 0.0f;
    RLENGTH(V1, l1);
    RLENGTH(V2, l2);
    float t1[3], t2[3], t3[3];
    for (int i = 1; i <= 3; ++i) t1[i - 1] = V1(i) / l1 + V2(i) / l2;
    UNITL(t1);
    VCROSS(V1, V2, t3);
    UNITL(t3);
    VCROSS(t3, t1, t2);
    for (int i = 1; i <= 3; ++i) {
        T(i, 1) = t1[i - 1];
        T(i, 2) = t2[i - 1];
        T(i, 3) = t3[i - 1];
    }
}

void MAKEUB(RealsCref<3> H1, RealsCref<3> H2, int32_t N1, int32_t N2, int32_t& IERR) {
    IERR = 0;
    if (N1 < 1 || N1 > NLST || N2 < 1 || N2 > NLST) {
        WRITE_OUT(Line(" INDEXING HAS FAILED, n1 and n2 are").i(N1, 3).i(N2, 3).str());
        return;
    }
    const int32_t p1 = IPOINTCOM.IPOINT(N1), p2 = IPOINTCOM.IPOINT(N2);
    if (p1 < 1 || p1 > NLST || p2 < 1 || p2 > NLST) {
        WRITE_OUT(Line(" INDEXING HAS FAILED, ipoint(n1) and ipoint(n2) are").i(p1, 3).i(p2, 3).str());
        return;
    }

    float c1[3], c2[3];
    MULTMV(UBCOM.B, H1, c1);
    MULTMV(UBCOM.B, H2, c2);

    float u1[3], u2[3];
    ICALCH(LISTCOM.ANGLST.col(p1), u1);
    ICALCH(LISTCOM.ANGLST.col(p2), u2);
    float tphi[9];
    MAKEBASIS(u1, u2, tphi);

    float tc[9];
    MAKEBASIS(c1, c2, tc);
    float ub[9];
    trial_matrix(tphi, tc, ub, IERR);
    for (int k = 0; k < 9; ++k) UBCOM.UB.data()[k] = ub[k];
}

void TESTREF(RealsCref<2> TOL, Mat3Cref UBINV, Mat3Cref GI, int32_t NIPOINT, int32_t& NMATCH) {
    NMATCH = 0;
    for (int n = 1; n <= NIPOINT; ++n) {
        float u[3], hh[3], s;
        observed_indices(n, UBINV, u, hh, s);
        if (!(std::fabs(triple_tth(GI, hh) - s) <= SCORE_TTH_WINDOW)) continue;
        float v[3];
        MULTMV(UBCOM.UB, hh, v);
        float len = 0.0f;
        RLENGTH(v, len);
        float c = dot3(u, v) / len;
        if (c > 1.0f) c = 1.0f;
        const float deviation = K * std::acos(c);
        if (deviation <= TOL(2)) ++NMATCH;
    }
}

void REFPICK(int32_t NIPOINT, int32_t& N1, int32_t& N2, float& ANGLE) {
    for (int n1 = 1; n1 <= NIPOINT - 1; ++n1)
        for (int n2 = n1 + 1; n2 <= NIPOINT; ++n2) {
            const float a = observed_angle(n1, n2);
            if (a > PAIR_MIN_ANGLE) {
                N1 = n1;
                N2 = n2;
                ANGLE = a;
                return;
            }
        }
    N1 = N2 = 0;
}

void GENUB(Mat3Cref GI, int32_t NIPOINT, RealsCref<2> TOL, int32_t& IERR) {
    IERR = 1;
    MAKEB(UBCOM.CELL, GI, UBCOM.B);

    int32_t first = 0, second = 0;
    float angle = 0.0f;
    REFPICK(NIPOINT, first, second, angle);
    if (first == 0) {
        WRITE_OUT(std::string(" ") + " Error in Picking Two Reflections - Job aborted.");
        return;
    }
    // Without a usable wavelength no box of indices can be formed.
    if (!(WAVECOM.WAVEL1 > 0.0f) || !std::isfinite(WAVECOM.WAVEL1)) return;

    const float tol1 = TOL(1), tol2 = TOL(2);
    // What does not change from one trial to the next is taken once: the
    // observed reflections, for each pair the basis of its two directions,
    // for each triple B times it.
    std::vector<observed_reflection> observed;
    for (int n = 1; n <= NIPOINT; ++n) observed.push_back(observe(n));
    const std::vector<int> order = selective_order(observed);
    const trial_scorer scorer(observed, order, GI, TOL);
    trial_rejector rejector(observed, order, TOL);
    int best = 0;
    float hsave1[3] = {}, hsave2[3] = {};
    int best_n1 = 0, best_n2 = 0;
    const reciprocal_frame frame(GI);
    // B times a triple, as a vector of a trial's basis.
    const auto b_times = [](const float h[3]) {
        float v[3];
        MULTMV(UBCOM.B, h, v);
        return basis_vector_of(v);
    };
    // Room for each pair's lists, kept from one pair to the next.
    std::vector<triple> list1;
    int list1_of = 0, list1_lim[3] = {};
    bool list1_own = false;
    std::vector<std::array<double, 3>> dirs2;
    direction_bands bands2(dirs2);
    std::vector<uint32_t> at_place, place_of, first_half;
    std::vector<second_triple> seconds;
    std::vector<lined_vector> second_vectors;
    std::vector<uint64_t> tried, kept;
    std::vector<int> first_half_misses;
    std::vector<size_t> first_half_from;
    // The H1 look for their H2 on a few threads, ahead of the trials
    // taken in order; the best so far as they know it.
    work_ahead workers(calculation_threads());
    std::vector<looking_room> rooms(workers.threads());
    std::vector<left_to_try> left_over(AHEAD);
    std::atomic<int32_t> best_so_far{0};
    std::vector<triple> list2;
    std::vector<uint8_t> missing;
    // The triples of the box whose 2theta fits TTH, in box order, their
    // rows of h shared among the threads.
    std::vector<std::vector<triple>> row_parts;
    const auto triples_of = [&](const int lim[3], float tth, std::vector<triple>& out) {
        const size_t rows = 2 * static_cast<size_t>(lim[0]) + 1;
        const size_t parts = std::min(rows, size_t{4} * workers.threads());
        row_parts.resize(parts);
        workers.for_each(parts, 1, [&](unsigned, size_t first_k, size_t last_k) {
            for (size_t k = first_k; k < last_k; ++k) {
                const int from = lim[0] - static_cast<int>(rows * k / parts);
                const int to = lim[0] - static_cast<int>(rows * (k + 1) / parts) + 1;
                matching_triples(GI, lim, tth, tol1, from, to, row_parts[k]);
            }
        });
        size_t total = 0;
        for (size_t k = 0; k < parts; ++k) total += row_parts[k].size();
        out.clear();
        out.reserve(total);
        for (size_t k = 0; k < parts; ++k) out.insert(out.end(), row_parts[k].begin(), row_parts[k].end());
    };

    for (int n1 = first; n1 <= NIPOINT - 1 && best < NIPOINT; ++n1)
        for (int n2 = n1 + 1; n2 <= NIPOINT && best < NIPOINT; ++n2) {
            const float aobs = observed_angle(n1, n2);
            if (!(aobs > PAIR_MIN_ANGLE)) continue;

            const float t1 = std::fabs(setting_of(n1)(1)), t2 = std::fabs(setting_of(n2)(1));
            const float tmax = std::max(t1, t2);
            if (tmax == 0.0f) {
                WRITE_OUT_CR(1);
                WRITE_OUT(" Maximum 2Theta is ZERO.  Job aborted.");
                return;
            }
            const float thlim = tmax / 2.0f + 1.0f;
            int lim[3];
            for (int i = 1; i <= 3; ++i) {
                const float x = 2.0f * std::sin(thlim / K) / (WAVECOM.WAVEL1 * std::sqrt(GI(i, i))) + 1.0f;
                if (!(x >= 0.0f && x < 1.0e6f)) return;  // no cell to search
                lim[i - 1] = static_cast<int>(x);
            }

            // Once a trial must index every reflection to beat the best, a
            // triple with which no trial indexes the reflection it stands
            // for makes no trial worth trying: it is left out of its list
            // (and its negative with it, so that the lists keep their
            // mirrored order).
            const bool own_tests = rejector.one_miss_enough(best);
            const auto drop_missing_own = [&](std::vector<triple>& list, int n) {
                const observed_reflection& r = observed[static_cast<size_t>(n - 1)];
                missing.resize(list.size());
                workers.for_each(list.size(), SHARE, [&](unsigned, size_t first_k, size_t last_k) {
                    for (size_t k = first_k; k < last_k; ++k) missing[k] = rejector.misses_own(r, list[k].h);
                });
                size_t kept_count = 0;
                for (size_t k = 0; k < list.size(); ++k)
                    if (!missing[k]) list[kept_count++] = list[k];
                list.resize(kept_count);
            };
            // The first list stays as it is while its reflection and box do.
            if (list1_of != n1 || !std::equal(lim, lim + 3, list1_lim) || list1_own != own_tests) {
                triples_of(lim, t1, list1);
                if (own_tests) drop_missing_own(list1, n1);
                list1_of = n1;
                std::copy(lim, lim + 3, list1_lim);
                list1_own = own_tests;
            }
            if (list1.empty()) continue;
            triples_of(lim, t2, list2);
            if (own_tests) drop_missing_own(list2, n2);
            float tphi[9];
            MAKEBASIS(observed[static_cast<size_t>(n1 - 1)].u, observed[static_cast<size_t>(n2 - 1)].u, tphi);
            rejector.set_pair(tphi, n1, n2);

            // Cosine window of the angle test, widened: only a cheap
            // pre-selection, the exact test follows.
            const double a_lo = std::clamp(static_cast<double>(aobs) - std::fabs(tol2), 0.0, 180.0);
            const double a_hi = std::clamp(static_cast<double>(aobs) + std::fabs(tol2), 0.0, 180.0);
            const double cos_hi = std::cos(a_lo / K) + 1.0e-4, cos_lo = std::cos(a_hi / K) - 1.0e-4;
            // Within this narrower window the exact test certainly passes,
            // and it certainly fails outside the wider one: the arc cosine
            // is taken only near the window's edges.  The margins are many
            // times the rounding of the test's single-precision cosine.
            const angle_window sure(aobs, tol2);
            // Where most candidates fail the angle test (a narrow window
            // beside the widening of the bands'), it goes first; where
            // most pass, the certain misses do.
            const double window = std::cos(a_lo / K) - std::cos(a_hi / K);
            const bool angles_first = !(window > 0.8 * (cos_hi - cos_lo));
            // The H2 near the cone of the observed angle around each H1 come
            // from bands of their directions, whose cosines with H1 lie in
            // the widened window.  They come in no order, as places in the
            // bands; what their tests need is held by place, so that the
            // candidates of a band are found together in memory.
            const size_t n2count = list2.size();
            bool banded = frame.usable();
            if (banded) {
                dirs2.resize(n2count);
                workers.for_each(n2count, SHARE, [&](unsigned, size_t first_j, size_t last_j) {
                    const double nan = std::nan("");
                    for (size_t j = first_j; j < last_j; ++j)
                        if (!frame.direction(list2[j].h, dirs2[j])) dirs2[j] = {nan, nan, nan};  // never found
                });
                bands2.assign(dirs2);
            }
            const direction_bands* const bands = banded ? &bands2 : nullptr;
            const double band_clo = std::max(-1.0, cos_lo), band_chi = std::min(1.0, cos_hi);
            if (bands) {
                at_place = bands->indices();
            } else {
                at_place.resize(n2count);
                for (size_t j = 0; j < n2count; ++j) at_place[j] = static_cast<uint32_t>(j);
            }
            place_of.assign(n2count, 0);
            seconds.resize(at_place.size());
            // B times each triple of the second list, by place: made once
            // for the pair, not once for each trial that takes the triple.
            second_vectors.resize(at_place.size());
            workers.for_each(at_place.size(), SHARE, [&](unsigned, size_t first_p, size_t last_p) {
                for (size_t p = first_p; p < last_p; ++p) {
                    const uint32_t j = at_place[p];
                    const triple& x2 = list2[j];
                    place_of[j] = static_cast<uint32_t>(p);
                    seconds[p] = {{x2.gh[0], x2.gh[1], x2.gh[2]}, x2.q, {x2.h[0], x2.h[1], x2.h[2]}, j};
                    second_vectors[p].b = b_times(x2.h);
                }
            });
            // Both lists hold -h with h, in reverse order, and the angle
            // test of -H1 with -H2 is that of H1 with H2 to the last bit
            // (negation is exact): the H2 that pass it with -H1 are those
            // that pass with H1, negated, found once for both.
            const size_t count1 = list1.size();
            const bool mirrored = bands && mirror_ordered(list1) && mirror_ordered(list2);
            const size_t half = mirrored ? count1 / 2 : 0;
            // The H1 that look for their H2 themselves: all, or the first
            // half and the middle of a mirrored list, whose second half
            // takes the mirrors of the trials of the first.
            const size_t looking = mirrored ? (count1 + 1) / 2 : count1;
            // The trials of the first half: for each H1 its H2 (positions in
            // the list), from first_half_from[i1] to the next H1's, and the
            // certain misses of the mirrored trial (-H1, -H2), counted with
            // the trial's own.
            first_half.clear();
            first_half_misses.clear();
            first_half_from.assign(half + 1, 0);

            // What an H1 leaves to try, worked out on any thread with the
            // best known then: a trial given up with a lower best would be
            // given up with the best when its turn comes (the best only
            // grows), and the rest are given up then.
            const auto look = [&](size_t i1, size_t nfound, looking_room& room, left_to_try& left) {
                left.clear();
                const triple& x1 = list1[i1];
                const int32_t to_beat = best_so_far.load(std::memory_order_relaxed);
                const bool first_of_mirrored = mirrored && i1 < count1 - 1 - i1;
                float v1[3];
                MULTMV(UBCOM.B, x1.h, v1);
                const basis_vector bh1 = basis_vector_of(v1);
                // The candidates found, or every one, by place, when there
                // are no bands.
                const uint32_t* found = room.candidates.data();
                if (!bands) {
                    found = at_place.data();
                    nfound = at_place.size();
                }
                // The angle test, and the parallel or opposed triples,
                // which span no plane and so give no basis: no trial.
                const auto angle_passes = [&](uint32_t p) {
                    const second_triple& x2 = seconds[p];
                    const float cosine = dot3(x1.h, x2.gh) / std::sqrt(x1.q * x2.q);
                    if (!sure.passes(cosine)) {
                        if (sure.fails(cosine)) return false;
                        const float acalc = K * std::acos(cosine);
                        if (!(std::fabs(acalc - aobs) < tol2)) return false;
                    }
                    return !(x1.h[1] * x2.h[2] - x1.h[2] * x2.h[1] == 0.0f &&
                             x1.h[2] * x2.h[0] - x1.h[0] * x2.h[2] == 0.0f &&
                             x1.h[0] * x2.h[1] - x1.h[1] * x2.h[0] == 0.0f);
                };
                // The certain misses of the trials and of their mirrors
                // (-H1, -H2), and the angle test: the cheaper first on all,
                // the other on what it leaves.  A trial given up by either
                // is given up by both together.
                const uint32_t* places = found;
                size_t nplaces = nfound;
                if (angles_first) {
                    room.angled.clear();
                    for (size_t c = 0; c < nfound; ++c)
                        if (angle_passes(found[c])) room.angled.push_back(found[c]);
                    places = room.angled.data();
                    nplaces = room.angled.size();
                }
                room.lanes.assign(second_vectors, places, nplaces);
                room.own_misses.resize(nplaces);
                room.mirror_misses.resize(nplaces);
                rejector.count_misses(bh1, room.lanes, nplaces, room.own_misses.data(),
                                      first_of_mirrored ? room.mirror_misses.data() : nullptr, to_beat, room.rest);
                for (size_t c = 0; c < nplaces; ++c) {
                    const bool own_open = !rejector.no_better(room.own_misses[c], to_beat);
                    const bool mirror_open = first_of_mirrored && !rejector.no_better(room.mirror_misses[c], to_beat);
                    if (!own_open && !mirror_open) continue;
                    const uint32_t p = places[c];
                    if (!angles_first && !angle_passes(p)) continue;
                    const uint32_t j = seconds[p].j;
                    if (own_open) {
                        left.own.push_back(trial_of(j, p));
                        left.own_misses.push_back(room.own_misses[c]);
                    }
                    if (mirror_open) {
                        left.mirror.push_back(j);
                        left.mirror_misses.push_back(room.mirror_misses[c]);
                    }
                }
            };
            // The H1 from FIRST to LAST - 1, on thread THREAD.  The
            // candidates of each are found one H1 ahead, and their loads
            // asked for, so that the loads arrive while the H1 before is
            // tried.
            const auto look_through = [&](unsigned thread, size_t first_h1, size_t last_h1) {
                looking_room& room = rooms[thread];
                const auto find = [&](size_t i, std::vector<uint32_t>& out) {
                    std::array<double, 3> dir1{};
                    if (!frame.direction(list1[i].h, dir1)) return size_t{0};  // the zero triple: no angle
                    const size_t count = bands->places_within_cosines(dir1.data(), band_clo, band_chi, out);
                    for (size_t c = 0; c < count; ++c) __builtin_prefetch(&second_vectors[out[c]]);
                    return count;
                };
                size_t next = bands ? find(first_h1, room.next_candidates) : 0;
                for (size_t i1 = first_h1; i1 < last_h1; ++i1) {
                    size_t now = 0;
                    if (bands) {
                        std::swap(room.candidates, room.next_candidates);
                        now = next;
                        if (i1 + 1 < last_h1) next = find(i1 + 1, room.next_candidates);
                    }
                    look(i1, now, room, left_over[i1 % AHEAD]);
                }
            };

            // The trials of H1 number I1 in box order, each scored; false
            // once one indexes every reflection.
            const auto score = [&](size_t i1, std::vector<uint64_t>& trials) {
                const triple& x1 = list1[i1];
                float v1[3];
                MULTMV(UBCOM.B, x1.h, v1);
                const basis_vector bh1 = basis_vector_of(v1);
                for (const uint64_t trial : trials) {
                    float tc[9];
                    trial_basis(bh1, second_vectors[place_in(trial)].b, tc);
                    int32_t ierr = 0;
                    float ub[9];
                    trial_matrix(tphi, tc, ub, ierr);
                    if (ierr != 0) continue;
                    float inv[9];
                    float det = 0.0f;
                    MINV(ub, inv, 3, 3, det, ierr);
                    const int32_t nmatch = scorer.count(inv, ub, n1, n2, best);
                    if (nmatch > best) {
                        const triple& x2 = list2[position_in(trial)];
                        best = nmatch;
                        best_so_far.store(best, std::memory_order_relaxed);
                        std::copy(x1.h, x1.h + 3, hsave1);
                        std::copy(x2.h, x2.h + 3, hsave2);
                        best_n1 = n1;
                        best_n2 = n2;
                        if (best == NIPOINT) return false;
                    }
                }
                return true;
            };
            // A mirrored trial that cannot beat the best now never will
            // (the best only grows): only the others wait for the second
            // half, so that what is held stays small once a good trial has
            // been found.
            const auto keep_mirrors = [&](size_t i1) {
                kept.clear();
                for (size_t c = first_half_from[i1]; c < first_half.size(); ++c)
                    if (!rejector.no_better(first_half_misses[c], best))
                        kept.push_back(static_cast<uint64_t>(first_half[c]) << 32 |
                                       static_cast<uint32_t>(first_half_misses[c]));
                // In box order, as the second half reads them backwards.
                sort_trials(kept);
                size_t keep = first_half_from[i1];
                first_half.resize(keep + kept.size());
                first_half_misses.resize(keep + kept.size());
                for (const uint64_t t : kept) {
                    first_half[keep] = static_cast<uint32_t>(t >> 32);
                    first_half_misses[keep] = static_cast<int>(static_cast<uint32_t>(t));
                    ++keep;
                }
                first_half_from[i1 + 1] = keep;
            };
            // The H1 that look for their H2, taken in order: the trials that
            // may still beat the best, in box order.
            const auto take = [&](size_t i1) {
                const left_to_try& left = left_over[i1 % AHEAD];
                const bool first_of_mirrored = mirrored && i1 < count1 - 1 - i1;
                tried.clear();
                for (size_t k = 0; k < left.own.size(); ++k)
                    if (!rejector.no_better(left.own_misses[k], best)) tried.push_back(left.own[k]);
                if (first_of_mirrored) {
                    // Left in the order the bands gave them: only those
                    // that stay are put in box order below.
                    first_half.insert(first_half.end(), left.mirror.begin(), left.mirror.end());
                    first_half_misses.insert(first_half_misses.end(), left.mirror_misses.begin(),
                                             left.mirror_misses.end());
                    first_half_from[i1 + 1] = first_half.size();
                }
                if (bands) sort_trials(tried);
                if (!score(i1, tried)) return false;
                if (first_of_mirrored) keep_mirrors(i1);
                return true;
            };
            best_so_far.store(best, std::memory_order_relaxed);
            workers.run(looking, RUN, AHEAD, look_through, take);
            if (best == NIPOINT) break;
            // The second half: the mirrors of the first half's trials that
            // may still beat the best, in box order.
            for (size_t i1 = looking; i1 < count1; ++i1) {
                const size_t m = count1 - 1 - i1;
                tried.clear();
                for (size_t c = first_half_from[m + 1]; c > first_half_from[m]; --c)
                    if (!rejector.no_better(first_half_misses[c - 1], best)) {
                        const uint32_t j = static_cast<uint32_t>(list2.size() - 1) - first_half[c - 1];
                        tried.push_back(trial_of(j, place_of[j]));
                    }
                if (!score(i1, tried)) break;
            }
        }

    if (best == 0) return;
    if (!report(GI, NIPOINT, best, hsave1, hsave2, best_n1, best_n2)) return;
    IERR = 0;
}

}  // namespace kelvor
