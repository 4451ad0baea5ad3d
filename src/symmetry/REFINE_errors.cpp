// Standard uncertainties of the cell refined by TLSQ: the inverse normal
// matrix of the refinement expanded to all six reciprocal parameters, carried
// to the direct cell through the closed-form derivatives of the direct by
// the reciprocal parameters, and on to the volume.

#include <cmath>
#include <cstdint>

#include "symmetry/REFINE.h"

namespace kelvor {

namespace {

// The refined parameter that carries each of a*, b*, c*, alpha*, beta*,
// gamma* in each system; 0 for one held fixed.
constexpr int CARRIER[7][6] = {
    {1, 2, 3, 4, 5, 6},  // triclinic
    {1, 2, 3, 0, 4, 0},  // monoclinic, b unique
    {1, 2, 3, 0, 0, 4},  // monoclinic, c unique
    {1, 2, 3, 0, 0, 0},  // orthorhombic
    {1, 1, 2, 0, 0, 0},  // tetragonal
    {1, 1, 2, 0, 0, 0},  // hexagonal
    {1, 1, 1, 0, 0, 0},  // cubic
};

// S := VARFIT L SS L', ERROR := the square roots of its diagonal.
void CELLERR(int N, double VARFIT, const Mat6& L, const Mat6& SS, Mat6& S, Cell6& ERROR) {
    Mat6 sa;
    for (int i = 1; i <= N; ++i)
        for (int j = 1; j <= N; ++j) {
            double s = 0.0;
            for (int k = 1; k <= N; ++k) s += SS(i, k) * L(j, k);
            sa(i, j) = s;
        }
    for (int i = 1; i <= N; ++i)
        for (int j = 1; j <= N; ++j) {
            double s = 0.0;
            for (int k = 1; k <= N; ++k) s += L(i, k) * sa(k, j);
            S(i, j) = VARFIT * s;
        }
    for (int i = 1; i <= N; ++i) ERROR(i) = S(i, i) > 1.0e-12 ? std::sqrt(S(i, i)) : 0.0;
}

}  // namespace

void RECAST(const Mat6& DTDINV, int32_t ICRYS, Mat6& SS) {
    SS.fill(0.0);
    for (int u = 1; u <= 6; ++u)
        for (int v = 1; v <= 6; ++v) {
            const int mu = CARRIER[ICRYS][u - 1], mv = CARRIER[ICRYS][v - 1];
            if (mu != 0 && mv != 0) SS(u, v) = DTDINV(mu, mv);
        }
}

void ERRPROP(const Mat6& SS, double VARFIT, const Cell6& CELL, const Cell6& RCELL, Cell6& ERROR, Mat6& S) {
    constexpr float DTR = 3.1415927f / 180.0f;
    auto cosf4 = [&](double deg) { return static_cast<float>(std::cos(deg * DTR)); };
    auto sinf4 = [&](double deg) { return static_cast<float>(std::sin(deg * DTR)); };

    // 4-byte values of the cell and of its reciprocal.
    const float a = static_cast<float>(CELL(1)), b = static_cast<float>(CELL(2)), c = static_cast<float>(CELL(3));
    const float as = static_cast<float>(RCELL(1)), bs = static_cast<float>(RCELL(2)),
                cs = static_cast<float>(RCELL(3));
    const float ca = cosf4(CELL(4)), cb = cosf4(CELL(5)), cg = cosf4(CELL(6));
    const float sa = sinf4(CELL(4)), sb = sinf4(CELL(5)), sg = sinf4(CELL(6));
    const float cas = cosf4(RCELL(4)), cbs = cosf4(RCELL(5)), cgs = cosf4(RCELL(6));
    const double sas = std::sqrt(1.0 - static_cast<double>(cas * cas));
    const double sbs = std::sqrt(1.0 - static_cast<double>(cbs * cbs));
    const double sgs = std::sqrt(1.0 - static_cast<double>(cgs * cgs));
    const double sa8 = sa, sb8 = sb, sg8 = sg, ca8 = ca, cb8 = cb, cg8 = cg;

    // First by a*, b*, c*, cos alpha*, cos beta*, cos gamma*.
    Mat6 L;
    L(1, 1) = -a / as;
    L(1, 4) = -a * b * c * bs * cs * cb * cg;
    L(1, 5) = -a * a * c * as * cs * cb;
    L(1, 6) = -a * a * b * as * bs * cg;
    L(2, 2) = -b / bs;
    L(2, 4) = -b * b * c * bs * cs * ca;
    L(2, 5) = -a * b * c * as * cs * ca * cg;
    L(2, 6) = -a * b * b * as * bs * cg;
    L(3, 3) = -c / cs;
    L(3, 4) = -b * c * c * bs * cs * ca;
    L(3, 5) = -a * c * c * as * cs * cb;
    L(3, 6) = -a * b * c * as * bs * ca * cb;
    L(4, 4) = 1.0 / (sa8 * sbs * sgs);
    L(4, 5) = cg8 / (sb8 * sbs * sgs);
    L(4, 6) = cb8 / (sg8 * sbs * sgs);
    L(5, 4) = cg8 / (sa8 * sas * sgs);
    L(5, 5) = 1.0 / (sb8 * sas * sgs);
    L(5, 6) = ca8 / (sg8 * sas * sgs);
    L(6, 4) = cb8 / (sa8 * sas * sbs);
    L(6, 5) = ca8 / (sb8 * sas * sbs);
    L(6, 6) = 1.0 / (sg8 * sas * sbs);

    // Then by the angles themselves, per radian.
    const double da = -std::sin(RCELL(4) * DTR), db = -std::sin(RCELL(5) * DTR), dg = -std::sin(RCELL(6) * DTR);
    for (int i = 1; i <= 6; ++i) {
        L(i, 4) *= da;
        L(i, 5) *= db;
        L(i, 6) *= dg;
    }
    CELLERR(6, VARFIT, L, SS, S, ERROR);
}

void VOLERR(const Mat6& S, const Cell6& CELL, double VOLUME, double& SIGVOL) {
    const double DTR = static_cast<double>(3.1415927f) / 180.0;
    const double a = CELL(1), b = CELL(2), c = CELL(3), V = VOLUME;
    const double ca = std::cos(CELL(4) * DTR), cb = std::cos(CELL(5) * DTR), cg = std::cos(CELL(6) * DTR);
    const double sa = std::sin(CELL(4) * DTR), sb = std::sin(CELL(5) * DTR), sg = std::sin(CELL(6) * DTR);
    const double abc2 = a * a * b * b * c * c;

    // The covariance already ties a and b of tetragonal and hexagonal cells
    // (and all three edges of cubic ones), so the derivatives are taken as
    // they stand for every system.
    const double dv[6] = {
        V / a,
        V / b,
        V / c,
        abc2 * (2.0 * sa * ca - 2.0 * sa * cb * cg) / (2.0 * V),
        abc2 * (2.0 * sb * cb - 2.0 * sb * ca * cg) / (2.0 * V),
        abc2 * (2.0 * sg * cg - 2.0 * sg * ca * cb) / (2.0 * V),
    };
    double sum = 0.0;
    for (int i = 1; i <= 6; ++i)
        for (int j = 1; j <= 6; ++j) sum += S(i, j) * dv[i - 1] * dv[j - 1];
    // A covariance is never negative; rounding could take a zero one below.
    SIGVOL = std::sqrt(sum > 0.0 ? sum : 0.0);
}

}  // namespace kelvor
