#include "orientation/Unitcell_index_scoring.h"

#include <algorithm>
#include <cmath>
#include <limits>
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
    r.omega = setting_of(n)(2);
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

double tth_misfit(Mat3Cref GI, const float h[3], float s) {
    double q = 0.0;
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) q += static_cast<double>(h[i - 1]) * GI(i, j) * h[j - 1];
    const double sine = std::min(1.0, static_cast<double>(WAVECOM.WAVEL1) * std::sqrt(std::max(q, 0.0)) / 2.0);
    return 2.0 * static_cast<double>(K) * std::asin(sine) - static_cast<double>(s);
}

void add_to_fit(trial_fit& fit, double deviation, double tth_off) {
    ++fit.matches;
    const double square = deviation * deviation + tth_off * tth_off;
    fit.squares += square;
    fit.worst_square = std::max(fit.worst_square, square);
}

trial_fit placed(int n1, int n2, const float h1[3], const float h2[3]) {
    trial_fit f;
    f.n1 = n1;
    f.n2 = n2;
    std::copy(h1, h1 + 3, f.h1);
    std::copy(h2, h2 + 3, f.h2);
    return f;
}

double rms_of(const trial_fit& fit) { return fit.matches > 0 ? std::sqrt(fit.squares / fit.matches) : 0.0; }

double raw_rms_of(const trial_fit& fit, int32_t nipoint) {
    if (outliers_allowed(nipoint) <= strays_allowed(nipoint) || fit.matches < 2) return rms_of(fit);
    return std::sqrt(std::max(fit.squares - fit.worst_square, 0.0) / (fit.matches - 1));
}

namespace {

// True when the triple A comes before B in the box, h, then k, then l
// each from the largest down.
bool before_in_box(const float a[3], const float b[3]) {
    for (int i = 0; i < 3; ++i)
        if (a[i] != b[i]) return a[i] > b[i];
    return false;
}

}  // namespace

bool fits_better(const trial_fit& fit, const trial_fit& kept) {
    if (fit.confirmed != kept.confirmed) return fit.confirmed;
    if (fit.matches != kept.matches) return fit.matches > kept.matches;
    if (fit.matches <= 0 || !fit.own_indexed) return false;
    if (!kept.own_indexed) return true;
    const double rms = std::floor(rms_of(fit) / FIT_RESOLUTION);
    const double kept_rms = std::floor(rms_of(kept) / FIT_RESOLUTION);
    if (rms != kept_rms) return rms < kept_rms;
    if (fit.n1 != kept.n1) return fit.n1 < kept.n1;
    if (fit.n2 != kept.n2) return fit.n2 < kept.n2;
    if (before_in_box(fit.h1, kept.h1) || before_in_box(kept.h1, fit.h1)) return before_in_box(fit.h1, kept.h1);
    return before_in_box(fit.h2, kept.h2);
}

namespace {

// X := the inverse of the symmetric A; false when A is (nearly) singular.
bool invert_symmetric(const double a[3][3], double x[3][3]) {
    const double c00 = a[1][1] * a[2][2] - a[1][2] * a[2][1], c01 = a[1][2] * a[2][0] - a[1][0] * a[2][2],
                 c02 = a[1][0] * a[2][1] - a[1][1] * a[2][0];
    const double det = a[0][0] * c00 + a[0][1] * c01 + a[0][2] * c02;
    if (!(std::fabs(det) > 1.0e-9 * a[0][0] * a[1][1] * a[2][2])) return false;
    x[0][0] = c00 / det;
    x[1][0] = c01 / det;
    x[2][0] = c02 / det;
    x[0][1] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) / det;
    x[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) / det;
    x[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) / det;
    x[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) / det;
    x[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) / det;
    x[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) / det;
    return true;
}

// True when the indices H lie in one plane (through the origin or not):
// then least squares fits other indices of that plane, each the true ones
// under an operation that is no operation of the lattice, as closely as
// the true ones, with another cell.
bool in_one_plane(const std::vector<std::array<float, 3>>& h, const std::vector<uint8_t>& use) {
    using whole = long long;
    size_t first = 0;
    while (first < h.size() && !use[first]) ++first;
    if (first >= h.size()) return true;
    const auto diff = [&](size_t k) {
        return std::array<whole, 3>{static_cast<whole>(h[k][0] - h[first][0]),
                                    static_cast<whole>(h[k][1] - h[first][1]),
                                    static_cast<whole>(h[k][2] - h[first][2])};
    };
    const auto cross = [](const std::array<whole, 3>& a, const std::array<whole, 3>& b) {
        return std::array<whole, 3>{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    };
    const auto zero = [](const std::array<whole, 3>& a) { return a[0] == 0 && a[1] == 0 && a[2] == 0; };
    size_t k = first + 1;
    while (k < h.size() && (!use[k] || zero(diff(k)))) ++k;
    if (k >= h.size()) return true;
    const std::array<whole, 3> d1 = diff(k);
    std::array<whole, 3> normal{};
    for (++k; k < h.size(); ++k) {
        if (!use[k]) continue;
        normal = cross(d1, diff(k));
        if (!zero(normal)) break;
    }
    if (k >= h.size()) return true;  // on one line
    for (size_t m = first + 1; m < h.size(); ++m) {
        if (!use[m]) continue;
        const std::array<whole, 3> d = diff(m);
        if (d[0] * normal[0] + d[1] * normal[1] + d[2] * normal[2] != 0) return false;
    }
    return true;
}

// LENGTHS (a, b, c) and ANGLES (alpha, beta, gamma, degrees) of the cell of
// the reciprocal metric GS; false where it has none.
bool cell_of(const double gs[3][3], double lengths[3], double angles[3]);

// The refined cell agrees with the trial cell where its lengths are within
// CELL_LENGTH_AGREEMENT of the trial cell's (a part of each) and its angles
// within CELL_ANGLE_AGREEMENT degrees: twice the error of a trial cell that
// still indexes (a percent of the lengths, a quarter of a degree of the
// angles), and well within what another indexing of the same reflections
// makes of the cell where they cannot decide between the two.
constexpr double CELL_LENGTH_AGREEMENT = 0.02;
constexpr double CELL_ANGLE_AGREEMENT = 1.0;  // degrees

bool cell_of(const double gs[3][3], double lengths[3], double angles[3]) {
    double g[3][3];
    if (!invert_symmetric(gs, g)) return false;
    for (int i = 0; i < 3; ++i) {
        if (!(g[i][i] > 0.0)) return false;
        lengths[i] = std::sqrt(g[i][i]);
    }
    const int pairs[3][2] = {{1, 2}, {0, 2}, {0, 1}};
    for (int i = 0; i < 3; ++i) {
        const int a = pairs[i][0], b = pairs[i][1];
        const double c = std::clamp(g[a][b] / (lengths[a] * lengths[b]), -1.0, 1.0);
        angles[i] = static_cast<double>(K) * std::acos(c);
    }
    return true;
}

}  // namespace

double confirmed_rms_limit(const std::vector<observed_reflection>& obs) {
    if (obs.empty()) return CONFIRMED_RMS;
    double squares = 0.0;
    for (const observed_reflection& r : obs) {
        const double w = r.omega;
        if (!(std::fabs(w) <= BISECTING_OMEGA)) return CONFIRMED_RMS;
        squares += w * w;
    }
    const double noise = std::sqrt(squares / static_cast<double>(obs.size()));
    return std::clamp(CONFIRMED_NOISES * noise, CONFIRMED_RMS, CONFIRMED_RMS_MOST);
}

bool confirming_pays(int32_t matches, double rms, const trial_fit& kept, int32_t nipoint) {
    if (matches == nipoint || matches >= kept.matches) return true;
    return rms <= rms_of(kept) + FIT_RESOLUTION + CENTRING_NOISE;
}

bool may_be_confirmed(const trial_fit& fit, int32_t nipoint) {
    if (fit.matches == nipoint) return nipoint >= CONFIRMING_LEAST;
    return fit.own_indexed && fit.matches >= nipoint - strays_allowed(nipoint) &&
           fit.matches >= STRAY_CONFIRMING_LEAST;
}

namespace {

// UB := the matrix that least squares fits to the reflections OBS marked in
// USE with the indices H (as LSQ fits it: (sum of p h') (sum of h h')^-1,
// p the observed vector u / d); false where they do not fix it: too few,
// in one plane of indices, or its cell does not agree with the trial
// cell's, GI.
// UB := the matrix that least squares fits to the reflections OBS marked in
// USE with the indices H; false where too few or singular.
bool least_squares_matrix(const std::vector<observed_reflection>& obs, const std::vector<std::array<float, 3>>& h,
                          const std::vector<uint8_t>& use, double ub[3][3]) {
    double hh[3][3] = {}, ph[3][3] = {};
    size_t used = 0;
    for (size_t k = 0; k < obs.size(); ++k) {
        if (!use[k]) continue;
        const observed_reflection& r = obs[k];
        ++used;
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) {
                hh[a][b] += static_cast<double>(h[k][a]) * h[k][b];
                ph[a][b] += static_cast<double>(r.u[a]) / r.d * h[k][b];
            }
    }
    if (used < 3) return false;
    double inv[3][3];
    if (!invert_symmetric(hh, inv)) return false;
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) {
            ub[a][b] = 0.0;
            for (int c = 0; c < 3; ++c) ub[a][b] += ph[a][c] * inv[c][b];
        }
    return true;
}

bool fitted_matrix(const std::vector<observed_reflection>& obs, const std::vector<std::array<float, 3>>& h,
                   const std::vector<uint8_t>& use, Mat3Cref GI, double ub[3][3]) {
    // Indices in one plane do not fix the cell: the reflections cannot
    // confirm them.
    if (in_one_plane(h, use) || !least_squares_matrix(obs, h, use, ub)) return false;
    double refined[3][3], trial[3][3];
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) {
            double g = 0.0;
            for (int c = 0; c < 3; ++c) g += ub[c][a] * ub[c][b];
            refined[a][b] = g;
            trial[a][b] = GI(a + 1, b + 1);
        }
    double lengths[3], angles[3], trial_lengths[3], trial_angles[3];
    if (!cell_of(refined, lengths, angles) || !cell_of(trial, trial_lengths, trial_angles)) return false;
    for (int i = 0; i < 3; ++i) {
        if (!(std::fabs(lengths[i] - trial_lengths[i]) <= CELL_LENGTH_AGREEMENT * trial_lengths[i])) return false;
        if (!(std::fabs(angles[i] - trial_angles[i]) <= CELL_ANGLE_AGREEMENT)) return false;
    }
    return true;
}

// The misfit squared (deviation and 2theta, degrees^2) of the reflection R
// with the indices H under the matrix UB.
double misfit_square(const observed_reflection& r, const float h[3], const double ub[3][3]) {
    double v[3];
    for (int a = 0; a < 3; ++a) v[a] = ub[a][0] * h[0] + ub[a][1] * h[1] + ub[a][2] * h[2];
    const double c[3] = {r.u[1] * v[2] - r.u[2] * v[1], r.u[2] * v[0] - r.u[0] * v[2], r.u[0] * v[1] - r.u[1] * v[0]};
    const double k = K;
    const double across = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
    const double deviation = k * std::atan2(across, r.u[0] * v[0] + r.u[1] * v[1] + r.u[2] * v[2]);
    const double sine =
        std::min(1.0, static_cast<double>(WAVECOM.WAVEL1) * std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) / 2.0);
    const double tth_off = 2.0 * k * std::asin(sine) - r.s;
    return deviation * deviation + tth_off * tth_off;
}

// A lower bound of misfit_square, without its arc functions: the
// deviation is at least its sine (90 degrees where the angle is obtuse),
// the 2theta misfit at least lambda times the difference of the lengths of
// the vectors (the arc sine rises at least as fast as its argument); a
// hundredth less for the rounding.
double least_misfit_square(const observed_reflection& r, const float h[3], const double ub[3][3]) {
    double v[3];
    for (int a = 0; a < 3; ++a) v[a] = ub[a][0] * h[0] + ub[a][1] * h[1] + ub[a][2] * h[2];
    const double c[3] = {r.u[1] * v[2] - r.u[2] * v[1], r.u[2] * v[0] - r.u[0] * v[2], r.u[0] * v[1] - r.u[1] * v[0]};
    const double vv = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    const double uu = static_cast<double>(r.u[0]) * r.u[0] + static_cast<double>(r.u[1]) * r.u[1] +
                      static_cast<double>(r.u[2]) * r.u[2];
    const double dot = r.u[0] * v[0] + r.u[1] * v[1] + r.u[2] * v[2];
    const double k = K;
    if (!(vv > 0.0 && uu > 0.0 && r.d != 0.0f)) return 0.0;
    const double sine_sq = (c[0] * c[0] + c[1] * c[1] + c[2] * c[2]) / (uu * vv);
    const double deviation_sq = dot <= 0.0 ? 8100.0 : k * k * sine_sq;
    // The calculated sine of theta stops at 1, as misfit_square's does.
    const double lambda = WAVECOM.WAVEL1;
    const double length = lambda > 0.0 ? std::min(std::sqrt(vv), 2.0 / lambda) : std::sqrt(vv);
    const double off = lambda * (length - 1.0 / static_cast<double>(r.d));
    return 0.99 * (deviation_sq + k * k * off * off);
}

// The misfit squared of the reflection R under the indices nearest to its
// observed vector under the matrix UB (an index beyond any box: none);
// NEAREST := those indices, with APART how far (in indices) the farthest
// of the three fractional indices of the vector lies from them.
double nearest_misfit_square(const observed_reflection& r, const double ub[3][3], float h[3],
                             double* apart = nullptr) {
    const double m[3][3] = {{ub[0][0], ub[0][1], ub[0][2]}, {ub[1][0], ub[1][1], ub[1][2]}, {ub[2][0], ub[2][1], ub[2][2]}};
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    if (!(std::fabs(det) > 0.0) || !(r.d != 0.0f)) return std::numeric_limits<double>::infinity();
    const double p[3] = {r.u[0] / r.d, r.u[1] / r.d, r.u[2] / r.d};
    // Cramer's rule: h := UB^-1 p.
    for (int i = 0; i < 3; ++i) {
        double col[3][3];
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) col[a][b] = b == i ? p[a] : m[a][b];
        const double x = (col[0][0] * (col[1][1] * col[2][2] - col[1][2] * col[2][1]) -
                          col[0][1] * (col[1][0] * col[2][2] - col[1][2] * col[2][0]) +
                          col[0][2] * (col[1][0] * col[2][1] - col[1][1] * col[2][0])) /
                         det;
        if (!(std::fabs(x) < 1.0e6)) return std::numeric_limits<double>::infinity();
        h[i] = static_cast<float>(std::round(x));
        if (apart) *apart = std::max(i == 0 ? 0.0 : *apart, std::fabs(x - std::round(x)));
    }
    if (h[0] == 0.0f && h[1] == 0.0f && h[2] == 0.0f) return std::numeric_limits<double>::infinity();
    return misfit_square(r, h, ub);
}

}  // namespace

bool indexing_confirmed(const std::vector<observed_reflection>& obs, const trial_indexing& indexing, Mat3Cref GI) {
    thread_local std::vector<uint8_t> confirmed;
    return indexing_confirmed(obs, indexing, GI, confirmed);
}

bool indexing_confirmed(const std::vector<observed_reflection>& obs, const trial_indexing& indexing, Mat3Cref GI,
                        std::vector<uint8_t>& confirmed, std::vector<uint8_t>* badly_centred) {
    const size_t n = obs.size();
    if (indexing.h.size() != n || indexing.indexed.size() != n) return false;
    const int32_t allowed = strays_allowed(static_cast<int32_t>(n));
    // The reflections the trial misses are stray spots; besides the spots
    // it may take in, a badly centred reflection or so may be left out.
    const int32_t most_left_out = outliers_allowed(static_cast<int32_t>(n));
    confirmed.assign(indexing.indexed.begin(), indexing.indexed.end());
    if (static_cast<int32_t>(n) - static_cast<int32_t>(std::count(confirmed.begin(), confirmed.end(), uint8_t{1})) >
        allowed)
        return false;
    const double limit = confirmed_rms_limit(obs);
    const double worst_allowed = CONFIRMED_WORST * limit;
    double ub[3][3];
    for (;;) {
        const int32_t kept = static_cast<int32_t>(std::count(confirmed.begin(), confirmed.end(), uint8_t{1}));
        const int32_t left_out = static_cast<int32_t>(n) - kept;
        if (left_out > most_left_out || kept < (left_out == 0 ? CONFIRMING_LEAST : STRAY_CONFIRMING_LEAST))
            return false;
        if (!fitted_matrix(obs, indexing.h, confirmed, GI, ub)) return false;
        if (left_out >= allowed) {
            // No more stray spots may be left out: where the least misfits
            // fail already (as most wrong indexings' do), that is all.  While
            // a badly centred reflection may still be left out, the largest
            // of them is not counted.
            double least = 0.0, least_worst = 0.0, least_next = 0.0;
            for (size_t k = 0; k < n; ++k) {
                if (!confirmed[k]) continue;
                const double m = least_misfit_square(obs[k], indexing.h[k].data(), ub);
                least += m;
                if (m > least_worst) {
                    least_next = least_worst;
                    least_worst = m;
                } else {
                    least_next = std::max(least_next, m);
                }
            }
            if (left_out < most_left_out) {
                least -= least_worst;
                least_worst = least_next;
            }
            const int32_t counted = left_out < most_left_out ? kept - 1 : kept;
            if (!(least <= static_cast<double>(counted) * limit * limit) ||
                !(least_worst <= worst_allowed * worst_allowed))
                return false;
        }
        double squares = 0.0, worst = -1.0;
        size_t worst_at = 0;
        for (size_t k = 0; k < n; ++k) {
            if (!confirmed[k]) continue;
            const double misfit = misfit_square(obs[k], indexing.h[k].data(), ub);
            squares += misfit;
            if (misfit > worst) {
                worst = misfit;
                worst_at = k;
            }
        }
        // One reflection far outside the noise (an index one off among
        // many, a stray spot taken in, a badly centred reflection) is no
        // confirmation, however little it adds to the mean; where the list
        // may hold one more of them, it is left out and the rest fitted
        // again.  So is the worst where the mean is too large: a second
        // reflection centred some tenths of a degree off, which the fit
        // bends towards, lies just within the window but lifts the mean
        // over the limit; left out, it lies outside (or it is the
        // crystal's, indexed otherwise, and nothing is confirmed).
        const bool mean_fails = !(std::sqrt(squares / static_cast<double>(kept)) <= limit);
        if (!(std::sqrt(worst) <= worst_allowed) || mean_fails) {
            if (left_out >= most_left_out) return false;
            confirmed[worst_at] = 0;
            continue;
        }
        break;
    }
    // A reflection left out is none of the crystal's reflections (a stray
    // spot): the matrix fitted to the others indexes it nowhere near the
    // noise; or the crystal's badly centred reflection: the trial indexed
    // it, and the fitted matrix gives it the same indices, off by more than
    // the noise but within BADLY_CENTRED_FARTHEST.  One that the fitted
    // matrix indexes within the noise is the crystal's reflection, which
    // the trial indexes otherwise: wrong there.
    int32_t strays = 0, badly = 0;
    if (badly_centred) badly_centred->assign(n, 0);
    for (size_t k = 0; k < n; ++k) {
        if (confirmed[k]) continue;
        float nearest[3];
        double apart = 1.0;
        const double off = std::sqrt(nearest_misfit_square(obs[k], ub, nearest, &apart));
        if (!(off > worst_allowed)) return false;
        if (indexing.indexed[k] && std::equal(nearest, nearest + 3, indexing.h[k].data()) &&
            off <= BADLY_CENTRED_FARTHEST) {
            // Counted as the crystal's, but named so only where it lies
            // near its lattice point in indices too.
            ++badly;
            if (badly_centred && apart <= BADLY_CENTRED_APART) (*badly_centred)[k] = 1;
        } else {
            ++strays;
        }
    }
    // A badly centred reflection may also take the room of a stray spot:
    // two of them among 17 are the most ordinary outcome of a few poorly
    // centred peaks.
    return strays <= allowed && strays + badly <= most_left_out;
}

bool refined_rms(const std::vector<observed_reflection>& obs, const trial_indexing& indexing, double& rms,
                 double* worst) {
    double ub[3][3];
    if (indexing.h.size() != obs.size() || indexing.indexed.size() != obs.size() ||
        !least_squares_matrix(obs, indexing.h, indexing.indexed, ub))
        return false;
    double squares = 0.0, most = 0.0;
    int used = 0;
    for (size_t k = 0; k < obs.size(); ++k) {
        if (!indexing.indexed[k]) continue;
        const double m = misfit_square(obs[k], indexing.h[k].data(), ub);
        squares += m;
        most = std::max(most, m);
        ++used;
    }
    rms = std::sqrt(squares / used);
    if (worst) *worst = std::sqrt(most);
    return std::isfinite(rms);
}

bool indexing_refuted(const std::vector<observed_reflection>& obs, const trial_indexing& indexing, double& rms) {
    const double window = CONFIRMED_WORST * confirmed_rms_limit(obs);
    double worst = 0.0;
    return refined_rms(obs, indexing, rms, &worst) && (rms > window || !(worst <= window));
}

std::vector<lattice_operation> lattice_operations(Mat3Cref GI, const std::vector<observed_reflection>& obs) {
    // M' GI M = GI, each element within a part of the geometric mean of
    // the diagonal elements: a part in ten thousand at the least (a cell
    // typed with right angles has cosines of a few 1e-5 from the
    // conversion factor); column j of M is a vector as long as axis j
    // under GI, and any two columns make the angle of their axes.  A part
    // x of d*^2 moves a 2theta by x tan(theta) radians, and a part x of
    // an element off the diagonal turns directions by about x radians.
    double diagonal = 1.0e-4, across = 1.0e-4;
    double top = 0.0;
    for (const observed_reflection& r : obs)
        if (r.s > 0.0f && r.s < 180.0f) top = std::max(top, static_cast<double>(r.s));
    if (top > 0.0) {
        const double noise = CENTRING_NOISE / static_cast<double>(K);
        diagonal = std::max(diagonal, noise / std::tan(top / 2.0 / static_cast<double>(K)));
        across = std::max(across, noise);
    }
    const auto product = [&](const int* a, const int* b) {
        double g = 0.0;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) g += a[i] * static_cast<double>(GI(i + 1, j + 1)) * b[j];
        return g;
    };
    const auto agrees = [&](double g, int a, int b) {
        const double size = std::sqrt(static_cast<double>(GI(a + 1, a + 1)) * GI(b + 1, b + 1));
        return std::fabs(g - GI(a + 1, b + 1)) <= (a == b ? diagonal : across) * size;
    };
    std::vector<std::array<int, 3>> columns[3];
    for (int code = 0; code < 27; ++code) {
        const std::array<int, 3> v = {code % 3 - 1, code / 3 % 3 - 1, code / 9 - 1};
        for (int j = 0; j < 3; ++j)
            if (agrees(product(v.data(), v.data()), j, j)) columns[j].push_back(v);
    }
    std::vector<lattice_operation> ops;
    for (const auto& a : columns[0])
        for (const auto& b : columns[1]) {
            if (!agrees(product(a.data(), b.data()), 0, 1)) continue;
            for (const auto& c : columns[2]) {
                if (!agrees(product(a.data(), c.data()), 0, 2) || !agrees(product(b.data(), c.data()), 1, 2)) continue;
                const int det = a[0] * (b[1] * c[2] - b[2] * c[1]) - b[0] * (a[1] * c[2] - a[2] * c[1]) +
                                c[0] * (a[1] * b[2] - a[2] * b[1]);
                if (det == 1 || det == -1) ops.push_back({a[0], a[1], a[2], b[0], b[1], b[2], c[0], c[1], c[2]});
            }
        }
    return ops;
}

bool same_indexing(const trial_indexing& a, const trial_indexing& b, const std::vector<lattice_operation>& ops) {
    if (a.indexed != b.indexed || a.h.size() != b.h.size()) return false;
    for (const lattice_operation& m : ops) {
        bool all = true;
        for (size_t k = 0; k < a.h.size() && all; ++k) {
            if (!a.indexed[k]) continue;
            const std::array<float, 3>& x = a.h[k];
            for (int i = 0; i < 3 && all; ++i)
                all = b.h[k][static_cast<size_t>(i)] == m[i] * x[0] + m[i + 3] * x[1] + m[i + 6] * x[2];
        }
        if (all) return true;
    }
    return false;
}

namespace {

// A rival indexes every reflection, as the best does, and fits within
// CENTRING_NOISE of it.
bool near_enough(const trial_fit& fit, const trial_fit& best, size_t nipoint) {
    return best.matches == static_cast<int32_t>(nipoint) && fit.matches == best.matches &&
           rms_of(fit) <= rms_of(best) + CENTRING_NOISE;
}

}  // namespace

void kept_fit::take_best(const trial_fit& new_fit, trial_indexing new_indices, bool new_confirmed,
                         const std::vector<lattice_operation>& ops) {
    bool rival = false;
    trial_fit best_rival_fit;
    trial_indexing* best_rival = nullptr;
    const auto offer = [&](const trial_fit& f, trial_indexing& ix) {
        if (!near_enough(f, new_fit, new_indices.h.size()) || same_indexing(new_indices, ix, ops)) return;
        if (rival && !(rms_of(f) < rms_of(best_rival_fit))) return;
        rival = true;
        best_rival_fit = f;
        best_rival = &ix;
    };
    if (fit.matches > 0) offer(fit, indices);
    if (has_rival) offer(rival_fit, rival_indices);
    if (best_rival != nullptr && best_rival != &rival_indices) rival_indices = std::move(*best_rival);
    has_rival = rival;
    rival_fit = best_rival_fit;
    fit = new_fit;
    indices = std::move(new_indices);
    confirmed = new_confirmed;
}

bool kept_fit::may_rival(const trial_fit& f) const {
    if (!f.own_indexed || !near_enough(f, fit, indices.h.size())) return false;
    return !has_rival || rms_of(f) < rms_of(rival_fit);
}

void kept_fit::weigh_rival(const trial_fit& f, trial_indexing ix, const std::vector<lattice_operation>& ops) {
    if (!may_rival(f) || same_indexing(indices, ix, ops)) return;
    has_rival = true;
    rival_fit = f;
    rival_indices = std::move(ix);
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
        float hh[3], v[3];
        if (matches(obs_[static_cast<size_t>(n - 1)], ubinv, ub, hh, v)) ++nmatch;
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

trial_fit trial_scorer::fit(const float* ubinv, const float* ub, int n1, int n2, const float h1[3],
                           const float h2[3], double rms_within) const {
    // The room of each thread's indexings, kept from one trial to the
    // next.
    thread_local trial_indexing indices;
    thread_local std::vector<uint8_t> confirmed;
    thread_local std::vector<double> misfits;
    indices.h.resize(obs_.size());
    indices.indexed.resize(obs_.size());
    misfits.resize(obs_.size());
    const auto fit_of = [&](const std::vector<uint8_t>& counted) {
        trial_fit f = placed(n1, n2, h1, h2);
        int own = 0;
        for (size_t k = 0; k < obs_.size(); ++k) {
            if (!counted[k]) continue;
            ++f.matches;
            f.squares += misfits[k];
            f.worst_square = std::max(f.worst_square, misfits[k]);
            const float* hh = indices.h[k].data();
            const int n = static_cast<int>(k) + 1;
            if (n == n1 && std::equal(hh, hh + 3, h1)) ++own;
            if (n == n2 && std::equal(hh, hh + 3, h2)) ++own;
        }
        f.own_indexed = own == 2;
        return f;
    };
    for (size_t k = 0; k < obs_.size(); ++k) {
        const observed_reflection& r = obs_[k];
        float* hh = indices.h[k].data();
        float v[3];
        indices.indexed[k] = matches(r, ubinv, ub, hh, v);
        if (!indices.indexed[k]) continue;
        const double deviation = deviation_of(r.u, v), tth_off = tth_misfit(gi_, hh, r.s);
        misfits[k] = deviation * deviation + tth_off * tth_off;
    }
    trial_fit f = fit_of(indices.indexed);
    f.raw_matches = f.matches;
    f.raw_rms = raw_rms_of(f, static_cast<int32_t>(obs_.size()));
    const int32_t total = static_cast<int32_t>(obs_.size());
    if (may_be_confirmed(f, total) && (f.matches == total || f.raw_rms <= rms_within) &&
        indexing_confirmed(obs_, indices, gi_, confirmed)) {
        // Stray spots that the trial took in are left out of its count.
        if (confirmed != indices.indexed) {
            const trial_fit raw = f;
            f = fit_of(confirmed);
            f.raw_matches = raw.raw_matches;
            f.raw_rms = raw.raw_rms;
        }
        f.confirmed = true;
    }
    return f;
}

void trial_scorer::confirmed_indexing(const float* ubinv, const float* ub, trial_indexing& out) const {
    indexing(ubinv, ub, out);
    std::vector<uint8_t> confirmed, badly;
    if (!indexing_confirmed(obs_, out, gi_, confirmed, &badly)) return;
    out.indexed = std::move(confirmed);
    if (std::find(badly.begin(), badly.end(), uint8_t{1}) != badly.end()) out.badly_centred = std::move(badly);
}

void trial_scorer::indexing(const float* ubinv, const float* ub, trial_indexing& out) const {
    out.h.resize(obs_.size());
    out.indexed.resize(obs_.size());
    out.badly_centred.clear();
    for (size_t k = 0; k < obs_.size(); ++k) {
        float v[3];
        out.indexed[k] = matches(obs_[k], ubinv, ub, out.h[k].data(), v);
    }
}

bool trial_scorer::matches(const observed_reflection& r, const float* m, const float* ub, float hh[3],
                           float v[3]) const {
    float x[3] = {0.0f, 0.0f, 0.0f};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) x[i] += m[i + 3 * j] * r.u[j];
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
