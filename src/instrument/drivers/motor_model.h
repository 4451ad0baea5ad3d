// What the motor model of every controller family shares: the
// defaults for 2theta and omega limits that were left at zero, the chi/phi
// restriction flags and the copy of the limits as loaded.
#pragma once

#include <cmath>

#include "state/device.h"
#include "state/newdif.h"

namespace kelvor::motor_model {

// A limit (or beam angle) below 1 in size counts as not given.
inline float or_default(float value, float fallback) { return std::fabs(value) < 1.0f ? fallback : value; }

// Limits of motor m from values 6 and 7 of its MOTOR line, with the family's
// defaults for 2theta (motor 1) and omega (motor 2); omega also takes its
// beam angle from value 8.
struct CircleDefaults {
    float tth_low, tth_high, om_low, om_high, beamang;
};

inline void store_limits(int m, const float* p, const CircleDefaults& d) {
    MOTCOM.LIMITS(m, 1) = p[5];
    MOTCOM.LIMITS(m, 2) = p[6];
    if (m == 1) {
        MOTCOM.LIMITS(1, 2) = or_default(MOTCOM.LIMITS(1, 2), d.tth_high);
        MOTCOM.LIMITS(1, 1) = or_default(MOTCOM.LIMITS(1, 1), d.tth_low);
    } else if (m == 2) {
        MOTCOM.OMEGA_BEAMANG = p[7];
        MOTCOM.LIMITS(2, 2) = or_default(MOTCOM.LIMITS(2, 2), d.om_high);
        MOTCOM.LIMITS(2, 1) = or_default(MOTCOM.LIMITS(2, 1), d.om_low);
        MOTCOM.OMEGA_BEAMANG = or_default(MOTCOM.OMEGA_BEAMANG, d.beamang);
    } else if (m == 3 || m == 4) {
        // Limits of (nearly) zero mean the circle turns freely.
        const int restricted =
            (std::fabs(MOTCOM.LIMITS(m, 1)) > 0.01f || std::fabs(MOTCOM.LIMITS(m, 2)) > 0.01f) ? 1 : 0;
        if (m == 3) {
            DEVCOM.CHI_RESTRICTED = restricted;
            DEVCOM.CHI_RESTRICTED_HW = restricted;
        } else {
            DEVCOM.PHI_RESTRICTED = restricted;
            DEVCOM.PHI_RESTRICTED_HW = restricted;
        }
    }
    MOTCOM.HARDLIMITS(m, 1) = MOTCOM.LIMITS(m, 1);
    MOTCOM.HARDLIMITS(m, 2) = MOTCOM.LIMITS(m, 2);
}

// Degrees (or mm) per minute of a rate in steps per second.  A motor whose
// step count is zero has no speed, rather than an infinite one.
inline float speed_of_rate(float rate, float stpdg) {
    if (stpdg == 0.0f) return 0.0f;
    return rate / stpdg * 60.0f;
}

}  // namespace kelvor::motor_model
