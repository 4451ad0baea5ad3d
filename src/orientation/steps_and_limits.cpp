// Motor model: step rounding, folding by whole turns and the reachability
// test of a setting.  Nothing here talks to the controller.

#include "orientation/steps_and_limits.h"

#include <cmath>
#include <cstdlib>

#include "state/device.h"
#include "state/kelvor.h"
#include "state/motor_control.h"
#include "state/newdif.h"

namespace kelvor {

namespace {

constexpr float K = 57.29578f;  // degrees per radian of the limit tests

bool steps_usable(float stpdg) { return stpdg > 0.0f && std::isfinite(stpdg); }

}  // namespace

float R_ANGLE(float ANGLE, int IMOT) {
    const float stpdg = MOTCOM.STPDG(IMOT);
    if (!steps_usable(stpdg)) return ANGLE;
    // Rounded in floating point: a step count beyond the integer range (or a
    // value that is not finite) is carried through instead of overflowing.
    const float steps = std::round(ANGLE * stpdg);
    return steps / stpdg;
}

float CNVSTEP(int IMOT, int32_t NSTEPS) {
    const float stpdg = MOTCOM.STPDG(IMOT);
    if (!steps_usable(stpdg)) return 0.0f;
    const float n = static_cast<float>(NSTEPS);
    const float whole = std::trunc(n / stpdg);                // whole degrees
    const float rest = n - std::trunc(whole * stpdg);         // remaining steps
    return whole + rest / stpdg;
}

void PUT_INTO_RANGE(float& ANGLE, int IMOT, int32_t& IERR) {
    const float low = MOTCOM.LIMITS(IMOT, 1);
    const float high = MOTCOM.LIMITS(IMOT, 2);
    IERR = 0;
    float a = ANGLE + PARKCOM.OFFSETS(IMOT);
    if (!std::isfinite(a)) {
        IERR = 1;
        return;
    }
    // Whole turns counted at once rather than stepped one by one, so a huge
    // angle cannot loop for ever; the comparisons are those of the stepping.
    if (a <= low) {
        double turns = std::ceil((static_cast<double>(low) - a) / 360.0);
        if (turns < 1.0) turns = 1.0;  // a value at the low limit still moves up
        a = static_cast<float>(a + 360.0 * turns);
        if (a < low) a = static_cast<float>(a + 360.0);  // rounding of a huge count
        if (a > high) {
            IERR = 1;
            return;
        }
    } else if (a > high) {
        double turns = std::ceil((a - static_cast<double>(high)) / 360.0);
        if (turns < 1.0) turns = 1.0;
        a = static_cast<float>(a - 360.0 * turns);
        if (a > high) a = static_cast<float>(a - 360.0);
        if (a <= low) {
            IERR = 1;
            return;
        }
    }
    ANGLE = a - PARKCOM.OFFSETS(IMOT);
}

int32_t JFORMAT(int32_t N) {
    // Counted on the integer itself: a 4-byte real cannot hold every value
    // above 2**24 and would count one digit too many just below a power of 10.
    if (N == 0) return 1;
    long long x = std::llabs(static_cast<long long>(N));
    int32_t k = 0;
    while (x >= 1) {
        x /= 10;
        ++k;
    }
    if (N < 0) ++k;
    return k;
}

void softlimits_ignoring_fixed(RealsRef<4> ANGL, int IMOT, int32_t& IERR) {
    IERR = 0;
    // Nothing can be driven to an angle that is not a number.
    for (int i = 1; i <= 4; ++i) {
        if (!std::isfinite(ANGL(i))) {
            IERR = 1;
            return;
        }
    }
    const Arr2<float, NMOTORS_MAX, 2>& L = MOTCOM.LIMITS;
    const Arr1<float, NMOTORS_MAX>& OFF = PARKCOM.OFFSETS;
    const float tth = ANGL(1), omega = ANGL(2);
    const float t1 = tth + OFF(1);

    if (IMOT == 0 || IMOT == 1) {
        if (t1 > L(1, 2) || t1 < L(1, 1)) {
            IERR = 1;
            return;
        }
    }
    if (IMOT >= 0 && IMOT <= 2) {
        // Omega limits hold for the absolute omega whatever the motor's mode.
        const float w = omega + tth / 2.0f + OFF(2);
        if (w > L(2, 2) || w < L(2, 1)) {
            IERR = 1;
            return;
        }
    }
    if (IMOT >= 0 && IMOT <= 3) {
        const float s = t1 >= 0.0f ? 1.0f : -1.0f;
        const float b = 90.0f - std::fabs(t1) / 2.0f + (omega + OFF(2)) * s;
        if (b < MOTCOM.OMEGA_BEAMANG || b > 180.0f - MOTCOM.OMEGA_BEAMANG) {
            IERR = 1;
            return;
        }
    }
    if ((IMOT == 0 || IMOT == 3) && DEVCOM.CHI_RESTRICTED != 0) {
        float chi = ANGL(3);
        PUT_INTO_RANGE(chi, 3, IERR);
        if (IERR == 1) return;
        ANGL(3) = chi;
    }
    if ((IMOT == 0 || IMOT == 4) && DEVCOM.PHI_RESTRICTED != 0) {
        float phi = ANGL(4);
        PUT_INTO_RANGE(phi, 4, IERR);
        if (IERR == 1) return;
        ANGL(4) = phi;
    }

    if (IMOT == 0) {
        const float chi = ANGL(3), phi = ANGL(4);
        if (DEVCOM.FIXED_PHI_MODE != 0) {
            // Both beams must pass within PSI_MAX of the sample environment's
            // axis.
            const Arr1<float, 4>& P = ANGCOM.PARITY;
            const float ap = (omega * P(2) + tth / 2.0f) / K;
            const float am = (omega * P(2) - tth / 2.0f) / K;
            const float kk = chi * P(3) / K;
            const float q = phi * P(4) / K;
            auto v = [&](float a) { return std::cos(a) * std::cos(q) - std::sin(a) * std::cos(kk) * std::sin(q); };
            if (std::fmin(std::fabs(v(ap)), std::fabs(v(am))) < std::cos(DEVCOM.PSI_MAX / K)) IERR = 2;
        }
        if (DEVCOM.DEVICE_NO == 6) {
            const float th = tth / 2.0f / K, om = omega / K, c = chi / K, p = phi / K;
            const float z = std::fabs(std::cos(DEVCOM.ZAXIS_RESTRICTION / K));
            const float g = std::fabs(std::cos(DEVCOM.GASKET_RESTRICTION / K));
            const float spl = std::sin(th + om), smi = std::sin(th - om);
            const float cpl = std::cos(th + om), cmi = std::cos(th - om);
            if (std::fabs(std::sin(c) * spl) > z || std::fabs(std::sin(c) * smi) > z ||
                std::fabs(spl * std::cos(c) * std::sin(p) - cpl * std::cos(p)) > g ||
                std::fabs(smi * std::cos(c) * std::sin(p) + cmi * std::cos(p)) > g)
                IERR = 2;
        }
    }

}

void SOFTLIMITS(RealsRef<4> ANGL, int IMOT, int32_t& IERR) {
    softlimits_ignoring_fixed(ANGL, IMOT, IERR);
    if (IERR == 1) return;
    // A fixed circle counts whether or not this setting would move it.
    if (IMOT >= 1 && IMOT <= 4) {
        if (POSCOM.FIXMOTOR(IMOT)) IERR = 3;
    } else if (IMOT == 0) {
        for (int m = 1; m <= 4; ++m)
            if (POSCOM.FIXMOTOR(m)) IERR = 3;
    }
}

}  // namespace kelvor
