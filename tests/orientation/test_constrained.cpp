// The constraint model: solver, constraint rows and the cell of a refined
// matrix.
#include <cmath>
#include <random>
#include <vector>

#include "orientation/Unitcell_constrained.h"
#include "refine_fixture.h"

namespace kelvor::test {
namespace {

class Constrained : public RefineTest {};

// A random symmetric matrix of order n with a well-conditioned diagonal.
std::vector<float> random_symmetric(int n, int ndim, std::mt19937& rng) {
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<float> a(static_cast<size_t>(ndim) * (n + 1), 0.0f);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i <= j; ++i) a[i + j * ndim] = a[j + i * ndim] = u(rng) + (i == j ? 3.0f : 0.0f);
    for (int i = 0; i < n; ++i) a[i + n * ndim] = u(rng);  // right-hand side
    return a;
}

TEST_F(Constrained, SolverGivesInverseSolutionAndDeterminant) {
    std::mt19937 rng(5);
    for (int n : {3, 9, 14}) {
        SCOPED_TRACE(n);
        const int ndim = 15;
        const std::vector<float> a0 = random_symmetric(n, ndim, rng);
        std::vector<float> a = a0;
        float det = 0.0f;
        int32_t rank = 0;
        int32_t ntemp[15];
        MXLNEQ(a.data(), n, ndim, det, rank, 1.0e-6f, ntemp, 1);
        ASSERT_EQ(rank, n);
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) {
                double s = 0.0;
                for (int k = 0; k < n; ++k) s += double(a0[i + k * ndim]) * a[k + j * ndim];
                EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1.0e-4) << i << "," << j;
            }
            double r = 0.0;
            for (int k = 0; k < n; ++k) r += double(a0[i + k * ndim]) * a[k + n * ndim];
            EXPECT_NEAR(r, a0[i + n * ndim], 1.0e-4) << "row " << i;
        }
        // Against the other inverse of the kit.
        std::vector<float> sq(static_cast<size_t>(ndim) * ndim, 0.0f), inv(sq.size());
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) sq[i + j * ndim] = a0[i + j * ndim];
        float det2 = 0.0f;
        int32_t ierr = 0;
        MINV(sq.data(), inv.data(), ndim, n, det2, ierr);
        EXPECT_NEAR(det / det2, 1.0, 1.0e-4);
    }
}

TEST_F(Constrained, SolverStopsAtASmallPivotAndTakesTheFirstOfEqualPivots) {
    // Largest remaining element 0.9e-6 at step 3: rank 2.
    float small[9] = {1.0f, 0.0f, 0.0f, 0.0f, 2.0f, 0.0f, 0.0f, 0.0f, 0.9e-6f};
    float det = 0.0f;
    int32_t rank = -1, ntemp[3];
    MXLNEQ(small, 3, 3, det, rank, 1.0e-6f, ntemp, 0);
    EXPECT_EQ(rank, 2);

    // [[0 2] [2 0]]: the 2 of row 2, column 1 is met first column by column
    // and is kept against the equal 2 of column 2.
    float a[6] = {0.0f, 2.0f, 2.0f, 0.0f, 4.0f, 6.0f};
    MXLNEQ(a, 2, 2, det, rank, 1.0e-6f, ntemp, 1);
    EXPECT_EQ(rank, 2);
    EXPECT_EQ(ntemp[0], 256 * 2 + 1);
    EXPECT_FLOAT_EQ(det, -4.0f);
    EXPECT_FLOAT_EQ(a[0], 0.0f);
    EXPECT_FLOAT_EQ(a[1], 0.5f);
    EXPECT_FLOAT_EQ(a[2], 0.5f);
    EXPECT_FLOAT_EQ(a[3], 0.0f);
    EXPECT_FLOAT_EQ(a[4], 3.0f);  // x1 = 6/2
    EXPECT_FLOAT_EQ(a[5], 2.0f);  // x2 = 4/2
}

// Reciprocal metric tensor of the columns of M (double).
void metric(const float* m, double g[3][3]) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            g[i][j] = 0.0;
            for (int k = 0; k < 3; ++k) g[i][j] += double(m[k + 3 * i]) * m[k + 3 * j];
        }
}

// How far a reciprocal metric is from the exact form of a system.
double form_violation(int sys, const double g[3][3]) {
    double v = std::fabs(g[1][2]);  // cos alpha* = 0 in every system
    if (sys != 2) v = std::max(v, std::fabs(g[0][1]));
    if (sys != 1) v = std::max(v, std::fabs(g[0][2]));
    if (sys == 2 || sys == 1) return std::max(v, sys == 2 ? std::fabs(g[0][2]) : std::fabs(g[0][1]));
    if (sys == 4 || sys == 6) v = std::max(v, std::fabs(g[0][0] - g[1][1]));
    if (sys == 5) v = std::max({std::fabs(g[0][2]), std::fabs(g[1][2]), std::fabs(g[0][0] - g[1][1]),
                                std::fabs(g[0][0] - 2.0 * g[0][1])});
    if (sys == 6) v = std::max(v, std::fabs(g[0][0] - g[2][2]));
    return v;
}

TEST_F(Constrained, RowsKeepTheFormOfEachSystemToFirstOrder) {
    // A starting matrix of each system's form; a normal matrix and right-hand
    // side whose free solution is I + eps R.  The constrained solution must
    // keep the metric's form up to second order in eps.
    struct Case {
        int sys;
        float cell[6];
        int nparm;
    };
    const Case cases[] = {
        {1, {6.1f, 7.3f, 8.2f, 90.0f, 104.5f, 90.0f}, 7}, {2, {5.2f, 6.8f, 7.9f, 90.0f, 90.0f, 112.0f}, 7},
        {3, {5.4f, 7.7f, 9.3f, 90.0f, 90.0f, 90.0f}, 6},  {4, {6.6f, 6.6f, 9.8f, 90.0f, 90.0f, 90.0f}, 5},
        {5, {4.76f, 4.76f, 12.99f, 90.0f, 90.0f, 120.0f}, 5}, {6, {8.4f, 8.4f, 8.4f, 90.0f, 90.0f, 90.0f}, 4},
    };
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    constexpr float EPS = 1.0e-3f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sys);
        float v0[9];
        CALCB(c.cell, v0);
        LSQCOM.X = Arr2<float, 3, 3>{};
        for (int k = 0; k < 9; ++k) LSQCOM.X.data()[k] = v0[k];
        PARAMS(0);

        // Normal matrix: three equal blocks of an SPD 3 by 3.
        const float a[3][3] = {{14.0f, 2.0f, -1.0f}, {2.0f, 11.0f, 3.0f}, {-1.0f, 3.0f, 17.0f}};
        float e[9];
        for (float& x : e) x = u(rng);
        LSQCOM.XA.fill(0.0f);
        for (int blk = 0; blk < 3; ++blk)
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) LSQCOM.XA(3 * blk + i + 1, 3 * blk + j + 1) = a[i][j];
        // XB = normal matrix times the parameters of I + eps E, row by row.
        for (int r = 0; r < 3; ++r)
            for (int j = 0; j < 3; ++j) {
                float s = 0.0f;
                for (int k = 0; k < 3; ++k) s += a[j][k] * ((r == k ? 1.0f : 0.0f) + EPS * e[3 * r + k]);
                LSQCOM.XB(3 * r + j + 1) = s;
            }

        int32_t ierr = -1, nparm = -1;
        CONSTR(c.sys, ierr, nparm);
        ASSERT_EQ(ierr, 0);
        EXPECT_EQ(nparm, c.nparm);

        float d[9], v[9];
        for (int r = 1; r <= 3; ++r)
            for (int col = 1; col <= 3; ++col) d[(r - 1) + 3 * (col - 1)] = LSQCOM.XB(3 * (r - 1) + col);
        LWMATMUL(v0, d, v);
        double g0[3][3], g[3][3];
        metric(v0, g0);
        metric(v, g);
        const double scale = g0[0][0];
        EXPECT_LT(form_violation(c.sys, g0) / scale, 1.0e-5);
        // First order would be about eps; what is left is of order eps^2.
        EXPECT_LT(form_violation(c.sys, g) / scale, 20.0 * EPS * EPS);
        double moved = 0.0;
        for (int k = 0; k < 9; ++k) moved = std::max(moved, std::fabs(double(d[k]) - (k % 4 == 0 ? 1.0 : 0.0)));
        EXPECT_GT(moved, 0.1 * EPS) << "the solution is not just the identity";
    }
}

TEST_F(Constrained, SystemNumbersOutsideTheTableAreRefused) {
    for (int sys : {0, 7}) {
        int32_t ierr = -1, nparm = 123;
        CONSTR(sys, ierr, nparm);
        EXPECT_EQ(ierr, 2);
        EXPECT_EQ(nparm, 123);
    }
}

TEST_F(Constrained, CellOfARefinedMatrix) {
    // A near-hexagonal matrix: exact right and hexagonal angles after the
    // form is imposed.
    float b[9];
    const float hex[6] = {4.76f, 4.77f, 12.99f, 90.02f, 89.97f, 119.96f};
    CALCB(hex, b);
    for (int k = 0; k < 9; ++k) LSQCOM.X.data()[k] = b[k];
    PARAMS(5);
    EXPECT_EQ(LSQCOM.A1(7), 90.0f);
    EXPECT_EQ(LSQCOM.A1(8), 90.0f);
    EXPECT_EQ(LSQCOM.A1(9), 120.0f);
    EXPECT_NEAR(LSQCOM.A1(1), LSQCOM.A1(2), 1.0e-6);

    // Free cell: a beta beyond 90 comes through the arc tangent.
    const float mono[6] = {6.1f, 7.3f, 8.2f, 90.0f, 125.0f, 90.0f};
    CALCB(mono, b);
    for (int k = 0; k < 9; ++k) LSQCOM.X.data()[k] = b[k];
    PARAMS(0);
    EXPECT_NEAR(LSQCOM.A1(8), 125.0f, 2.0e-3);
    EXPECT_NEAR(LSQCOM.VOL * LSQCOM.RVOL, 1.0f, 1.0e-5);

    float cell[6] = {0.2f, 0.3f, 0.1f, 0.01f, -0.02f, 0.4f};
    const float kept[6] = {0.2f, 0.3f, 0.1f, 0.01f, -0.02f, 0.4f};
    SYMFIXA(cell, 0);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(cell[i], kept[i]);
    SYMFIXA(cell, 4);
    EXPECT_NEAR(cell[0], std::sqrt(0.06f), 1.0e-7);
    EXPECT_EQ(cell[0], cell[1]);
    EXPECT_EQ(cell[3], 0.0f);
    EXPECT_EQ(cell[4], 0.0f);
    EXPECT_EQ(cell[5], 0.0f);
}

}  // namespace
}  // namespace kelvor::test
