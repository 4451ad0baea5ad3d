// The search of INDC: trial matrices from pairs of reflections and pairs of
// index triples, scored by the number of used reflections they index.
//
// For each pair of reflections the triples whose 2theta matches either
// reflection are listed once, in the order of the box (h, then k, then l,
// each from +LIM down to -LIM); the trials are the pairs from the two lists
// whose angle matches the observed one, taken in the order that the nested
// walk through the box would take them.  Listing first keeps the search
// quadratic in the box edge instead of a sixth power, and a tree of the
// second list's directions lets each H1 look only at the H2 near the cone of
// the observed angle around it.

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "orientation/UBCALCS.h"
#include "orientation/Unitcell.h"
#include "orientation/Unitcell_index.h"
#include "orientation/Unitcell_lsq.h"
#include "orientation/Unitcell_index_triples.h"
#include "shell/FILES.h"
#include "shell/fortran_format.h"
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
    float tc[9];
    MAKEBASIS(c1, c2, tc);

    float u1[3], u2[3];
    ICALCH(LISTCOM.ANGLST.col(p1), u1);
    ICALCH(LISTCOM.ANGLST.col(p2), u2);
    float tphi[9];
    MAKEBASIS(u1, u2, tphi);

    float tcinv[9];
    float det = 0.0f;
    MINV(tc, tcinv, 3, 3, det, IERR);
    float u[9];
    LWMATMUL(tphi, tcinv, u);
    float ub[9];
    LWMATMUL(u, UBCOM.B, ub);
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
    int best = 0;
    float hsave1[3] = {}, hsave2[3] = {};
    int best_n1 = 0, best_n2 = 0;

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

            const std::vector<triple> list1 = matching_triples(GI, lim, t1, tol1);
            if (list1.empty()) continue;
            const std::vector<triple> list2 = matching_triples(GI, lim, t2, tol1);

            // Cosine window of the angle test, widened: only a cheap
            // pre-selection, the exact test follows.
            const double a_lo = std::clamp(static_cast<double>(aobs) - std::fabs(tol2), 0.0, 180.0);
            const double a_hi = std::clamp(static_cast<double>(aobs) + std::fabs(tol2), 0.0, 180.0);
            const double cos_hi = std::cos(a_lo / K) + 1.0e-4, cos_lo = std::cos(a_hi / K) - 1.0e-4;
            // GI H2 / |H2| for each H2, one array per component: the cosine
            // with H1 times |H1| is then a plain dot product.
            const size_t n2count = list2.size();
            std::vector<float> gx(n2count), gy(n2count), gz(n2count);
            for (size_t j = 0; j < n2count; ++j) {
                const double inv_len = 1.0 / std::sqrt(static_cast<double>(list2[j].q));
                gx[j] = static_cast<float>(list2[j].gh[0] * inv_len);
                gy[j] = static_cast<float>(list2[j].gh[1] * inv_len);
                gz[j] = static_cast<float>(list2[j].gh[2] * inv_len);
            }
            // The H2 near the cone of the observed angle around each H1 come
            // from a tree of directions; its band is wider again than the
            // cosine window, so that it never loses one that the window
            // admits.
            const std::optional<direction_tree> tree = triple_directions(GI, list2);
            const double band_lo = std::acos(std::min(1.0, cos_hi + 1.0e-4));
            const double band_hi = std::acos(std::max(-1.0, cos_lo - 1.0e-4));
            std::vector<uint32_t> candidates;
            if (!tree) {
                candidates.resize(n2count);
                for (size_t j = 0; j < n2count; ++j) candidates[j] = static_cast<uint32_t>(j);
            }

            for (const triple& x1 : list1) {
                if (tree) {
                    std::array<double, 3> dir1{};
                    if (!cartesian_direction(GI, x1.h, dir1)) continue;  // the zero triple: no angle
                    tree->near_band(dir1.data(), band_lo, band_hi, candidates);
                }
                const double len1 = std::sqrt(static_cast<double>(x1.q));
                const float lo = static_cast<float>(cos_lo * len1), hi = static_cast<float>(cos_hi * len1);
                for (const uint32_t j : candidates) {
                    const float d = x1.h[0] * gx[j] + x1.h[1] * gy[j] + x1.h[2] * gz[j];
                    if (d < lo || d > hi) continue;
                    const triple& x2 = list2[j];
                    const float cosine = dot3(x1.h, x2.gh) / std::sqrt(x1.q * x2.q);
                    const float acalc = K * std::acos(cosine);
                    if (!(std::fabs(acalc - aobs) < tol2)) continue;
                    // Parallel or opposed triples span no plane, so they give
                    // no basis: no trial.
                    if (x1.h[1] * x2.h[2] - x1.h[2] * x2.h[1] == 0.0f &&
                        x1.h[2] * x2.h[0] - x1.h[0] * x2.h[2] == 0.0f &&
                        x1.h[0] * x2.h[1] - x1.h[1] * x2.h[0] == 0.0f)
                        continue;
                    int32_t ierr = 0;
                    MAKEUB(x1.h, x2.h, n1, n2, ierr);
                    if (ierr != 0) continue;
                    float inv[9];
                    float det = 0.0f;
                    MINV(UBCOM.UB.data(), inv, 3, 3, det, ierr);
                    int32_t nmatch = 0;
                    TESTREF(TOL, inv, GI, NIPOINT, nmatch);
                    if (nmatch > best) {
                        best = nmatch;
                        std::copy(x1.h, x1.h + 3, hsave1);
                        std::copy(x2.h, x2.h + 3, hsave2);
                        best_n1 = n1;
                        best_n2 = n2;
                        if (best == NIPOINT) break;
                    }
                }
                if (best == NIPOINT) break;
            }
        }

    if (best == 0) return;
    if (!report(GI, NIPOINT, best, hsave1, hsave2, best_n1, best_n2)) return;
    IERR = 0;
}

}  // namespace kelvor
