// Setting angles, reciprocal vectors and the psi rotation.
//
// Each routine keeps its own degrees-per-radian constant; the values differ
// in the sixth digit and the stored settings of existing experiments were
// made with them, so none is replaced by 180/pi.

#include "orientation/UBCALCS.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "orientation/steps_and_limits.h"
#include "state/device.h"
#include "state/kelvor.h"
#include "state/reset.h"

namespace kelvor {

namespace {

float clamp_unit(float x) { return x > 1.0f ? 1.0f : (x < -1.0f ? -1.0f : x); }

// A wavelength that cannot be used gives zero vectors rather than infinite ones.
bool wavelength_usable() {
    const float w = WAVECOM.WAVEL1;
    return w > 0.0f && std::isfinite(w);
}

}  // namespace

void CALCH(RealsRef<4> ANGL, RealsRef<3> HPHI) {
    constexpr float K = 57.2958f;
    for (int i = 1; i <= 4; ++i)
        if (std::fabs(ANGL(i)) < 1.0e-6f) ANGL(i) = 0.0f;

    const Arr1<float, 4>& P = ANGCOM.PARITY;
    const float w = ANGL(2) / K, c = ANGL(3) / K, p = ANGL(4) / K;
    const float cw = std::cos(w), cc = std::cos(c), cp = std::cos(p);
    const float sw = P(2) * std::sin(w), sc = P(3) * std::sin(c), sp = P(4) * std::sin(p);

    const float st = std::sin((0.5f * ANGL(1)) / K);
    const float f = wavelength_usable() ? 2.0f * st / WAVECOM.WAVEL1 : 0.0f;
    HPHI(1) = f * (cw * cc * cp - sw * sp);
    HPHI(2) = f * (cw * cc * sp + sw * cp);
    HPHI(3) = f * cw * sc;
}

void CALPHI(RealsCref<3> TH, RealsRef<3> THPHI) {
    // Summed into a work vector, so THPHI may even be the same array as TH.
    float v[3] = {0.0f, 0.0f, 0.0f};
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) v[i - 1] += UBCOM.UB(i, j) * TH(j);
    for (int i = 1; i <= 3; ++i) THPHI(i) = v[i - 1];
}

void CALCA(RealsCref<3> HPHI, RealsRef<4> ANGL, int32_t& IERR) {
    constexpr float K = 57.2958f;
    IERR = 0;
    const float h1 = HPHI(1), h2 = HPHI(2), h3 = HPHI(3);
    const float wavel = WAVECOM.WAVEL1;
    const float d = std::sqrt(h1 * h1 + h2 * h2 + h3 * h3);
    const float s = d * wavel * 0.5f;

    // Written so that NaN, an infinite vector or an unusable wavelength also
    // land here: no setting exists for them.
    if (!(d > 1.0e-6f) || !(s <= 1.0f) || !(wavel > 0.0f)) {
        IERR = 1;
        for (int i = 1; i <= 4; ++i) ANGL(i) = 0.0f;
        return;
    }

    const Arr1<float, 4>& P = ANGCOM.PARITY;
    ANGL(1) = 2.0f * K * std::asin(s);
    if (DEVCOM.FIXED_PHI_MODE == 0) {
        ANGL(2) = 0.0f;
        ANGL(3) = K * std::atan2(h3, std::sqrt(h1 * h1 + h2 * h2)) * P(3);
        ANGL(4) = K * std::atan2(h2, h1) * P(4);
    } else {
        ANGL(2) = K * std::asin(clamp_unit(h2 / d)) * P(2);
        ANGL(3) = K * std::atan2(h3, h1) * P(3);
        ANGL(4) = 0.0f;
    }
    SOFTLIMITS(ANGL, 0, IERR);
}

void HCALC(RealsRef<4> ANGL, RealsRef<3> H) {
    // The inverse of the last matrix that could be inverted is kept and
    // used again while the matrix is the same (a whole list is indexed
    // under one matrix).  Any other matrix is inverted anew; a failure
    // leaves the identity, so the indices equal the vector.
    static float held_ub[9];
    static float held_inv[9];
    static bool held = false;
    [[maybe_unused]] static const bool registered = register_reset([] {
        for (int i = 0; i < 9; ++i) held_ub[i] = held_inv[i] = 0.0f;
        held = false;
    });
    const float* ub = UBCOM.UB.data();
    if (!held || std::memcmp(ub, held_ub, sizeof held_ub) != 0) {
        float det = 0.0f;
        int32_t ierr = 0;
        MINV(ub, held_inv, 3, 3, det, ierr);
        held = ierr == 0;
        std::copy(ub, ub + 9, held_ub);
    }
    const float* inv = held_inv;
    float v[3];
    CALCH(ANGL, v);
    float h[3] = {0.0f, 0.0f, 0.0f};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) h[i] += inv[i + 3 * j] * v[j];
    for (int i = 1; i <= 3; ++i) H(i) = h[i - 1];
}

void PSIMAT(RealsCref<4> ANGL, Mat3Ref R) {
    constexpr float K = 57.29578f;
    const Arr1<float, 4>& P = ANGCOM.PARITY;
    const float w = ANGL(2) / K, c = ANGL(3) / K, p = ANGL(4) / K;
    const float cw = std::cos(w), cc = std::cos(c), cp = std::cos(p);
    const float sw = P(2) * std::sin(w), sc = P(3) * std::sin(c), sp = P(4) * std::sin(p);

    R(1, 1) = cw * cc * cp - sw * sp;
    R(1, 2) = cw * cc * sp + sw * cp;
    R(1, 3) = cw * sc;
    R(2, 1) = -sw * cc * cp - cw * sp;
    R(2, 2) = -sw * cc * sp + cw * cp;
    R(2, 3) = -sw * sc;
    R(3, 1) = -sc * cp;
    R(3, 2) = -sc * sp;
    R(3, 3) = cc;
}

void PSIANG(Mat3Cref RMAT, float PSI, RealsRef<4> ANGL, int32_t& IERR) {
    constexpr float K = 57.29578f;
    const Arr1<float, 4>& P = ANGCOM.PARITY;
    const float c = std::cos(PSI / K), s = std::sin(PSI / K);
    const float psirot[9] = {1.0f, 0.0f, 0.0f,   // column 1
                             0.0f, c, -s,        // column 2
                             0.0f, s, c};        // column 3
    float rv[9];
    LWMATMUL(psirot, RMAT, rv);
    const Mat3Cref R(rv);

    float omega, chi, phi;
    // Chi 0 or 180 only when the sines of chi vanish to rounding: a chi a
    // little off 0 or 180 takes the general formulas, or the setting would
    // miss the diffraction condition by that chi.
    if (R(3, 1) * R(3, 1) + R(3, 2) * R(3, 2) < 1.0e-10f) {
        // Chi 0 or 180: only the sum (or difference) of omega and phi is fixed.
        // With omega 0 the first row of the setting's matrix is
        // +-(cos q, sin q, 0), q = phi * PARITY(4), the sign that of R(3,3);
        // phi is chosen so that it equals the first row of R.
        const float r33 = R(3, 3);
        omega = 0.0f;
        chi = K * std::acos(clamp_unit(r33)) * P(3);
        phi = K * std::atan2(r33 * R(1, 2), r33 * R(1, 1)) * P(4);
    } else {
        omega = K * std::atan2(-R(2, 3), R(1, 3)) * P(2);
        chi = K * std::atan2(std::sqrt(R(3, 1) * R(3, 1) + R(3, 2) * R(3, 2)), R(3, 3)) * P(3);
        phi = K * std::atan2(-R(3, 2), -R(3, 1)) * P(4);
        // (omega, chi, phi) and (omega + 180, -chi, phi + 180) share one
        // rotation matrix; keep omega within plus or minus 90.
        if (std::fabs(omega) > 90.0f) {
            omega += 180.0f;
            chi = -chi;
            phi += 180.0f;
            if (omega > 180.0f) omega -= 360.0f;
            if (chi > 180.0f) chi -= 360.0f;
            if (phi > 180.0f) phi -= 360.0f;
        }
    }
    ANGL(2) = omega;
    ANGL(3) = chi;
    ANGL(4) = phi;
    SOFTLIMITS(ANGL, 0, IERR);
}

float SGN(float X) { return X > 1.0e-4f ? 1.0f : -1.0f; }

}  // namespace kelvor
