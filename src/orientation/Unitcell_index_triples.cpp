#include "orientation/Unitcell_index_triples.h"

#include <algorithm>
#include <cmath>

#include "orientation/Unitcell.h"
#include "state/kelvor.h"

namespace kelvor {

namespace {

constexpr float K = 57.295f;

float dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// R with GI = R'R (Cholesky), so that R h is the reciprocal vector of h in a
// Cartesian frame; false when GI is not a symmetric positive definite metric.
bool metric_factor(Mat3Cref GI, double r[3][3]) {
    for (int i = 1; i <= 3; ++i)
        for (int j = i + 1; j <= 3; ++j) {
            const double a = GI(i, j), b = GI(j, i);
            const double scale = std::sqrt(std::fabs(static_cast<double>(GI(i, i)) * GI(j, j)));
            if (!(std::fabs(a - b) <= 1.0e-6 * scale)) return false;
        }
    const double g11 = GI(1, 1), g22 = GI(2, 2), g33 = GI(3, 3);
    const double g12 = 0.5 * (GI(1, 2) + GI(2, 1)), g13 = 0.5 * (GI(1, 3) + GI(3, 1)),
                 g23 = 0.5 * (GI(2, 3) + GI(3, 2));
    r[1][0] = r[2][0] = r[2][1] = 0.0;
    if (!(g11 > 0.0)) return false;
    r[0][0] = std::sqrt(g11);
    r[0][1] = g12 / r[0][0];
    r[0][2] = g13 / r[0][0];
    const double p22 = g22 - r[0][1] * r[0][1];
    if (!(p22 > 0.0)) return false;
    r[1][1] = std::sqrt(p22);
    r[1][2] = (g23 - r[0][1] * r[0][2]) / r[1][1];
    const double p33 = g33 - r[0][2] * r[0][2] - r[1][2] * r[1][2];
    if (!(p33 > 0.0)) return false;
    r[2][2] = std::sqrt(p33);
    return std::isfinite(r[0][1]) && std::isfinite(r[0][2]) && std::isfinite(r[1][2]);
}

float cross_component(const float* a, const float* b, int i) {
    const int j = (i + 1) % 3, k = (i + 2) % 3;
    return a[j] * b[k] - a[k] * b[j];
}

// As UNITL.
void unit_length(float* v) {
    const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    const float divisor = len < 1.0e-6f ? 1.0e-6f : len;
    for (int i = 0; i < 3; ++i) v[i] /= divisor;
}

}  // namespace

basis_vector basis_vector_of(const float v[3]) {
    basis_vector b{{v[0], v[1], v[2]}, {}};
    const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    for (int i = 0; i < 3; ++i) b.unit[i] = v[i] / l;
    return b;
}

void trial_basis(const basis_vector& a, const basis_vector& b, float T[9]) {
    float t1[3], t2[3], t3[3];
    for (int i = 0; i < 3; ++i) t1[i] = a.unit[i] + b.unit[i];
    unit_length(t1);
    for (int i = 0; i < 3; ++i) t3[i] = cross_component(a.v, b.v, i);
    unit_length(t3);
    for (int i = 0; i < 3; ++i) t2[i] = cross_component(t3, t1, i);
    for (int i = 0; i < 3; ++i) {
        T[i] = t1[i];
        T[i + 3] = t2[i];
        T[i + 6] = t3[i];
    }
}

// 2theta of the indices H in the trial cell; NaN when it cannot be formed.
float triple_tth(Mat3Cref GI, const float* h) {
    float q = 0.0f;
    MULTVMV(h, GI, h, q);
    return 2.0f * K * std::asin(std::sqrt(WAVECOM.WAVEL1 * WAVECOM.WAVEL1 * q * 0.25f));
}


// The triples of the box whose 2theta lies strictly within TOL1 of TTH, in
// box order.  Only the l values near the shell of the window are tried; the
// exact test decides for each of them.
std::vector<triple> matching_triples(Mat3Cref GI, const int lim[3], float tth, float tol1) {
    std::vector<triple> out;
    matching_triples(GI, lim, tth, tol1, lim[0], -lim[0], out);
    return out;
}

void matching_triples(Mat3Cref GI, const int lim[3], float tth, float tol1, int h_from, int h_to,
                      std::vector<triple>& out) {
    out.clear();
    if (!std::isfinite(tth) || !std::isfinite(tol1)) return;

    const double lambda = WAVECOM.WAVEL1;
    const double rad = 2.0 * K;
    auto q_of_tth = [&](double t) {
        t = std::clamp(t, 0.0, 180.0);
        const double s = 2.0 * std::sin(t / rad) / lambda;
        return s * s;
    };
    // Widened, so that rounding in the exact test never admits a triple
    // outside the range searched.
    const double t_lo = std::min(tth - tol1, tth + tol1), t_hi = std::max(tth - tol1, tth + tol1);
    const double q_hi = q_of_tth(t_hi) * 1.001 + 1.0e-9;
    const double q_lo = t_lo <= 0.0 ? -1.0 : q_of_tth(t_lo) * 0.999 - 1.0e-9;

    const double g11 = GI(1, 1), g22 = GI(2, 2), g33 = GI(3, 3);
    const double g12 = GI(1, 2), g13 = GI(1, 3), g23 = GI(2, 3);
    if (!(g33 > 0.0)) return;

    for (int h = h_from; h >= h_to; --h)
        for (int k = lim[1]; k >= -lim[1]; --k) {
            // q(l) = g33 l^2 + 2 b l + c0, a parabola opening upwards.
            const double b = g13 * h + g23 * k;
            const double c0 = g11 * h * h + 2.0 * g12 * h * k + g22 * k * k;
            const double disc_hi = b * b - g33 * (c0 - q_hi);
            if (disc_hi < 0.0) continue;
            const double r_hi = std::sqrt(disc_hi);
            const int l_top = static_cast<int>(std::min<double>(lim[2], std::floor((-b + r_hi) / g33) + 1.0));
            const int l_bottom = static_cast<int>(std::max<double>(-lim[2], std::ceil((-b - r_hi) / g33) - 1.0));
            // The inner hole where q is below the window.
            int hole_top = 0, hole_bottom = 1;  // empty
            const double disc_lo = b * b - g33 * (c0 - q_lo);
            if (q_lo > 0.0 && disc_lo > 0.0) {
                const double r_lo = std::sqrt(disc_lo);
                const double edge = lim[2] + 1.0;
                hole_top = static_cast<int>(std::clamp(std::floor((-b + r_lo) / g33) - 1.0, -edge, edge));
                hole_bottom = static_cast<int>(std::clamp(std::ceil((-b - r_lo) / g33) + 1.0, -edge, edge));
            }
            for (int l = l_top; l >= l_bottom; --l) {
                if (l <= hole_top && l >= hole_bottom) {
                    l = hole_bottom;  // the loop's decrement steps below the hole
                    continue;
                }
                triple t{{static_cast<float>(h), static_cast<float>(k), static_cast<float>(l)}, {}, 0.0f};
                if (!(std::fabs(tth - triple_tth(GI, t.h)) < tol1)) continue;
                MULTMV(GI, t.h, t.gh);
                t.q = dot3(t.h, t.gh);
                out.push_back(t);
            }
        }
}

reciprocal_frame::reciprocal_frame(Mat3Cref GI) : usable_(metric_factor(GI, r_)) {}

bool reciprocal_frame::direction(const float h[3], std::array<double, 3>& n) const {
    if (!usable_) return false;
    for (int i = 0; i < 3; ++i) n[i] = r_[i][0] * h[0] + r_[i][1] * h[1] + r_[i][2] * h[2];
    const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (!(len > 0.0) || !std::isfinite(len)) return false;
    for (double& x : n) x /= len;
    return true;
}

bool cartesian_direction(Mat3Cref GI, const float h[3], std::array<double, 3>& n) {
    return reciprocal_frame(GI).direction(h, n);
}

namespace {

// The unit directions of the triples of LIST, in its order (NaN for the
// zero triple, which is never returned); none when the metric has no
// Cartesian factor (every triple is then tried).
std::optional<std::vector<std::array<double, 3>>> triple_unit_directions(Mat3Cref GI,
                                                                        const std::vector<triple>& list) {
    const reciprocal_frame frame(GI);
    if (!frame.usable()) return std::nullopt;
    std::vector<std::array<double, 3>> dirs(list.size());
    const double nan = std::nan("");
    for (size_t j = 0; j < list.size(); ++j)
        if (!frame.direction(list[j].h, dirs[j])) dirs[j] = {nan, nan, nan};  // never returned
    return dirs;
}

}  // namespace

// The directions of the triples of LIST, searchable by angle; none when the
// metric has no Cartesian factor.
std::optional<direction_tree> triple_directions(Mat3Cref GI, const std::vector<triple>& list) {
    const auto dirs = triple_unit_directions(GI, list);
    if (!dirs) return std::nullopt;
    return direction_tree(*dirs);
}

}  // namespace kelvor
