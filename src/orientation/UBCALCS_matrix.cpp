// 3 by 3 products, vector helpers and the general inverse.
//
// The inverse works on an LU decomposition in 8-byte reals (Crout's ordering,
// row scaling for the choice of pivots).  Callers rely on its failure results:
// only a row of zeros is reported, the inverse then being the identity and
// the determinant 1.0; any other singular matrix yields a tiny determinant,
// which the caller tests itself.

#include <cmath>
#include <vector>

#include "orientation/UBCALCS.h"
#include "kit/FILES.h"

namespace kelvor {

namespace {

constexpr int MAX_ORDER = 16;  // size of the table of row scales

// Element (i,j), 1-based, of an NDIM by NDIM array stored by columns.
inline double& at(double* a, int ndim, int i, int j) { return a[(i - 1) + (j - 1) * ndim]; }
inline double at(const double* a, int ndim, int i, int j) { return a[(i - 1) + (j - 1) * ndim]; }

}  // namespace

void LWMATMUL(Mat3Cref A, Mat3Cref B, Mat3Ref C) {
    float c[9] = {};
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j)
            for (int k = 1; k <= 3; ++k) c[(i - 1) + (j - 1) * 3] += A(i, k) * B(k, j);
    for (int n = 0; n < 9; ++n) C.data()[n] = c[n];
}

void VCROSS(RealsCref<3> A, RealsCref<3> B, RealsRef<3> C) {
    const float c1 = A(2) * B(3) - A(3) * B(2);
    const float c2 = A(3) * B(1) - A(1) * B(3);
    const float c3 = A(1) * B(2) - A(2) * B(1);
    C(1) = c1;
    C(2) = c2;
    C(3) = c3;
}

void UNITL(RealsRef<3> V) {
    const float len = std::sqrt(V(1) * V(1) + V(2) * V(2) + V(3) * V(3));
    const float divisor = len < 1.0e-6f ? 1.0e-6f : len;
    for (int i = 1; i <= 3; ++i) V(i) /= divisor;
}

void ORTHOG(RealsCref<3> V1, RealsCref<3> V2, Mat3Ref X) {
    float c1[3] = {V1(1), V1(2), V1(3)};
    float c3[3];
    VCROSS(V1, V2, c3);
    UNITL(c1);
    UNITL(c3);
    float c2[3];
    VCROSS(c3, c1, c2);
    for (int i = 1; i <= 3; ++i) {
        X(i, 1) = c1[i - 1];
        X(i, 2) = c2[i - 1];
        X(i, 3) = c3[i - 1];
    }
}

void MINV(const float* A, float* B, int NDIM, int N, float& DET, int32_t& IERR) {
    IERR = 1;
    if (N < 1 || N > NDIM || N > MAX_ORDER) return;
    IERR = 0;

    // Work arrays on the stack for the sizes the program uses (the search of
    // INDC inverts a 3 by 3 matrix for every trial); larger ones on the heap.
    const size_t size = static_cast<size_t>(NDIM) * NDIM;
    double z_small[MAX_ORDER * MAX_ORDER], y_small[MAX_ORDER * MAX_ORDER];
    std::vector<double> z_large, y_large;
    double* z = z_small;
    double* y = y_small;
    if (NDIM > MAX_ORDER) {
        z_large.resize(size);
        y_large.resize(size);
        z = z_large.data();
        y = y_large.data();
    }
    for (size_t k = 0; k < size; ++k) z[k] = 0.0;
    for (int j = 1; j <= N; ++j)
        for (int i = 1; i <= N; ++i) at(z, NDIM, i, j) = A[(i - 1) + (j - 1) * NDIM];

    double det8 = 1.0;
    MINV8(z, y, NDIM, N, det8, IERR);

    // Copied also after a failure: the callers then receive the identity.
    for (int j = 1; j <= N; ++j)
        for (int i = 1; i <= N; ++i)
            B[(i - 1) + (j - 1) * NDIM] = static_cast<float>(at(y, NDIM, i, j));
    DET = static_cast<float>(det8);
}

void MINV8(double* Z, double* Y, int NDIM, int N, double& DET, int32_t& IERR) {
    IERR = 1;
    if (N < 1 || N > NDIM || N > MAX_ORDER) return;
    IERR = 0;

    for (int j = 1; j <= NDIM; ++j)
        for (int i = 1; i <= NDIM; ++i) at(Y, NDIM, i, j) = (i == j) ? 1.0 : 0.0;

    int32_t indx[MAX_ORDER];
    LUDCMP(Z, NDIM, indx, N, DET, IERR);
    if (IERR == 1) return;  // Y stays the identity, DET the parity 1.0

    for (int i = 1; i <= N; ++i) DET *= at(Z, NDIM, i, i);
    for (int j = 1; j <= N; ++j) LUBKSB(Z, NDIM, indx, N, &at(Y, NDIM, 1, j));
}

void LUDCMP(double* A, int NDIM, int32_t* INDX, int N, double& D, int32_t& IERR) {
    constexpr double TINY_PIVOT = 1.0e-20;
    IERR = 0;
    D = 1.0;
    if (N < 1 || N > NDIM || N > MAX_ORDER) {
        IERR = 1;
        return;
    }

    // Reciprocal row scales, all taken before the matrix is touched, so a
    // matrix refused here comes back unchanged.
    double rscale[MAX_ORDER];
    for (int i = 1; i <= N; ++i) {
        double largest = 0.0;
        for (int j = 1; j <= N; ++j) largest = std::fmax(largest, std::fabs(at(A, NDIM, i, j)));
        if (largest == 0.0) {
            WRITE_OUT("  Singular matrix.");
            IERR = 1;
            return;
        }
        rscale[i - 1] = 1.0 / largest;
    }

    for (int j = 1; j <= N; ++j) {
        // Upper factor: rows above the diagonal of column j.
        for (int i = 1; i < j; ++i) {
            double u = at(A, NDIM, i, j);
            for (int k = 1; k < i; ++k) u -= at(A, NDIM, i, k) * at(A, NDIM, k, j);
            at(A, NDIM, i, j) = u;
        }
        // Diagonal and below: eliminate, and pick the pivot by scaled size.
        // Equal merits go to the later row.
        double best = 0.0;
        int pivot = j;
        for (int i = j; i <= N; ++i) {
            double e = at(A, NDIM, i, j);
            for (int k = 1; k < j; ++k) e -= at(A, NDIM, i, k) * at(A, NDIM, k, j);
            at(A, NDIM, i, j) = e;
            const double merit = rscale[i - 1] * std::fabs(e);
            if (merit >= best) {
                best = merit;
                pivot = i;
            }
        }
        if (pivot != j) {
            for (int k = 1; k <= N; ++k) {
                const double t = at(A, NDIM, pivot, k);
                at(A, NDIM, pivot, k) = at(A, NDIM, j, k);
                at(A, NDIM, j, k) = t;
            }
            D = -D;
            rscale[pivot - 1] = rscale[j - 1];
        }
        INDX[j - 1] = pivot;
        if (at(A, NDIM, j, j) == 0.0) at(A, NDIM, j, j) = TINY_PIVOT;
        if (j < N) {
            const double r = 1.0 / at(A, NDIM, j, j);
            for (int i = j + 1; i <= N; ++i) at(A, NDIM, i, j) *= r;
        }
    }
}

void LUBKSB(const double* A, int NDIM, const int32_t* INDX, int N, double* B) {
    // Forward pass with the row exchanges applied as they were made; the sums
    // start at the first non-zero element of the right-hand side.
    int first = 0;
    for (int i = 1; i <= N; ++i) {
        const int p = INDX[i - 1];
        double s = B[p - 1];
        B[p - 1] = B[i - 1];
        if (first != 0) {
            for (int k = first; k < i; ++k) s -= at(A, NDIM, i, k) * B[k - 1];
        } else if (s != 0.0) {
            first = i;
        }
        B[i - 1] = s;
    }
    // Back substitution with the upper factor.
    for (int i = N; i >= 1; --i) {
        double s = B[i - 1];
        for (int k = i + 1; k <= N; ++k) s -= at(A, NDIM, i, k) * B[k - 1];
        B[i - 1] = s / at(A, NDIM, i, i);
    }
}

}  // namespace kelvor
