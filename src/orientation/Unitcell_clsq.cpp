// The refinement of command CLSQ: orientation matrix and cell refined with the cell held to a
// crystal system.  One linear step: a free fit gives the orientation, its
// cell forced into the system's form gives the starting matrix V0, and the
// correction D (refined = V0 * D) is solved under the system's constraint
// rows.  Only CELL and ESDCELL are taken over; UB, the list and the files
// are left alone.

#include <cmath>
#include <cstdint>
#include <string>

#include "orientation/UBCALCS.h"
#include "orientation/Unitcell.h"
#include "orientation/Unitcell_constrained.h"
#include "orientation/Unitcell_lsq.h"
#include "kit/DISPLAY.h"
#include "kit/FILES.h"
#include "kit/fortran_format.h"
#include "state/LSQCOM.h"
#include "state/kelvor.h"

namespace kelvor {

namespace {

constexpr float K = 57.2958f;
constexpr float STEP = 5.0e-4f;  // parameter step of the numerical derivatives

void coplanar_line() { WRITE_OUT(std::string("The usual cause is that your reflections") + " are all co-planar"); }
void singular_normal_line() { WRITE_OUT("Normal Equations Matrix is Singular."); }

std::string field_or_stars(float v, int w, int d) {
    return std::isfinite(v) ? fmt_f(v, w, d) : std::string(static_cast<size_t>(w), '*');
}

std::string index_field(float v, int w) {
    if (!std::isfinite(v) || std::fabs(v) > 1.0e9f) return std::string(static_cast<size_t>(w), '*');
    return fmt_i(static_cast<long long>(v), w);
}

// FACTOR times the product of the column lengths of M, in 8-byte reals: the
// bound for |det M| that does not depend on the size of the cell.
double relative_det_limit(const float* m, double factor) {
    double lengths = 1.0;
    for (int j = 0; j < 3; ++j) {
        const double x = m[3 * j], y = m[3 * j + 1], z = m[3 * j + 2];
        lengths *= std::sqrt(x * x + y * y + z * z);
    }
    return factor * lengths;
}

bool all_finite(const float* v, int n) {
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(v[i])) return false;
    return true;
}

// Work of one refinement; nothing survives from one command to the next.
struct clsq_work {
    int n = 0;
    int32_t iseq[NLST];
    float h[NLST][3];     // indices of the fit (hexagonal for the rhombohedral choice)
    float vect[NLST][3];  // observed reciprocal vectors
    float hh[NLST][3];    // observed vectors in index space of V0
};

}  // namespace

void LSVEC(int32_t ICHOICE) {
    LSQCOM_t& L = LSQCOM;
    const bool rhombohedral = ICHOICE == 7;
    const int32_t icrstp = rhombohedral ? 5 : ICHOICE;

    static clsq_work w;
    w.n = 0;
    float a[9] = {}, yb[9] = {};
    const Mat3Ref A(a), YB(yb);
    L.X.fill(0.0f);
    for (int i = 1; i <= 12; ++i) {
        L.XB(i) = 0.0f;
        for (int j = 1; j <= 12; ++j) L.XA(i, j) = 0.0f;
    }

    const int nrefln = list_entries_held();
    for (int i = 1; i <= nrefln; ++i) {
        if (LISTCOM.IUSE(i) == 0) continue;
        const int m = w.n++;
        w.iseq[m] = i;
        const float hl = LISTCOM.IHLST(1, i), kl = LISTCOM.IHLST(2, i), ll = LISTCOM.IHLST(3, i);
        if (rhombohedral) {
            // Obverse hexagonal indices of the rhombohedral ones.
            w.h[m][0] = nearest_index(hl - kl);
            w.h[m][1] = nearest_index(kl - ll);
            w.h[m][2] = nearest_index(hl + kl + ll);
        } else {
            w.h[m][0] = nearest_index(hl);
            w.h[m][1] = nearest_index(kl);
            w.h[m][2] = nearest_index(ll);
        }
        CALCH(LISTCOM.ANGLST.col(i), w.vect[m]);
    }
    const int n = w.n;

    for (int m = 0; m < n; ++m)
        for (int i = 1; i <= 3; ++i)
            for (int j = 1; j <= 3; ++j) {
                A(i, j) += w.h[m][i - 1] * w.h[m][j - 1];
                YB(i, j) += w.h[m][i - 1] * w.vect[m][j - 1];
            }
    // Each row of D is fitted with the same normal matrix.
    for (int blk = 0; blk < 3; ++blk)
        for (int i = 1; i <= 3; ++i)
            for (int j = 1; j <= 3; ++j) L.XA(3 * blk + i, 3 * blk + j) = A(i, j);

    float det = 0.0f;
    int32_t ierr = 0;
    MINV(a, a, 3, 3, det, ierr);
    if (ierr != 0) {
        coplanar_line();
        return;
    }
    if (!(det >= 1.0e-6f)) {
        WRITE_OUT("Matrix is Singular");
        return;
    }

    // Free fit: X h closest to the observed vectors.
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) {
            float s = 0.0f;
            for (int k = 1; k <= 3; ++k) s += A(i, k) * YB(k, j);
            L.X(j, i) = s;
        }
    // Observed vectors in one plane while the indices are not: no cell can
    // be formed from X, and going on would report garbage as the cell.
    if (!independent_columns(L.X, 1.0e-6)) {
        WRITE_OUT("Matrix is Singular");
        return;
    }

    PARAMS(0);
    WRITE_OUT("Results for Constrained Refinement");

    // Orientation of the free fit: U = X * inverse(B of the free cell).
    float bfree[9], binv[9], u[9];
    BCALC(bfree, L.A1, L.A2);
    MINV(bfree, binv, 3, 3, det, ierr);
    LWMATMUL(L.X.data(), binv, u);

    // Starting matrix: the same orientation with the cell in the system's form.
    SYMFIXA(L.A2, icrstp);
    RECIP(L.A2, L.RVOL, L.A1, L.VOL);
    float bsym[9], v0[9], v0inv[9];
    BCALC(bsym, L.A1, L.A2);
    LWMATMUL(u, bsym, v0);

    MINV(v0, v0inv, 3, 3, det, ierr);
    if (ierr != 0) {
        coplanar_line();
        return;
    }
    // Measured against the column lengths: det V0 is about 1/volume, so a
    // fixed bound would refuse every large cell.
    if (!(std::fabs(static_cast<double>(det)) > relative_det_limit(v0, 1.0e-5))) {
        singular_normal_line();
        return;
    }

    const Mat3Cref V0INV(v0inv);
    for (int m = 0; m < n; ++m)
        for (int r = 1; r <= 3; ++r) {
            float s = 0.0f;
            for (int c = 1; c <= 3; ++c) s += V0INV(r, c) * w.vect[m][c - 1];
            w.hh[m][r - 1] = s;
        }
    for (int r = 1; r <= 3; ++r)
        for (int j = 1; j <= 3; ++j) {
            float s = 0.0f;
            for (int m = 0; m < n; ++m) s += w.h[m][j - 1] * w.hh[m][r - 1];
            L.XB(3 * (r - 1) + j) = s;
        }

    int32_t nparm = 9;
    CONSTR(icrstp, ierr, nparm);
    if (ierr != 0) {
        singular_normal_line();
        return;
    }

    float d[9];
    const Mat3Ref D(d);
    for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= 3; ++c) D(r, c) = L.XB(3 * (r - 1) + c);
    LWMATMUL(v0, d, L.X.data());
    PARAMS(icrstp);

    // Table of the fit.
    WRITE_OUT_CR(2);
    WRITE_OUT(Line().x(18).a("OBS").x(5).a("CAL").x(13).a("Vector Deltas").str());
    WRITE_OUT(Line("   N   h   k   l").x(2).a("2TH").x(5).a("2TH").x(8).a("Del X").x(5).a("Del Y").x(5)
                  .a("Del Z").x(5).a("Length").str());
    WRITE_OUT_CR(1);
    float s_sum = 0.0f;
    for (int m = 0; m < n; ++m) {
        float yc[3];
        MULTMV(L.X, w.h[m], yc);
        float dh[3];
        MULTMV(d, w.h[m], dh);
        for (int k = 0; k < 3; ++k) {
            const float r = dh[k] - w.hh[m][k];
            s_sum += r * r;
        }
        float ang[4];
        int32_t ierr_a = 0;
        CALCA(w.vect[m], ang, ierr_a);
        const float tth_obs = ang[0];
        CALCA(yc, ang, ierr_a);
        const float tth_cal = ang[0];
        float delta[3];
        for (int k = 0; k < 3; ++k) delta[k] = w.vect[m][k] - yc[k];
        const float length = std::sqrt(delta[0] * delta[0] + delta[1] * delta[1] + delta[2] * delta[2]);

        float shown[3] = {w.h[m][0], w.h[m][1], w.h[m][2]};
        if (rhombohedral) {
            const float hx = shown[0], kx = shown[1], lx = shown[2];
            shown[0] = std::trunc((2.0f * hx + kx + lx) / 3.0f);
            shown[1] = std::trunc((kx + lx - hx) / 3.0f);
            shown[2] = std::trunc((lx - hx - 2.0f * kx) / 3.0f);
        }
        Line row;
        row.i(w.iseq[m], 4);
        for (float hk : shown) row.a(index_field(hk, 4));
        row.a(field_or_stars(tth_obs, 8, 3)).a(field_or_stars(tth_cal, 8, 3));
        for (float dk : delta) row.a(field_or_stars(dk, 10, 5));
        row.x(2).a(field_or_stars(length, 10, 5));
        WRITE_OUT(row.str());
    }
    WRITE_OUT_CR(1);
    WRITE_OUT(Line().x(5).i(n, 3).a(" Reflections used ").str());

    const float s2 = s_sum / static_cast<float>(3 * n - nparm);

    // The refined cell.
    float cell[7];
    float cos_r = 0.0f;
    if (rhombohedral) {
        const float ah = L.A1(1), ch = L.A1(3);
        const float ar = std::sqrt(ah * ah / 3.0f + ch * ch / 9.0f);
        cos_r = ((ch * ch / 9.0f - ah * ah / 6.0f) / ar) / ar;
        cell[0] = cell[1] = cell[2] = ar;
        cell[3] = cell[4] = cell[5] = K * std::acos(cos_r);
        cell[6] = L.VOL / 3.0f;
    } else {
        for (int i = 0; i < 3; ++i) {
            cell[i] = L.A1(i + 1);
            cell[i + 3] = L.A1(i + 7);
        }
        cell[6] = L.VOL;
    }

    // Standard uncertainties: covariance of the nine parameters from the
    // inverse of the bordered matrix, carried to the cell by numerical
    // derivatives of a, b, c, the three cosines and the volume.
    float aa1[6];
    for (int i = 0; i < 6; ++i) aa1[i] = L.A1(i + 1);
    const float vref = L.VOL;
    Arr2<float, 9, 9> cov9;
    for (int i = 1; i <= 9; ++i)
        for (int j = 1; j <= 9; ++j) cov9(i, j) = s2 * L.XA(i, j);
    Arr2<float, 7, 9> derivs;
    for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= 3; ++c) {
            const int p = 3 * (r - 1) + c;
            const float held = D(r, c);
            D(r, c) = held + STEP;
            LWMATMUL(v0, d, L.X.data());
            PARAMS(0);
            for (int k = 1; k <= 6; ++k) derivs(k, p) = (L.A1(k) - aa1[k - 1]) / STEP;
            derivs(7, p) = (L.VOL - vref) / STEP;
            D(r, c) = held;
        }
    Arr2<float, 7, 7> dcov;
    for (int i = 1; i <= 7; ++i)
        for (int j = 1; j <= 7; ++j) {
            float s = 0.0f;
            for (int p = 1; p <= 9; ++p)
                for (int q = 1; q <= 9; ++q) s += derivs(i, p) * cov9(p, q) * derivs(j, q);
            dcov(i, j) = s;
        }
    // Only the angle that the system leaves free keeps its terms.
    for (int i = 1; i <= 6; ++i) {
        dcov(4, i) = dcov(i, 4) = 0.0f;
        if (icrstp != 2) dcov(6, i) = dcov(i, 6) = 0.0f;
        if (icrstp != 1) dcov(5, i) = dcov(i, 5) = 0.0f;
    }
    constexpr float FLOOR = 1.0e-24f;
    float sigs[7];
    for (int i = 1; i <= 7; ++i) sigs[i - 1] = std::sqrt(dcov(i, i) > 0.0f ? dcov(i, i) : FLOOR);
    for (int i = 4; i <= 6; ++i) sigs[i - 1] = K * sigs[i - 1] / std::sqrt(1.0f - aa1[i - 1] * aa1[i - 1]);

    float esd[7];
    if (!rhombohedral) {
        for (int i = 0; i < 7; ++i) esd[i] = sigs[i];
    } else {
        // First-order propagation from the hexagonal a and c (with their
        // covariance) to a_R = sqrt(a^2/3 + c^2/9) and
        // cos alpha_R = (c^2/9 - a^2/6) / a_R^2.
        const float ah = aa1[0], ch = aa1[2], ar = cell[0];
        const float var_a = dcov(1, 1), var_c = dcov(3, 3), cov_ac = dcov(1, 3);
        auto propagate = [&](float ga, float gc) {
            const float v = ga * ga * var_a + gc * gc * var_c + 2.0f * ga * gc * cov_ac;
            return std::sqrt(v > 0.0f ? v : FLOOR);
        };
        const float s_ar = propagate(ah / (3.0f * ar), ch / (9.0f * ar));
        const float ar4 = ar * ar * ar * ar;
        const float s_cos = propagate(-ah * ch * ch / (9.0f * ar4), ch * ah * ah / (9.0f * ar4));
        esd[0] = esd[1] = esd[2] = s_ar;
        esd[3] = esd[4] = esd[5] = K * s_cos / std::sqrt(1.0f - cos_r * cos_r);
        esd[6] = sigs[6] / 3.0f;
    }

    if (!all_finite(cell, 7) || !all_finite(esd, 7)) {
        WRITE_OUT("Matrix is Singular");
        return;
    }
    for (int i = 1; i <= 7; ++i) UBCOM.CELL(i) = cell[i - 1];
    DISPLAY_CELL();
    for (int i = 1; i <= 7; ++i) UBCOM.ESDCELL(i) = esd[i - 1];
    DISPLAY_CELL_ESD();
}

}  // namespace kelvor
