// The fit of TLSQ: the linear estimate of the reciprocal metric and the
// Gauss-Newton refinement of the reciprocal cell, both unweighted and held to
// the crystal system.
//
// Degree factors: the refinement and the metric use pi as the 4-byte real
// 3.1415927 over 180 rounded to a 4-byte real; the derivatives keep that
// quotient in 8 bytes; the calculated Q uses the 8-byte pi.  They set the
// last digits of the results, so each routine keeps its own.

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "orientation/UBCALCS.h"
#include "kit/FILES.h"
#include "symmetry/REFINE.h"

namespace kelvor {

namespace {

using Cols6 = Arr2<double, NLST, 6>;  // one row per reflection, one column per parameter
using Vec6 = Arr1<double, 6>;

// A normal matrix whose columns, scaled to unit length, leave a Cholesky
// pivot below this is singular: one column is then explained by the others
// to ten digits, and its inverse would be noise.
constexpr double SCALED_PIVOT_LIMIT = 1.0e-10;

// A metric is that of a cell when its normalised determinant (the square
// of the volume of the cell of unit edges with its angles) exceeds this.
constexpr double NORMALISED_DET_LIMIT = 1.0e-10;

// A shift within this many units in the last place of its parameter changes
// nothing that the cell can show: the computed shifts of a converged fit
// scatter over the last few bits.
constexpr double SHIFT_ULPS = 4.0;

// Relative change of the sum of squares below which a shift has not moved
// the fit.  Near the minimum the sum changes with the square of the
// distance from it, so this leaves the cell some 1e-5 of its uncertainties
// from the minimum, far below the printed digits.
constexpr double SUMSQ_UNCHANGED = 1.0e-10;

void singular_matrix() { WRITE_OUT("  Singular matrix."); }

void no_fit_line() {
    WRITE_OUT("  THE REFLECTIONS DO NOT FIT THIS CRYSTAL SYSTEM");
    WRITE_OUT_CR(1);
}

// True when the leading N by N block of the symmetric matrix A is singular
// measured against its own scale.  The test is made on the matrix scaled to
// a unit diagonal, so it does not depend on the units of the parameters.
bool singular_to_scale(const Mat6& A, int N) {
    double diag[6], l[6][6] = {};
    for (int i = 1; i <= N; ++i) {
        diag[i - 1] = A(i, i);
        if (!std::isfinite(diag[i - 1]) || !(diag[i - 1] > 0.0)) return true;
    }
    for (int j = 1; j <= N; ++j) {
        double p = 1.0;  // the scaled diagonal
        for (int k = 1; k < j; ++k) p -= l[j - 1][k - 1] * l[j - 1][k - 1];
        if (!(p > SCALED_PIVOT_LIMIT)) return true;
        const double root = std::sqrt(p);
        l[j - 1][j - 1] = root;
        for (int i = j + 1; i <= N; ++i) {
            double s = A(i, j) / std::sqrt(diag[i - 1] * diag[j - 1]);
            for (int k = 1; k < j; ++k) s -= l[i - 1][k - 1] * l[j - 1][k - 1];
            l[i - 1][j - 1] = s / root;
        }
    }
    return false;
}

// True when the six metric coefficients G*11, G*22, G*33, G*12, G*13, G*23
// are those of a real cell: positive diagonal, and off-diagonal terms that
// make cosines within -1 to 1 which close a cell.
bool metric_of_a_cell(const double g[6]) {
    for (int i = 0; i < 6; ++i)
        if (!std::isfinite(g[i])) return false;
    if (!(g[0] > 0.0 && g[1] > 0.0 && g[2] > 0.0)) return false;
    const double ca = g[5] / std::sqrt(g[1] * g[2]);
    const double cb = g[4] / std::sqrt(g[0] * g[2]);
    const double cg = g[3] / std::sqrt(g[0] * g[1]);
    if (!(std::fabs(ca) < 1.0 && std::fabs(cb) < 1.0 && std::fabs(cg) < 1.0)) return false;
    return 1.0 - ca * ca - cb * cb - cg * cg + 2.0 * ca * cb * cg > NORMALISED_DET_LIMIT;
}

// Unweighted least squares: V := the NPAR coefficients that best take the
// columns of C to Q, CTCINV := the inverse normal matrix.
void MAKEDP(const Cols6& C, const ObsReals& Q, int32_t NOBS, int32_t NPAR, Vec6& V, Mat6& CTCINV,
            int32_t& IERR) {
    Mat6 ctc;
    Vec6 ctq;
    for (int j = 1; j <= NPAR; ++j) {
        double s = 0.0;
        for (int k = 1; k <= NOBS; ++k) s += C(k, j) * Q(k);
        ctq(j) = s;
        for (int i = 1; i <= NPAR; ++i) {
            double t = 0.0;
            for (int k = 1; k <= NOBS; ++k) t += C(k, i) * C(k, j);
            ctc(i, j) = t;
        }
    }
    // The inversion itself reports only a row of zeros; dependent columns
    // would pass it with an enormous inverse.
    if (singular_to_scale(ctc, NPAR)) {
        singular_matrix();
        IERR = 1;
        return;
    }
    double det = 0.0;
    MINV8(ctc.data(), CTCINV.data(), 6, NPAR, det, IERR);
    if (IERR != 0) {
        IERR = 1;
        return;
    }
    for (int i = 1; i <= NPAR; ++i) {
        double s = 0.0;
        for (int j = 1; j <= NPAR; ++j) s += CTCINV(i, j) * ctq(j);
        V(i) = s;
    }
    IERR = 0;
}

// NPAR of the system, and the columns of the estimate folded to it.
void XTL(int32_t ICRYS, Cols6& C, int32_t NOBS, int32_t& NPAR) {
    static constexpr int32_t NPARS[7] = {6, 4, 4, 3, 2, 2, 1};
    NPAR = NPARS[ICRYS];
    for (int i = 1; i <= NOBS; ++i) {
        switch (ICRYS) {
        case 1: C(i, 4) = C(i, 5); break;
        case 4:
            C(i, 1) = C(i, 1) + C(i, 2);
            C(i, 2) = C(i, 3);
            break;
        case 5:
            C(i, 1) = C(i, 1) + C(i, 2) + 0.5 * C(i, 4);
            C(i, 2) = C(i, 3);
            break;
        case 6: C(i, 1) = C(i, 1) + C(i, 2) + C(i, 3); break;
        default: break;
        }
    }
}

// The solved values of the system into the six metric coefficients.
void CLGEOM(int32_t ICRYS, Vec6& G) {
    switch (ICRYS) {
    case 1:
        G(5) = G(4);
        G(4) = 0.0;
        G(6) = 0.0;
        break;
    case 2:
        G(5) = 0.0;
        G(6) = 0.0;
        break;
    case 3: G(4) = G(5) = G(6) = 0.0; break;
    case 4:
    case 5:
        G(3) = G(2);
        G(2) = G(1);
        G(4) = ICRYS == 5 ? 0.5 * G(1) : 0.0;
        G(5) = G(6) = 0.0;
        break;
    case 6:
        G(2) = G(1);
        G(3) = G(1);
        G(4) = G(5) = G(6) = 0.0;
        break;
    default: break;
    }
}

// D := derivatives of Qcalc by the parameters of the system, angles per
// radian.
void DCALC(const ObsInts& H, const ObsInts& K, const ObsInts& L, int32_t NOBS, const Cell6& RCELL, int32_t ICRYS,
           Cols6& D) {
    const double DTR = static_cast<double>(3.1415927f) / 180.0;
    const double as = RCELL(1), bs = RCELL(2), cs = RCELL(3);
    const double ca = std::cos(RCELL(4) * DTR), cb = std::cos(RCELL(5) * DTR), cg = std::cos(RCELL(6) * DTR);
    const double sa = std::sin(RCELL(4) * DTR), sb = std::sin(RCELL(5) * DTR), sg = std::sin(RCELL(6) * DTR);
    for (int i = 1; i <= NOBS; ++i) {
        const double h = H(i), k = K(i), l = L(i);
        D(i, 1) = 2.0 * h * h * as + 2.0 * h * k * bs * cg + 2.0 * h * l * cs * cb;
        D(i, 2) = 2.0 * k * k * bs + 2.0 * h * k * as * cg + 2.0 * k * l * cs * ca;
        D(i, 3) = 2.0 * l * l * cs + 2.0 * h * l * as * cb + 2.0 * k * l * bs * ca;
        D(i, 4) = -2.0 * k * l * bs * cs * sa;
        D(i, 5) = -2.0 * h * l * as * cs * sb;
        D(i, 6) = -2.0 * h * k * as * bs * sg;
        switch (ICRYS) {
        case 1: D(i, 4) = D(i, 5); break;
        case 2: D(i, 4) = D(i, 6); break;
        case 4:
        case 5:
            D(i, 1) = D(i, 1) + D(i, 2);
            D(i, 2) = D(i, 3);
            break;
        case 6: D(i, 1) = D(i, 1) + D(i, 2) + D(i, 3); break;
        default: break;
        }
    }
}

// Sum of squares of the differences Qobs - Qcalc.
double sum_of_squares(const ObsReals& deltq, int32_t NOBS) {
    double s = 0.0;
    for (int i = 1; i <= NOBS; ++i) s += deltq(i) * deltq(i);
    return s;
}

// Index in RCELL of the first parameter that refined parameter i moves.
int carried_element(int32_t ICRYS, int i) {
    switch (ICRYS) {
    case 1: return i == 4 ? 5 : i;
    case 2: return i == 4 ? 6 : i;
    case 4:
    case 5: return i == 1 ? 1 : 3;
    case 6: return 1;
    default: return i;
    }
}

// True when no shift would move its parameter by more than the last digits
// of a double: every shift within a few units in the last place of the
// value it is added to.
bool shifts_unrepresentable(const Vec6& dp, const Cell6& RCELL, int32_t ICRYS, int32_t NPAR) {
    for (int i = 1; i <= NPAR; ++i) {
        const double value = std::fabs(RCELL(carried_element(ICRYS, i)));
        if (!(std::fabs(dp(i)) <= SHIFT_ULPS * std::numeric_limits<double>::epsilon() * value)) return false;
    }
    return true;
}

}  // namespace

void ESTIMATE(int32_t ICRYS, const ObsReals& DO, const ObsInts& H, const ObsInts& K, const ObsInts& L,
              int32_t NOBS, int32_t& NPAR, Cell6& RCELL, ObsReals& QO, int32_t& IERR) {
    Cols6 C;
    for (int i = 1; i <= NOBS; ++i) {
        const double h = H(i), k = K(i), l = L(i);
        C(i, 1) = h * h;
        C(i, 2) = k * k;
        C(i, 3) = l * l;
        C(i, 4) = 2.0 * h * k;
        C(i, 5) = 2.0 * h * l;
        C(i, 6) = 2.0 * k * l;
        QO(i) = 1.0 / (DO(i) * DO(i));
    }
    XTL(ICRYS, C, NOBS, NPAR);

    // The triclinic fit asks for one reflection more than its parameters.
    if (NPAR > NOBS || (ICRYS == 0 && NOBS <= 6)) {
        WRITE_OUT(std::string("  INSUFFICIENT REFLECTIONS SET FOR LEAST-SQUARES IN") + " THIS CRYSTAL SYSTEM");
        WRITE_OUT_CR(1);
        IERR = 1;
        return;
    }

    Vec6 g;
    Mat6 ctcinv;
    MAKEDP(C, QO, NOBS, NPAR, g, ctcinv, IERR);
    if (IERR != 0) return;
    CLGEOM(ICRYS, g);

    // Inconsistent or badly indexed reflections can give coefficients that
    // no cell has; their square roots and cosines would be meaningless.
    if (!metric_of_a_cell(g.data())) {
        no_fit_line();
        IERR = 1;
        return;
    }
    RCELL(1) = std::sqrt(g(1));
    RCELL(2) = std::sqrt(g(2));
    RCELL(3) = std::sqrt(g(3));
    RCELL(4) = g(6) / (RCELL(2) * RCELL(3));
    RCELL(5) = g(5) / (RCELL(1) * RCELL(3));
    RCELL(6) = g(4) / (RCELL(1) * RCELL(2));
    IERR = 0;
}

void NONLIN(const ObsInts& H, const ObsInts& K, const ObsInts& L, int32_t ICRYS, int32_t NOBS, int32_t NPAR,
            Cell6& RCELL, const ObsReals& QO, Mat6& DTDINV, int32_t& IERR, tlsq_stop_t* STOP) {
    constexpr float DTR = 3.1415927f / 180.0f;
    constexpr double CONVERGED = 1.0e-14;
    constexpr int MAX_CYCLE = 50;  // compared before the count is raised: 51 cycles at most

    for (int j = 4; j <= 6; ++j) RCELL(j) = std::acos(RCELL(j)) / DTR;

    Mat6 dinvold;
    Cols6 D;
    ObsReals dc, deltq;
    Vec6 dp;
    int ncycle = 0;
    tlsq_stop_t stop{0, TLSQ_CYCLE_LIMIT};
    double sumsq_before = -1.0;  // of the cell before the last shift; none yet
    while (ncycle <= MAX_CYCLE) {
        ++ncycle;
        double varfit = 0.0;
        QCALC(H, K, L, NOBS, NPAR, dc, RCELL, QO, deltq, varfit);
        const double sumsq = sum_of_squares(deltq, NOBS);

        // The last shift no longer moved the fit: the sums of squares before
        // and after it agree to a relative 1e-10.
        if (sumsq_before >= 0.0 && std::fabs(sumsq - sumsq_before) <= SUMSQ_UNCHANGED * sumsq_before) {
            stop = {ncycle, TLSQ_SUMSQ_UNCHANGED};
            break;
        }
        sumsq_before = sumsq;
        DCALC(H, K, L, NOBS, RCELL, ICRYS, D);
        MAKEDP(D, deltq, NOBS, NPAR, dp, DTDINV, IERR);
        if (IERR != 0) {
            IERR = 1;
            return;
        }

        if (ICRYS == 0)
            for (int j = 4; j <= 6; ++j) dp(j) /= DTR;
        else if (ICRYS == 1 || ICRYS == 2)
            dp(4) /= DTR;

        bool converged = true;
        for (int i = 1; i <= NPAR; ++i)
            if (std::fabs(dp(i)) > CONVERGED) converged = false;
        if (converged) {
            stop = {ncycle, TLSQ_SHIFTS_BELOW_LIMIT};
            break;
        }
        // Shifts that the parameters cannot hold (an angle near 90 degrees
        // has no digit at 1e-14) change nothing.
        if (shifts_unrepresentable(dp, RCELL, ICRYS, NPAR)) {
            stop = {ncycle, TLSQ_SHIFTS_UNREPRESENTABLE};
            break;
        }

        for (int j = 1; j <= NPAR; ++j)
            for (int i = 1; i <= NPAR; ++i) dinvold(i, j) = DTDINV(i, j);

        switch (ICRYS) {
        case 0:
            for (int j = 1; j <= 6; ++j) RCELL(j) += dp(j);
            break;
        case 1:
        case 2:
            for (int j = 1; j <= 3; ++j) RCELL(j) += dp(j);
            RCELL(ICRYS == 1 ? 5 : 6) += dp(4);
            break;
        case 3:
            for (int j = 1; j <= 3; ++j) RCELL(j) += dp(j);
            break;
        case 4:
        case 5:
            RCELL(1) += dp(1);
            RCELL(2) += dp(1);
            RCELL(3) += dp(2);
            break;
        default:
            for (int j = 1; j <= 3; ++j) RCELL(j) += dp(1);
            break;
        }

        // A wild step can leave angles that no longer close a cell.
        Mat6 gs;
        MGSTAR(RCELL, gs);
        const double g[6] = {gs(1, 1), gs(2, 2), gs(3, 3), gs(1, 2), gs(1, 3), gs(2, 3)};
        if (!metric_of_a_cell(g)) {
            no_fit_line();
            IERR = 2;
            return;
        }
    }

    if (stop.cycle == 0) stop.cycle = ncycle;
    if (STOP) *STOP = stop;

    // The inverse handed on is that of the cycle before the last one.
    --ncycle;
    if (ncycle > 0)
        for (int j = 1; j <= NPAR; ++j)
            for (int i = 1; i <= NPAR; ++i) DTDINV(i, j) = dinvold(i, j);
    IERR = 0;
}

void QCALC(const ObsInts& H, const ObsInts& K, const ObsInts& L, int32_t NOBS, int32_t NPAR, ObsReals& DC,
           const Cell6& RCELL, const ObsReals& QO, ObsReals& DELTQ, double& VARFIT) {
    const double DTR = 3.141592653589793 / 180.0;
    double gs[3][3];
    gs[0][0] = RCELL(1) * RCELL(1);
    gs[1][1] = RCELL(2) * RCELL(2);
    gs[2][2] = RCELL(3) * RCELL(3);
    gs[0][1] = gs[1][0] = RCELL(1) * RCELL(2) * std::cos(RCELL(6) * DTR);
    gs[0][2] = gs[2][0] = RCELL(1) * RCELL(3) * std::cos(RCELL(5) * DTR);
    gs[1][2] = gs[2][1] = RCELL(2) * RCELL(3) * std::cos(RCELL(4) * DTR);

    double sum = 0.0;
    for (int i = 1; i <= NOBS; ++i) {
        const double h[3] = {static_cast<double>(H(i)), static_cast<double>(K(i)), static_cast<double>(L(i))};
        double gh[3];
        for (int r = 0; r < 3; ++r) gh[r] = gs[r][0] * h[0] + gs[r][1] * h[1] + gs[r][2] * h[2];
        const double q = h[0] * gh[0] + h[1] * gh[1] + h[2] * gh[2];
        DC(i) = std::sqrt(1.0 / q);
        DELTQ(i) = QO(i) - q;
        sum += DELTQ(i) * DELTQ(i);
    }
    // Without a degree of freedom there is no variance of fit; nothing
    // uses it then.
    VARFIT = NOBS > NPAR ? sum / (NOBS - NPAR) : 0.0;
}

void MGSTAR(const Cell6& RCELL, Mat6& GSTAR) {
    constexpr float DTR = 3.1415927f / 180.0f;
    GSTAR(1, 1) = RCELL(1) * RCELL(1);
    GSTAR(2, 2) = RCELL(2) * RCELL(2);
    GSTAR(3, 3) = RCELL(3) * RCELL(3);
    GSTAR(1, 2) = GSTAR(2, 1) = RCELL(1) * RCELL(2) * std::cos(RCELL(6) * DTR);
    GSTAR(1, 3) = GSTAR(3, 1) = RCELL(1) * RCELL(3) * std::cos(RCELL(5) * DTR);
    GSTAR(2, 3) = GSTAR(3, 2) = RCELL(2) * RCELL(3) * std::cos(RCELL(4) * DTR);
}

}  // namespace kelvor
