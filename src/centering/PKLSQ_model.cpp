/*
 * Weighted least squares for peak models given only as a function of their parameters. Derivatives
 * come from central differences, and each count is weighted by its inverse, with 1 for counts of
 * zero or below. normal_equations builds the normal matrix and invert solves it. model_covariance
 * and model_uncertainties scale the inverse by the goodness of fit. fit_model runs damped
 * Levenberg-Marquardt cycles with lower bounds, testing convergence against the undamped inverse's
 * uncertainties.
 */
#include "centering/PKLSQ_model.h"

#include <algorithm>
#include <cmath>

namespace kelvor {

namespace {

constexpr int NP = MODEL_MAX_PARAMS;

// Poisson weight 1/y, so a count of 16 weighs 1/16; a count of zero or below takes weight 1 so its
// residual still counts.
double weight(float y) { return y > 0.0f ? 1.0 / y : 1.0; }

// A given step wins; otherwise a thousandth of the value, so p = 250 steps by 0.25, and p = 0
// steps by 1e-6 rather than zero.
double diff_step(const ModelParams& mp, int j) {
    if (mp.step[j] > 0.0) return mp.step[j];
    return std::max(1.0e-3 * std::fabs(mp.p[j]), 1.0e-6);
}

// The normal matrix A (refined parameters only, the held ones a unit row) and
// the right-hand side BB of the model at MP.
void normal_equations(const PeakModel& f, const float* XD, const float* Y, int32_t N, const ModelParams& mp,
                      double a[NP][NP], double bb[NP]) {
    for (int j = 0; j < NP; ++j) {
        bb[j] = 0.0;
        for (int l = 0; l < NP; ++l) a[j][l] = 0.0;
    }
    double q[NP];
    std::copy(mp.p, mp.p + NP, q);
    // Each point's derivatives are taken one parameter at a time on the copy q, which is reset
    // after each so that the others stay at MP.
    for (int32_t i = 0; i < N; ++i) {
        const double x = XD[i];
        double d[NP] = {};
        for (int j = 0; j < mp.n; ++j) {
            if (mp.held[j]) continue;
            const double h = diff_step(mp, j);
            q[j] = mp.p[j] + h;
            const double up = f(x, q);
            q[j] = mp.p[j] - h;
            d[j] = (up - f(x, q)) / (2.0 * h);
            q[j] = mp.p[j];
        }
        const double w = weight(Y[i]), r = Y[i] - f(x, mp.p);
        for (int j = 0; j < mp.n; ++j) {
            bb[j] += w * r * d[j];
            for (int l = 0; l < mp.n; ++l) a[j][l] += w * d[j] * d[l];
        }
    }
    // A held parameter's row and column become the unit row with zero right-hand side, so the
    // matrix stays invertible and its shift is zero.
    for (int j = 0; j < mp.n; ++j)
        if (mp.held[j]) {
            for (int l = 0; l < mp.n; ++l) a[j][l] = a[l][j] = 0.0;
            a[j][j] = 1.0;
            bb[j] = 0.0;
        }
}

// Inverts the N by N matrix A in place (Gauss-Jordan with partial pivoting,
// scaled to unit diagonal first).  False when it is singular.
bool invert(double a[NP][NP], int n) {
    double s[NP];
    // Scaling by 1/sqrt(a_jj) gives a unit diagonal; a zero or non-finite diagonal (a parameter no
    // count depends on) is refused as singular.
    for (int j = 0; j < n; ++j) {
        if (!(a[j][j] > 0.0) || !std::isfinite(a[j][j])) return false;
        s[j] = 1.0 / std::sqrt(a[j][j]);
    }
    double m[NP][2 * NP] = {};
    for (int j = 0; j < n; ++j) {
        for (int l = 0; l < n; ++l) m[j][l] = a[j][l] * s[j] * s[l];
        m[j][n + j] = 1.0;
    }
    for (int c = 0; c < n; ++c) {
        int piv = c;
        for (int r = c + 1; r < n; ++r)
            if (std::fabs(m[r][c]) > std::fabs(m[piv][c])) piv = r;
        // After scaling, a pivot below 1e-12 means the columns are practically dependent.
        if (!(std::fabs(m[piv][c]) > 1.0e-12)) return false;
        if (piv != c)
            for (int l = 0; l < 2 * n; ++l) std::swap(m[c][l], m[piv][l]);
        const double d = m[c][c];
        for (int l = 0; l < 2 * n; ++l) m[c][l] /= d;
        for (int r = 0; r < n; ++r) {
            if (r == c || m[r][c] == 0.0) continue;
            const double k = m[r][c];
            for (int l = 0; l < 2 * n; ++l) m[r][l] -= k * m[c][l];
        }
    }
    // Undoes the scaling: the inverse of S A S is S^-1 A^-1 S^-1, so A^-1 is S times it times S.
    for (int j = 0; j < n; ++j)
        for (int l = 0; l < n; ++l) a[j][l] = m[j][n + l] * s[j] * s[l];
    return true;
}

int refined_count(const ModelParams& mp) {
    int k = 0;
    for (int j = 0; j < mp.n; ++j) k += mp.held[j] ? 0 : 1;
    return k;
}

}  // namespace

double model_chi2(const PeakModel& f, const float* XD, const float* Y, int32_t N, const double* P) {
    double s = 0.0;
    for (int32_t i = 0; i < N; ++i) {
        const double r = Y[i] - f(XD[i], P);
        s += weight(Y[i]) * r * r;
    }
    return s;
}

bool model_covariance(const PeakModel& f, const float* XD, const float* Y, int32_t N, const ModelParams& MP,
                      ModelMatrix& COV) {
    double bb[NP];
    normal_equations(f, XD, Y, N, MP, COV, bb);
    if (!invert(COV, MP.n)) return false;
    // Degrees of freedom are the points less the refined parameters; the reduced chi-square only
    // ever inflates the covariance, never shrinks it below 1.
    const int nu = N - refined_count(MP);
    const double gof = std::max(nu > 0 ? model_chi2(f, XD, Y, N, MP.p) / nu : 1.0, 1.0);
    for (int j = 0; j < NP; ++j)
        for (int l = 0; l < NP; ++l) COV[j][l] = j < MP.n && l < MP.n && !MP.held[j] && !MP.held[l] ? gof * COV[j][l] : 0.0;
    return true;
}

double derived_uncertainty(const std::function<double(const double*)>& Q, const ModelParams& MP,
                           const ModelMatrix& COV) {
    double g[NP] = {};
    double q[NP];
    std::copy(MP.p, MP.p + NP, q);
    for (int j = 0; j < MP.n; ++j) {
        if (MP.held[j]) continue;
        const double h = diff_step(MP, j);
        q[j] = MP.p[j] + h;
        const double up = Q(q);
        q[j] = MP.p[j] - h;
        g[j] = (up - Q(q)) / (2.0 * h);
        q[j] = MP.p[j];
    }
    // Linear propagation g^T C g; the clamp guards against rounding pushing a near-zero variance
    // negative.
    double v = 0.0;
    for (int j = 0; j < MP.n; ++j)
        for (int l = 0; l < MP.n; ++l) v += g[j] * COV[j][l] * g[l];
    return std::sqrt(std::max(v, 0.0));
}

bool model_uncertainties(const PeakModel& f, const float* XD, const float* Y, int32_t N, const ModelParams& MP,
                         double SIG[MODEL_MAX_PARAMS]) {
    ModelMatrix cov;
    if (!model_covariance(f, XD, Y, N, MP, cov)) return false;
    for (int j = 0; j < NP; ++j) SIG[j] = std::sqrt(std::max(cov[j][j], 0.0));
    return true;
}

bool fit_model(const PeakModel& f, const float* XD, const float* Y, int32_t N, ModelParams& MP,
               const double LOW[MODEL_MAX_PARAMS], double& CHI2) {
    const bool* fixed = MP.held;
    bool refined[NP];
    for (int j = 0; j < NP; ++j) refined[j] = j < MP.n && !fixed[j];
    // Needs more points than refined parameters, so the degrees of freedom used below stay
    // positive.
    if (N <= refined_count(MP)) return false;
    double lambda = 1.0e-3;
    CHI2 = model_chi2(f, XD, Y, N, MP.p);
    for (int cycle = 0; cycle < 200; ++cycle) {
        // Parameters on their bound that the fit pushes further down stay
        // there this cycle.
        ModelParams mp = MP;
        double a[NP][NP], bb[NP];
        normal_equations(f, XD, Y, N, mp, a, bb);
        bool bound = false;
        for (int j = 0; j < MP.n; ++j)
            if (refined[j] && MP.p[j] <= LOW[j] && bb[j] <= 0.0) mp.held[j] = bound = true;
        if (bound) normal_equations(f, XD, Y, N, mp, a, bb);
        double cov[NP][NP];
        // The undamped inverse gives the uncertainties that the convergence test compares shifts
        // against.
        std::copy(&a[0][0], &a[0][0] + NP * NP, &cov[0][0]);
        if (!invert(cov, MP.n)) return false;
        for (int tries = 0; tries < 30; ++tries) {
            double m[NP][NP];
            for (int j = 0; j < NP; ++j)
                for (int l = 0; l < NP; ++l) m[j][l] = a[j][l] * (j == l ? 1.0 + lambda : 1.0);
            if (!invert(m, MP.n)) return false;
            double p[NP];
            std::copy(MP.p, MP.p + NP, p);
            for (int j = 0; j < MP.n; ++j) {
                if (mp.held[j]) continue;
                double shift = 0.0;
                for (int l = 0; l < MP.n; ++l) shift += m[j][l] * bb[l];
                // A shift past the bound stops on it.
                p[j] = std::max(p[j] + shift, LOW[j]);
            }
            const double chi2 = model_chi2(f, XD, Y, N, p);
            if (std::isfinite(chi2) && chi2 <= CHI2) {
                // Converged when no shift is more than a hundredth of its
                // uncertainty.
                const double gof = std::max(chi2 / (N - refined_count(mp)), 1.0);
                bool small = true;
                for (int j = 0; j < MP.n; ++j)
                    if (!mp.held[j] && std::fabs(p[j] - MP.p[j]) > 0.01 * std::sqrt(gof * cov[j][j])) small = false;
                std::copy(p, p + NP, MP.p);
                CHI2 = chi2;
                // An accepted step relaxes the damping tenfold, down to 1e-9.
                lambda = std::max(lambda / 10.0, 1.0e-9);
                if (small) return true;
                break;
            }
            // A step that raised chi-square is retried with ten times the damping.
            lambda *= 10.0;
            // After 30 rejections lambda has grown by a factor of 1e30, so no short step lowers
            // chi-square and the fit counts as converged.
            if (tries == 29) return true;   // no step lowers chi-square: a minimum
        }
    }
    // 200 cycles without meeting the shift test count as no convergence.
    return false;
}

}  // namespace kelvor
