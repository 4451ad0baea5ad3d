// The matrix and vector kit: products, normalisation, frames and the general
// inverse with its failure results, which callers rely on.
#include <cmath>
#include <vector>

#include "orientation/UBCALCS.h"
#include "orientation_fixture.h"

using namespace kelvor;
using kelvor::test::OrientationTest;

namespace {

using MatrixKit = OrientationTest;

// Square matrix of order n, given by rows, stored by columns with leading
// dimension ndim; elements outside the block hold a sentinel.
std::vector<float> by_columns(const std::vector<std::vector<float>>& rows, int ndim, float fill = 0.0f) {
    std::vector<float> m(ndim * ndim, fill);
    for (size_t i = 0; i < rows.size(); ++i)
        for (size_t j = 0; j < rows.size(); ++j) m[i + j * ndim] = rows[i][j];
    return m;
}

}  // namespace

TEST_F(MatrixKit, ProductCrossAndUnitVectors) {
    const float a[9] = {1, 4, 7, 2, 5, 8, 3, 6, 10};  // rows (1 2 3) (4 5 6) (7 8 10)
    const float ident[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    float c[9];
    LWMATMUL(a, ident, c);
    for (int n = 0; n < 9; ++n) EXPECT_EQ(c[n], a[n]);
    LWMATMUL(a, a, c);  // row 1 of A*A: 1+8+21, 2+10+24, 3+12+30
    EXPECT_EQ(c[0], 30.0f);
    EXPECT_EQ(c[3], 36.0f);
    EXPECT_EQ(c[6], 45.0f);

    float x[3];
    const float e1[3] = {1, 0, 0}, e2[3] = {0, 1, 0}, u[3] = {1, 2, 3}, v[3] = {4, 5, 6};
    VCROSS(e1, e2, x);
    EXPECT_EQ(x[0], 0.0f); EXPECT_EQ(x[1], 0.0f); EXPECT_EQ(x[2], 1.0f);
    VCROSS(u, v, x);
    EXPECT_EQ(x[0], -3.0f); EXPECT_EQ(x[1], 6.0f); EXPECT_EQ(x[2], -3.0f);

    struct Case { float in[3], out[3]; };
    const Case cases[] = {
        {{3, 4, 0}, {0.6f, 0.8f, 0}},
        {{0, 0, 0}, {0, 0, 0}},          // a zero vector stays zero
        {{1.0e-7f, 0, 0}, {0.1f, 0, 0}}, // a tiny one grows by 1.0e6 instead
    };
    for (const Case& k : cases) {
        float w[3] = {k.in[0], k.in[1], k.in[2]};
        UNITL(w);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(w[i], k.out[i], 1e-7f) << k.in[0];
    }
}

TEST_F(MatrixKit, OrthogBuildsRightHandedFrame) {
    const float v1[3] = {2, 0, 0}, v2[3] = {1, 1, 0};
    float x[9];
    ORTHOG(v1, v2, x);
    const float ident[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int n = 0; n < 9; ++n) EXPECT_NEAR(x[n], ident[n], 1e-7f);

    // Parallel vectors: no normal, so columns 2 and 3 are zero.
    const float p[3] = {4, 0, 0};
    ORTHOG(v1, p, x);
    for (int n = 3; n < 9; ++n) EXPECT_EQ(x[n], 0.0f);
}

TEST_F(MatrixKit, InverseOfSmallMatrices) {
    struct Case {
        std::vector<std::vector<float>> rows;
        float det;
        std::vector<std::vector<float>> inverse;
    };
    const Case cases[] = {
        {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 1.0f, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
        {{{0, 1}, {1, 0}}, -1.0f, {{0, 1}, {1, 0}}},  // needs a row exchange
        {{{4, 7}, {2, 6}}, 10.0f, {{0.6f, -0.7f}, {-0.2f, 0.4f}}},
        {{{2, 0, 0}, {0, 0, 3}, {0, 4, 0}}, -24.0f, {{0.5f, 0, 0}, {0, 0, 0.25f}, {0, 1.0f / 3, 0}}},
    };
    for (const Case& k : cases) {
        const int n = static_cast<int>(k.rows.size());
        std::vector<float> a = by_columns(k.rows, n), b(n * n, -99.0f);
        float det = 0;
        int32_t ierr = -1;
        MINV(a.data(), b.data(), n, n, det, ierr);
        EXPECT_EQ(ierr, 0);
        EXPECT_NEAR(det, k.det, 1e-5f);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) EXPECT_NEAR(b[i + j * n], k.inverse[i][j], 1e-6f) << i << j;
        EXPECT_EQ(a, by_columns(k.rows, n)) << "A must be left unchanged";
    }
}

TEST_F(MatrixKit, InverseInPlaceAndWithinLargerArray) {
    // Same array for A and B.
    std::vector<float> a = by_columns({{4, 7}, {2, 6}}, 2);
    float det = 0;
    int32_t ierr = -1;
    MINV(a.data(), a.data(), 2, 2, det, ierr);
    EXPECT_EQ(ierr, 0);
    EXPECT_NEAR(a[0], 0.6f, 1e-6f);
    EXPECT_NEAR(a[2], -0.7f, 1e-6f);

    // NDIM 6, N 3: only the leading block is read and written.
    std::vector<float> big = by_columns({{2, 0, 0}, {0, 4, 0}, {0, 0, 5}}, 6, 0.0f);
    for (int j = 0; j < 6; ++j)
        for (int i = 0; i < 6; ++i)
            if (i >= 3 || j >= 3) big[i + j * 6] = std::nanf("");  // never to be read
    std::vector<float> out(36, 77.0f);
    MINV(big.data(), out.data(), 6, 3, det, ierr);
    EXPECT_EQ(ierr, 0);
    EXPECT_NEAR(det, 40.0f, 1e-5f);
    EXPECT_NEAR(out[0], 0.5f, 1e-7f);
    EXPECT_NEAR(out[2 + 2 * 6], 0.2f, 1e-7f);
    for (int j = 0; j < 6; ++j)
        for (int i = 0; i < 6; ++i)
            if (i >= 3 || j >= 3) {
                EXPECT_EQ(out[i + j * 6], 77.0f) << i << j;
            }
}

TEST_F(MatrixKit, SingularMatrices) {
    // A row of zeros: reported once, identity and determinant 1.
    std::vector<float> a = by_columns({{1, 2, 3}, {0, 0, 0}, {4, 5, 6}}, 3), b(9, 5.0f);
    float det = 0;
    int32_t ierr = 0;
    MINV(a.data(), b.data(), 3, 3, det, ierr);
    EXPECT_EQ(ierr, 1);
    EXPECT_EQ(det, 1.0f);
    EXPECT_EQ(b, by_columns({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 3));
    EXPECT_EQ(console(), std::vector<std::string>{"  Singular matrix."});

    // Singular without a zero row: not reported, tiny determinant, huge inverse.
    env.win().clear_record();
    std::vector<float> s = by_columns({{1, 2}, {2, 4}}, 2), si(4);
    MINV(s.data(), si.data(), 2, 2, det, ierr);
    EXPECT_EQ(ierr, 0);
    EXPECT_LT(std::fabs(det), 1e-19f);
    EXPECT_GT(std::fabs(det), 0.0f);
    EXPECT_GT(std::fabs(si[0]), 1e18f);
    EXPECT_TRUE(console().empty());

    // Order above the declared dimension (or the kit's 16): outputs untouched.
    for (auto [ndim, n] : {std::pair{3, 4}, std::pair{17, 17}}) {
        std::vector<float> m(ndim * ndim, 1.0f), r(ndim * ndim, 3.0f);
        float d = 42.0f;
        MINV(m.data(), r.data(), ndim, n, d, ierr);
        EXPECT_EQ(ierr, 1);
        EXPECT_EQ(d, 42.0f);
        EXPECT_EQ(r, std::vector<float>(ndim * ndim, 3.0f));
    }
    EXPECT_TRUE(console().empty());
}

TEST_F(MatrixKit, DoublePrecisionInverseOfHilbertMatrices) {
    // The Hilbert matrices are badly conditioned and have exact integer
    // inverses: H^-1(i,j) = (-1)^(i+j) (i+j-1) C(n+i-1,n-j) C(n+j-1,n-i) C(i+j-2,i-1)^2.
    auto binom = [](int n, int k) {
        double r = 1;
        for (int i = 1; i <= k; ++i) r = r * (n - k + i) / i;
        return r;
    };
    for (int n = 3; n <= 6; ++n) {
        const int ndim = 8;
        std::vector<double> z(ndim * ndim, 0.0), y(ndim * ndim, -1.0);
        for (int i = 1; i <= n; ++i)
            for (int j = 1; j <= n; ++j) z[(i - 1) + (j - 1) * ndim] = 1.0 / (i + j - 1);
        double det = 0;
        int32_t ierr = -1;
        MINV8(z.data(), y.data(), ndim, n, det, ierr);
        ASSERT_EQ(ierr, 0);
        for (int i = 1; i <= n; ++i)
            for (int j = 1; j <= n; ++j) {
                const double exact = ((i + j) % 2 ? -1 : 1) * (i + j - 1) * binom(n + i - 1, n - j) *
                                     binom(n + j - 1, n - i) * std::pow(binom(i + j - 2, i - 1), 2);
                EXPECT_NEAR(y[(i - 1) + (j - 1) * ndim], exact, 1e-6 * std::fabs(exact)) << n << i << j;
            }
        // The rest of Y is the identity.
        for (int i = 1; i <= ndim; ++i)
            for (int j = 1; j <= ndim; ++j)
                if (i > n || j > n) {
                    EXPECT_EQ(y[(i - 1) + (j - 1) * ndim], i == j ? 1.0 : 0.0);
                }
    }
}

TEST_F(MatrixKit, LuFactorsRecordEveryPivotRow) {
    // Rows (1 2) (3 4): the second row wins (scaled 0.75 against 0.5).
    double a[4] = {1, 3, 2, 4};
    int32_t indx[2] = {0, 0};
    double d = 0;
    int32_t ierr = -1;
    LUDCMP(a, 2, indx, 2, d, ierr);
    EXPECT_EQ(ierr, 0);
    EXPECT_EQ(indx[0], 2);
    EXPECT_EQ(indx[1], 2);  // recorded also when no exchange is made
    EXPECT_EQ(d, -1.0);
    double rhs[2] = {5, 6};  // x + 2y = 5, 3x + 4y = 6  ->  x = -4, y = 4.5
    LUBKSB(a, 2, indx, 2, rhs);
    EXPECT_NEAR(rhs[0], -4.0, 1e-12);
    EXPECT_NEAR(rhs[1], 4.5, 1e-12);

    // Equal merits (rows (1 0.5) and (2 1.5), both scaled to 1): the later
    // row is taken.
    double e[4] = {1, 2, 0.5, 1.5};
    LUDCMP(e, 2, indx, 2, d, ierr);
    EXPECT_EQ(indx[0], 2);
}
