#include "orientation/Unitcell_index_scoring.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "orientation/UBCALCS.h"
#include "orientation/Unitcell_index.h"
#include "state/IPOINTCOM.h"
#include "state/kelvor.h"

namespace kelvor::indexing {

RealsRef<4> setting_of(int n) { return LISTCOM.ANGLST.col(IPOINTCOM.IPOINT(n)); }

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

double deviation_of(const float u[3], const float v[3]) {
    const double a[3] = {u[0], u[1], u[2]}, b[3] = {v[0], v[1], v[2]};
    const double c[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    const double sine = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
    const double cosine = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    return static_cast<double>(K) * std::atan2(sine, cosine);
}

void add_to_fit(trial_fit& fit, double deviation) {
    ++fit.matches;
    fit.squares += deviation * deviation;
    fit.largest = std::max(fit.largest, deviation);
}

bool fits_better(const trial_fit& fit, const trial_fit& kept) {
    if (fit.matches != kept.matches) return fit.matches > kept.matches;
    if (fit.matches <= 0 || !fit.own_indexed) return false;
    const double rms = std::sqrt(fit.squares / fit.matches), kept_rms = std::sqrt(kept.squares / kept.matches);
    return rms < kept_rms - FIT_RESOLUTION;
}

bool fit_settled(const trial_fit& kept, int32_t nipoint) {
    return kept.matches == nipoint && kept.largest <= CENTRING_RESOLUTION;
}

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

trial_scorer::trial_scorer(const std::vector<observed_reflection>& obs, const std::vector<int>& order, Mat3Cref GI,
                           RealsCref<2> TOL)
    : obs_(obs), order_(order), gi_(GI), tol2_(TOL(2)) {
    // The deviation test passes only where the cosine is at least that
    // of the tolerance; well below it, it fails whatever the rounding.
    cos_fail_ = -2.0;
    if (tol2_ >= 0.0f && tol2_ < 180.0f) cos_fail_ = std::cos(tol2_ / static_cast<double>(K)) - 1.0e-5;
}

int32_t trial_scorer::count(const float* ubinv, const float* ub, int last1, int last2, int32_t to_beat) const {
    const int total = static_cast<int>(obs_.size());
    int32_t nmatch = 0;
    int left = total;
    const auto take = [&](int n) {
        --left;
        float v[3];
        if (matches(obs_[static_cast<size_t>(n - 1)], ubinv, ub, v)) ++nmatch;
        return nmatch + left > to_beat;
    };
    for (const int n : order_)
        if (n != last1 && n != last2 && !take(n)) return nmatch;
    if (last1 >= 1 && last1 <= total && !take(last1)) return nmatch;
    if (last2 >= 1 && last2 <= total && last2 != last1) take(last2);
    return nmatch;
}

namespace {

float nearest(float x) { return std::trunc(x >= 0.0f ? x + 0.5f : x - 0.5f); }

}  // namespace

trial_fit trial_scorer::fit(const float* ubinv, const float* ub, int n1, int n2) const {
    trial_fit f;
    int own = 0;
    for (size_t k = 0; k < obs_.size(); ++k) {
        const observed_reflection& r = obs_[k];
        float v[3];
        if (!matches(r, ubinv, ub, v)) continue;
        add_to_fit(f, deviation_of(r.u, v));
        const int n = static_cast<int>(k) + 1;
        if (n == n1 || n == n2) ++own;
    }
    f.own_indexed = own == 2;
    return f;
}

bool trial_scorer::matches(const observed_reflection& r, const float* m, const float* ub, float v[3]) const {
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

    for (int i = 0; i < 3; ++i) v[i] = 0.0f;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) v[i] += ub[i + 3 * j] * hh[j];
    const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    float c = dot3(r.u, v) / len;
    if (c < cos_fail_) return false;
    if (c > 1.0f) c = 1.0f;
    return K * std::acos(c) <= tol2_;
}

void trial_matrix(const float* tphi, const float* tc, float* ub, int32_t& ierr) {
    float tcinv[9];
    float det = 0.0f;
    MINV(tc, tcinv, 3, 3, det, ierr);
    float u[9];
    LWMATMUL(tphi, tcinv, u);
    LWMATMUL(u, UBCOM.B, ub);
}

}  // namespace kelvor::indexing
