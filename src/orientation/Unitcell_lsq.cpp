// Free least-squares refinement of the orientation matrix (command LSQ).

#include "orientation/Unitcell_lsq.h"

#include <cmath>
#include <string>

#include "orientation/UBCALCS.h"
#include "orientation/Unitcell.h"
#include "kit/DISPLAY.h"
#include "kit/FILES.h"
#include "kit/fortran_format.h"
#include "state/kelvor.h"

namespace kelvor {


namespace {

// Below this the refined matrix has no cell: the observed vectors of the used
// reflections lie (almost) in one plane although their indices do not.
constexpr double SINGULAR_UB = 1.0e-6;

std::string field_or_stars(float v, int w, int d) {
    return std::isfinite(v) ? fmt_f(v, w, d) : std::string(static_cast<size_t>(w), '*');
}

std::string index_field(float v, int w) {
    if (!std::isfinite(v) || std::fabs(v) > 1.0e9f) return std::string(static_cast<size_t>(w), '*');
    return fmt_i(static_cast<long long>(v), w);
}

struct used_entry {
    int list_no;
    float h[3];     // rounded indices
    float angl[4];  // copy of the setting: CALCH may zero tiny angles in it
};

}  // namespace

float nearest_index(float x) { return std::trunc(x >= 0.0f ? x + 0.5f : x - 0.5f); }

void LSQ(int32_t IQUIET) {
    const bool report = IQUIET == 0;

    used_entry used[NLST];
    int n = 0;
    const int nrefln = list_entries_held();
    for (int i = 1; i <= nrefln; ++i) {
        if (LISTCOM.IUSE(i) == 0) continue;
        used_entry& e = used[n++];
        e.list_no = i;
        for (int k = 1; k <= 3; ++k) e.h[k - 1] = nearest_index(LISTCOM.IHLST(k, i));
        for (int k = 1; k <= 4; ++k) e.angl[k - 1] = LISTCOM.ANGLST(k, i);
    }

    if (n < 3) {
        WRITE_OUT(Line(" Only ").i(n, 3).a(" Reflection(s) with USE Flag Set,").a(" 3 are Needed for LSQ").str());
        return;
    }

    // Normal equations: H7 = sum of h h', H6 = sum of h p'.
    float h6[9] = {}, h7[9] = {};
    const Mat3Ref H6(h6), H7(h7);
    for (int m = 0; m < n; ++m) {
        float p[3];
        CALCH(used[m].angl, p);
        for (int b = 1; b <= 3; ++b)
            for (int e = 1; e <= 3; ++e) {
                H6(b, e) += used[m].h[b - 1] * p[e - 1];
                H7(b, e) += used[m].h[b - 1] * used[m].h[e - 1];
            }
    }

    float det = 0.0f;
    int32_t ierr = 0;
    MINV(h7, h7, 3, 3, det, ierr);
    if (ierr != 0) {
        WRITE_OUT(std::string("The usual cause is that your reflections") + " are all co-planar");
        return;
    }
    if (!(std::fabs(det) > 1.0e-4f)) {
        WRITE_OUT("Singular Matrix: LSQ terminated");
        return;
    }

    float h6t[9];
    transpose3(H6, h6t);
    float ub[9];
    LWMATMUL(h6t, h7, ub);

    // Independent indices with observed vectors in one plane (a mis-indexed
    // list, or every reflection centred at chi 0) give a matrix without a
    // cell: refused before it replaces the matrix in use and is saved.
    if (!independent_columns(ub, SINGULAR_UB)) {
        WRITE_OUT("Singular Matrix: LSQ terminated");
        return;
    }
    for (int k = 0; k < 9; ++k) UBCOM.UB.data()[k] = ub[k];

    float s_sum[3] = {0.0f, 0.0f, 0.0f};
    if (n >= 4) {
        if (report) {
            WRITE_OUT_CR(2);
            WRITE_OUT("   N  H  K  L    TTHO    TTHC         Vector Deltas");
            WRITE_OUT_CR(1);
        }
        for (int m = 0; m < n; ++m) {
            const used_entry& e = used[m];
            float p[3], c[3];
            CALCH(used[m].angl, p);
            CALPHI(e.h, c);
            const float dstar = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
            const float tthc = 114.5916f * std::asin(dstar * WAVECOM.WAVEL1 / 2.0f);
            float r[3];
            for (int k = 0; k < 3; ++k) {
                r[k] = p[k] - c[k];
                s_sum[k] += r[k] * r[k];
            }
            if (report) {
                Line row;
                row.x(1).i(e.list_no, 3);
                for (float hk : e.h) row.a(index_field(hk, 3));
                row.a(field_or_stars(LISTCOM.ANGLST(1, e.list_no), 8, 2)).a(field_or_stars(tthc, 8, 2)).x(2);
                for (float rk : r) row.a(field_or_stars(rk, 9, 5));
                WRITE_OUT(row.str());
            }
        }
    }

    if (report) {
        WRITE_OUT_CR(1);
        WRITE_OUT(Line().x(5).i(n, 3).a(" Reflections used ").str());
        DISPLAY_UB();
    }

    OMTOB(IQUIET);
    save_experiment();

    if (n < 4) return;

    // Uncertainty of each matrix element, then of the cell: each element in
    // turn is moved by its uncertainty and the change of the cell summed in
    // squares.  Worked on a copy, so the matrix in use stays bit for bit the
    // one just saved.
    float s[9];
    const Mat3Ref S(s);
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) S(i, j) = std::sqrt(H7(j, j) / static_cast<float>(n - 3) * s_sum[i - 1]);

    constexpr float K = 57.2958f;
    auto clamp_unit = [](float x) { return x > 1.0f ? 1.0f : (x < -1.0f ? -1.0f : x); };
    float sums[7] = {};
    float work[9];
    for (int k = 0; k < 9; ++k) work[k] = ub[k];
    const Mat3Ref W(work);
    for (int j = 1; j <= 3; ++j)
        for (int i = 1; i <= 3; ++i) {
            const float held = W(i, j);
            W(i, j) = held + S(i, j);
            float wt[9];
            for (int r = 1; r <= 3; ++r)
                for (int c = 1; c <= 3; ++c) wt[(r - 1) + (c - 1) * 3] = W(c, r);
            float gstar[9], g[9];
            LWMATMUL(wt, work, gstar);
            float dstar = 0.0f;
            int32_t ierr2 = 0;
            MINV(gstar, g, 3, 3, dstar, ierr2);
            const Mat3Cref G(g);
            float cell[7];
            cell[0] = std::sqrt(G(1, 1));
            cell[1] = std::sqrt(G(2, 2));
            cell[2] = std::sqrt(G(3, 3));
            cell[3] = K * std::acos(clamp_unit(G(2, 3) / (cell[1] * cell[2])));
            cell[4] = K * std::acos(clamp_unit(G(1, 3) / (cell[0] * cell[2])));
            cell[5] = K * std::acos(clamp_unit(G(1, 2) / (cell[0] * cell[1])));
            cell[6] = 1.0f / std::sqrt(dstar);
            for (int k = 0; k < 7; ++k) {
                const float dv = cell[k] - UBCOM.CELL(k + 1);
                sums[k] += dv * dv;
            }
            W(i, j) = held;
        }
    for (int k = 1; k <= 7; ++k) UBCOM.ESDCELL(k) = std::sqrt(sums[k - 1]);

    if (report) DISPLAY_CELL_ESD();
}

}  // namespace kelvor
