// Cell from the orientation matrix, B matrix from the cell, and the
// transformation of the orientation matrix with the list's indices.

#include "orientation/Unitcell.h"

#include <algorithm>
#include <cmath>

#include "orientation/UBCALCS.h"
#include "kit/DISPLAY.h"
#include "kit/FILES.h"
#include "kit/fortran_format.h"
#include "state/kelvor.h"
#include "state/reset.h"

namespace kelvor {

unitcell_links_t unitcell_links;
[[maybe_unused]] const bool unitcell_links_registered = register_reset([] { unitcell_links = {}; });

namespace {

float clamp_unit(float x) { return x > 1.0f ? 1.0f : (x < -1.0f ? -1.0f : x); }
float sqrt_nonneg(float x) { return std::sqrt(x > 0.0f ? x : 0.0f); }

}  // namespace

// Worked in 8-byte reals, where the products of 4-byte elements are exact
// enough to see a matrix whose columns are dependent up to the rounding of
// their elements.
bool independent_columns(Mat3Cref M, double LIMIT) {
    double m[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m[i][j] = M(i + 1, j + 1);
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    double lengths = 1.0;
    for (int j = 0; j < 3; ++j)
        lengths *= std::sqrt(m[0][j] * m[0][j] + m[1][j] * m[1][j] + m[2][j] * m[2][j]);
    if (!std::isfinite(det) || !std::isfinite(lengths) || lengths == 0.0) return false;
    return std::fabs(det) / lengths > LIMIT;
}

namespace {

void invalid_orientation() { WRITE_OUT(" Invalid Orientation Matrix - Use COM"); }

}  // namespace

bool OMTOB(int32_t IQUIET) {
    constexpr float K = 57.2958f;
    const Arr2<float, 3, 3>& UB = UBCOM.UB;

    // A UB with dependent columns has no cell; refused before the inversion
    // would turn it into the identity and so into a cell of 1 Angstrom edges.
    if (!independent_columns(UB, SINGULAR_NORMALISED_DET)) {
        invalid_orientation();
        return false;
    }

    float ubt[9];
    transpose3(UB, ubt);
    float gstar[9];
    LWMATMUL(ubt, UB, gstar);

    float g[9];
    float d = 0.0f;
    int32_t ierr = 0;
    MINV(gstar, g, 3, 3, d, ierr);
    if (ierr != 0 || !(d > 0.0f)) {
        invalid_orientation();
        return false;
    }
    const Mat3Cref G(g);

    float cell[7];
    cell[6] = 1.0f / std::sqrt(d);
    for (int i = 1; i <= 3; ++i) cell[i - 1] = std::sqrt(G(i, i));
    // Rounding can carry a quotient of an almost flat cell past 1.
    cell[3] = K * std::acos(clamp_unit(G(2, 3) / (cell[1] * cell[2])));
    cell[4] = K * std::acos(clamp_unit(G(1, 3) / (cell[0] * cell[2])));
    cell[5] = K * std::acos(clamp_unit(G(1, 2) / (cell[0] * cell[1])));
    for (float v : cell) {
        if (!std::isfinite(v)) {
            invalid_orientation();
            return false;
        }
    }
    for (int i = 1; i <= 7; ++i) UBCOM.CELL(i) = cell[i - 1];
    // Every command that takes a new matrix derives its cell here.
    if (unitcell_links.matrix_in_use_changed) unitcell_links.matrix_in_use_changed();

    if (IQUIET == 0) DISPLAY_CELL();
    return CALCB(UBCOM.CELL, UBCOM.B);
}

bool CALCB(RealsCref<6> CELL, Mat3Ref B) {
    constexpr float K = 57.2958f;

    bool finite = true;
    for (int i = 1; i <= 6; ++i) finite = finite && std::isfinite(CELL(i));

    float g[9] = {};
    const Mat3Ref G(g);
    float d = 0.0f;
    int32_t ierr = 1;
    bool ok = false;
    if (finite) {
        for (int i = 1; i <= 3; ++i) G(i, i) = CELL(i) * CELL(i);
        for (int i = 1; i <= 2; ++i)
            for (int j = i + 1; j <= 3; ++j) {
                G(i, j) = CELL(i) * CELL(j) * std::cos(CELL(9 - i - j) / K);
                G(j, i) = G(i, j);
            }
        const float diagonal = G(1, 1) * G(2, 2) * G(3, 3);
        MINV(g, g, 3, 3, d, ierr);
        // A cell whose angles almost fail to close (G nearly singular) would
        // give a B of enormous or undefined elements: refused like one that
        // cannot close.
        ok = ierr == 0 && d > 0.0f && d > SINGULAR_NORMALISED_DET * diagonal;
    }
    if (!ok) {
        // The determinant shown is 0 when the inversion itself failed.
        const float shown = (finite && ierr == 0) ? d : 0.0f;
        WRITE_OUT(Line(" Error in Cell: Determinant of G = ").f(shown, 12, 3).str());
        return false;
    }

    const float as = std::sqrt(G(1, 1)), bs = std::sqrt(G(2, 2)), cs = std::sqrt(G(3, 3));
    const float cal = G(2, 3) / (bs * cs);
    const float cbe = G(1, 3) / (as * cs);
    const float cga = G(1, 2) / (as * bs);
    const float sga = sqrt_nonneg(1.0f - cga * cga);
    const float t = (cal - cbe * cga) / sga;

    float b[9] = {};
    const Mat3Ref Bn(b);
    Bn(1, 1) = as;
    Bn(1, 2) = bs * cga;
    Bn(2, 2) = bs * sga;
    Bn(1, 3) = cs * cbe;
    Bn(2, 3) = cs * t;
    Bn(3, 3) = cs * sqrt_nonneg(1.0f - cbe * cbe - t * t);
    for (int n = 0; n < 9; ++n) B.data()[n] = b[n];
    return true;
}

void TRANS(Mat3Cref T) {
    // A singular T would leave UB alone (or blow it up) while still
    // multiplying every list index by it: change nothing at all.
    if (!independent_columns(T, SINGULAR_NORMALISED_DET)) {
        WRITE_OUT(" Transformation Matrix is Singular: Try Again.");
        return;
    }
    float tinv[9];
    float det = 0.0f;
    int32_t ierr = 0;
    MINV(T.data(), tinv, 3, 3, det, ierr);

    float ub[9];
    LWMATMUL(UBCOM.UB, tinv, ub);
    for (int n = 0; n < 9; ++n) UBCOM.UB.data()[n] = ub[n];

    OMTOB(0);

    for (int i = 1; i <= list_entries_held(); ++i) {
        float h[3];
        for (int r = 1; r <= 3; ++r) {
            h[r - 1] = 0.0f;
            for (int c = 1; c <= 3; ++c) h[r - 1] += T(r, c) * LISTCOM.IHLST(c, i);
        }
        for (int r = 1; r <= 3; ++r) LISTCOM.IHLST(r, i) = h[r - 1];
    }

    save_experiment();
}

void METR(RealsCref<6> CELL, Mat3Ref GSTAR, float& DET) {
    constexpr float RAD = 0.017453292f;
    // An angle of exactly 90 degrees gives an exact zero, not cos(pi/2) in
    // 4-byte reals.
    auto cosine = [&](float angle) { return angle == 90.0f ? 0.0f : std::cos(angle * RAD); };
    float g[9];
    const Mat3Ref G(g);
    for (int i = 1; i <= 3; ++i) G(i, i) = CELL(i) * CELL(i);
    G(1, 2) = G(2, 1) = CELL(1) * CELL(2) * cosine(CELL(6));
    G(1, 3) = G(3, 1) = CELL(1) * CELL(3) * cosine(CELL(5));
    G(2, 3) = G(3, 2) = CELL(2) * CELL(3) * cosine(CELL(4));
    int32_t ierr = 0;
    MINV(g, GSTAR.data(), 3, 3, DET, ierr);
}

void MAKEB(RealsCref<6> CELL, Mat3Cref GSTAR, Mat3Ref B) {
    const float as = std::sqrt(GSTAR(1, 1)), bs = std::sqrt(GSTAR(2, 2)), cs = std::sqrt(GSTAR(3, 3));
    const float bet = std::acos(clamp_unit(GSTAR(1, 3) / (as * cs)));
    const float gam = std::acos(clamp_unit(GSTAR(1, 2) / (as * bs)));
    float b[9] = {};
    const Mat3Ref Bn(b);
    Bn(1, 1) = as;
    Bn(1, 2) = bs * std::cos(gam);
    Bn(2, 2) = bs * std::sin(gam);
    Bn(1, 3) = cs * std::cos(bet);
    Bn(2, 3) = -cs * std::sin(bet) * std::cos(CELL(4) / 57.295f);
    Bn(3, 3) = 1.0f / CELL(3);
    for (int n = 0; n < 9; ++n) B.data()[n] = b[n];
}

void BCALC(Mat3Ref B, RealsCref<6> CELL_COS, RealsCref<6> RCELL_COS) {
    const float c = CELL_COS(3), ca = CELL_COS(4);
    const float as = RCELL_COS(1), bs = RCELL_COS(2), cs = RCELL_COS(3);
    const float cbs = RCELL_COS(5), cgs = RCELL_COS(6);
    B(1, 1) = as;
    B(1, 2) = bs * cgs;
    B(1, 3) = cs * cbs;
    B(2, 1) = 0.0f;
    B(2, 2) = bs * sqrt_nonneg(1.0f - cgs * cgs);
    B(2, 3) = -cs * sqrt_nonneg(1.0f - cbs * cbs) * ca;
    B(3, 1) = 0.0f;
    B(3, 2) = 0.0f;
    B(3, 3) = 1.0f / c;
}

void RECIP(RealsCref<6> X, float& VOL, RealsRef<6> Y, float& RVOL) {
    const float x1 = X(1), x2 = X(2), x3 = X(3);
    const float c1 = X(4), c2 = X(5), c3 = X(6);
    const float vol = x1 * x2 * x3 * sqrt_nonneg(1.0f - c1 * c1 - c2 * c2 - c3 * c3 + 2.0f * c1 * c2 * c3);
    const float s1 = sqrt_nonneg(1.0f - c1 * c1);
    const float s2 = sqrt_nonneg(1.0f - c2 * c2);
    const float s3 = sqrt_nonneg(1.0f - c3 * c3);
    // Y may be X itself: every input is read above.
    Y(1) = x2 * x3 * s1 / vol;
    Y(2) = x3 * x1 * s2 / vol;
    Y(3) = x1 * x2 * s3 / vol;
    Y(4) = (c2 * c3 - c1) / (s2 * s3);
    Y(5) = (c3 * c1 - c2) / (s3 * s1);
    Y(6) = (c1 * c2 - c3) / (s1 * s2);
    VOL = vol;
    RVOL = 1.0f / vol;
}

void MULTMV(Mat3Cref M, RealsCref<3> V, RealsRef<3> C) {
    float c[3] = {0.0f, 0.0f, 0.0f};
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) c[i - 1] += M(i, j) * V(j);
    for (int i = 1; i <= 3; ++i) C(i) = c[i - 1];
}

void MULTVMV(RealsCref<3> U, Mat3Cref M, RealsCref<3> V, float& S) {
    float t[3];
    MULTMV(M, V, t);
    S = 0.0f;
    for (int i = 1; i <= 3; ++i) S += U(i) * t[i - 1];
}

void RLENGTH(RealsCref<3> V, float& L) { L = std::sqrt(V(1) * V(1) + V(2) * V(2) + V(3) * V(3)); }

int list_entries_held() { return std::clamp(LISTCOM.NREFLN, 0, NLST); }

void transpose3(Mat3Cref A, Mat3Ref AT) {
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) AT(i, j) = A(j, i);
}

}  // namespace kelvor
