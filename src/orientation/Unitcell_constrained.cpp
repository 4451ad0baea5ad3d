// Constraint rows of the crystal systems, the bordered solver and the cell of
// a refined matrix.

#include "orientation/Unitcell_constrained.h"

#include <cmath>
#include <utility>

#include "orientation/Unitcell.h"
#include "state/LSQCOM.h"

namespace kelvor {

namespace {

// Constraint rows per system 1 to 6.
constexpr Arr1<int32_t, 6> NCNST{{2, 2, 3, 4, 4, 5}};

// Types of the rows of each system, in order.
constexpr Arr2<int32_t, 5, 6> CNSTYP{{
    9, 10, 0, 0, 0,  // monoclinic, b unique
    7, 8, 0, 0, 0,   // monoclinic, c unique
    1, 2, 3, 0, 0,   // orthorhombic
    4, 1, 2, 3, 0,   // tetragonal
    6, 1, 7, 8, 0,   // hexagonal
    4, 5, 1, 2, 3,   // cubic
}};

// Terms per constraint type.
constexpr Arr1<int32_t, 10> NCOEF{{2, 2, 2, 2, 2, 3, 3, 3, 3, 3}};

// Parameter numbers of the terms of each type.
constexpr Arr2<int32_t, 3, 10> ROWTP{{
    2, 4, 0,  //  1: G12 kept at 0
    3, 7, 0,  //  2: G13 kept at 0
    6, 8, 0,  //  3: G23 kept at 0
    1, 5, 0,  //  4: a* and b* change alike
    1, 9, 0,  //  5: a* and c* change alike
    1, 4, 5,  //  6: G11 = G22 = 2 G12 kept
    7, 3, 6,  //  7: G13 kept at 0 (gamma* free)
    7, 8, 6,  //  8: G23 kept at 0 (gamma* free)
    6, 8, 2,  //  9: G23 kept at 0 (beta* free)
    6, 4, 2,  // 10: G12 kept at 0 (beta* free)
}};

// Numbers of their coefficients in COEF (15: unfilled slot).
constexpr Arr2<int32_t, 3, 10> COEFTP{{
    1, 2, 15,   //
    3, 4, 15,   //
    5, 6, 15,   //
    7, 8, 15,   //
    7, 8, 15,   //
    7, 7, 8,    //
    4, 3, 9,    //
    10, 6, 11,  //
    5, 6, 12,   //
    13, 2, 14,  //
}};

float sqrt_nonneg(float x) { return std::sqrt(x > 0.0f ? x : 0.0f); }

}  // namespace

void PARAMS(int32_t ICRSTP) {
    LSQCOM_t& L = LSQCOM;
    float xtx[9];
    const Mat3Ref XTX(xtx);
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) {
            float s = 0.0f;
            for (int k = 1; k <= 3; ++k) s += L.X(k, i) * L.X(k, j);
            XTX(i, j) = s;
        }
    for (int i = 1; i <= 3; ++i) L.A2(i) = std::sqrt(XTX(i, i));
    L.A2(4) = XTX(2, 3) / (L.A2(2) * L.A2(3));
    L.A2(5) = XTX(1, 3) / (L.A2(3) * L.A2(1));
    L.A2(6) = XTX(1, 2) / (L.A2(1) * L.A2(2));
    SYMFIXA(L.A2, ICRSTP);
    RECIP(L.A2, L.RVOL, L.A1, L.VOL);

    // The symmetrised cosines give exact right and hexagonal angles.
    constexpr float TINY = 1.1754944e-38f;
    for (int i = 1; i <= 3; ++i) {
        const float c = L.A1(3 + i);
        if (std::fabs(c) < TINY)
            L.A1(6 + i) = 90.0f;
        else if (std::fabs(c + 0.5f) < TINY)
            L.A1(6 + i) = 120.0f;
        else
            L.A1(6 + i) = 57.2958f * std::atan2(sqrt_nonneg(1.0f - c * c), c);
    }
}

void SYMFIXA(RealsRef<6> CELL, int32_t ICRSTP) {
    if (ICRSTP < 1 || ICRSTP > 6) return;
    CELL(4) = 0.0f;
    switch (ICRSTP) {
        case 1:
            CELL(6) = 0.0f;
            break;
        case 2:
            CELL(5) = 0.0f;
            break;
        case 3:
            CELL(5) = CELL(6) = 0.0f;
            break;
        case 4:
            CELL(1) = CELL(2) = std::sqrt(CELL(1) * CELL(2));
            CELL(5) = CELL(6) = 0.0f;
            break;
        case 5:
            CELL(1) = CELL(2) = std::sqrt(CELL(1) * CELL(2));
            CELL(5) = 0.0f;
            CELL(6) = 0.5f;
            break;
        case 6:
            CELL(1) = CELL(2) = CELL(3) = std::cbrt(CELL(1) * CELL(2) * CELL(3));
            CELL(5) = CELL(6) = 0.0f;
            break;
    }
}

void CONSTR(int32_t ICRSTP, int32_t& IERR, int32_t& NPARM) {
    LSQCOM_t& L = LSQCOM;
    const float as = L.A2(1), bs = L.A2(2), cs = L.A2(3);
    const float cb = L.A2(5), cg = L.A2(6);
    const Arr1<float, 15> COEF{{as / bs, bs / as, as / cs, cs / as, bs / cs, cs / bs, 1.0f, -1.0f,
                                bs * cg / cs, -(cs * cg) / as, bs * (1.0f - cg * cg) / cs, as * cb / bs,
                                -(bs * cb) / cs, as * (1.0f - cb * cb) / bs, 0.0f}};

    for (int i = 1; i <= 9; ++i)
        for (int j = 10; j <= 16; ++j) L.XA(i, j) = 0.0f;
    for (int i = 10; i <= 15; ++i)
        for (int j = 1; j <= 16; ++j) L.XA(i, j) = 0.0f;

    if (ICRSTP < 1 || ICRSTP > 6) {
        IERR = 2;
        return;
    }
    const int n = NCNST(ICRSTP);
    NPARM = 9 - n;
    for (int k = 1; k <= n; ++k) {
        const int t = CNSTYP(k, ICRSTP);
        for (int m = 1; m <= NCOEF(t); ++m) {
            const int p = ROWTP(m, t);
            const float c = COEF(COEFTP(m, t));
            L.XA(p, 9 + k) = c;
            L.XA(9 + k, p) = c;
        }
    }
    const int nrank = 9 + n;
    for (int j = 1; j <= 9; ++j) L.XA(j, nrank + 1) = L.XB(j);

    // The solver has no defence against a NaN pivot: a system that is not
    // finite is as unusable as a rank-deficient one.
    for (int j = 1; j <= nrank + 1; ++j)
        for (int i = 1; i <= nrank; ++i)
            if (!std::isfinite(L.XA(i, j))) {
                IERR = 1;
                return;
            }

    int32_t ntemp[15];
    float det = 0.0f;
    int32_t jrank = 0;
    MXLNEQ(L.XA.data(), nrank, 15, det, jrank, 1.0e-6f, ntemp, 1);
    if (jrank == nrank) {
        for (int j = 1; j <= 9; ++j) L.XB(j) = L.XA(j, nrank + 1);
        IERR = 0;
    } else {
        IERR = 1;
    }
}

void MXLNEQ(float* A, int N, int NDIM, float& DET, int32_t& IRANK, float TOL, int32_t* NTEMP, int NRHS) {
    auto at = [A, NDIM](int i, int j) -> float& { return A[(i - 1) + (j - 1) * NDIM]; };
    const int M = N + NRHS;
    auto swap_rows = [&](int r1, int r2, int ncols) {
        for (int j = 1; j <= ncols; ++j) std::swap(at(r1, j), at(r2, j));
    };
    auto swap_cols = [&](int c1, int c2) {
        for (int i = 1; i <= N; ++i) std::swap(at(i, c1), at(i, c2));
    };

    DET = 1.0f;
    for (int k = 1; k <= N; ++k) {
        // Complete pivoting: column by column, row by row; the first of equal
        // magnitudes is kept.
        float biggest = 0.0f;
        int pi = k, pj = k;
        for (int j = k; j <= N; ++j)
            for (int i = k; i <= N; ++i)
                if (std::fabs(at(i, j)) > biggest) {
                    biggest = std::fabs(at(i, j));
                    pi = i;
                    pj = j;
                }
        if (biggest < TOL) {
            IRANK = k - 1;
            return;
        }
        const float pivot = at(pi, pj);
        DET *= pivot;
        NTEMP[k - 1] = 256 * pi + pj;
        if (pi != k) {
            swap_rows(pi, k, M);
            DET = -DET;
        }
        if (pj != k) {
            swap_cols(pj, k);
            DET = -DET;
        }
        for (int j = 1; j <= M; ++j) at(k, j) /= pivot;
        at(k, k) = 0.0f;
        for (int r = 1; r <= N; ++r) {
            if (r == k) continue;
            const float f = at(r, k);
            for (int j = 1; j <= M; ++j) at(r, j) -= f * at(k, j);
            at(r, k) = -f / pivot;
        }
        at(k, k) = 1.0f / pivot;
    }
    IRANK = N;

    for (int k = N; k >= 1; --k) {
        const int i = NTEMP[k - 1] / 256;
        const int j = NTEMP[k - 1] % 256;
        if (i != k) swap_cols(i, k);
        if (j != k) swap_rows(j, k, M);
    }
}

}  // namespace kelvor
