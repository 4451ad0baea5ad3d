#include "centering/Zref_Commands.h"

#include <cmath>

#include "orientation/steps_and_limits.h"
#include "kit/FILES.h"
#include "kit/fortran_format.h"
#include "state/LOGCOM.h"
#include "state/newdif.h"

namespace kelvor {

namespace {

// Expected signs of 2theta (column 1) and omega (column 2) of each setting.
constexpr int ISIGNS[8][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}, {1, -1}, {-1, -1}, {-1, 1}, {1, 1}};

int sign_of(float x) { return x >= 0.0f ? 1 : -1; }

// The settings of each group of four, and the pairs.
constexpr int GROUPS[3][4] = {{1, 2, 3, 4}, {1, 2, 7, 8}, {1, 4, 5, 8}};

}  // namespace

bool offsets_computable(float D1, float D2) {
    return std::isfinite(D1) && std::isfinite(D2) && D1 > 0.0f && D2 > 0.0f;
}

void CALC_OFFSETS(const ZrefAngles& ANGLES, RealsCref<4> PARITY, float D1, float D2, RESULTS_t& RESULTS,
                  ZrefFlags& ISET, int32_t& IERR) {
    constexpr float DEGRAD = 57.295f;
    auto T = [&](int i) { return ANGLES(i, 1); };
    auto O = [&](int i) { return ANGLES(i, 2); };
    auto C = [&](int i) { return ANGLES(i, 3); };
    auto P = [&](int i) { return ANGLES(i, 4); };

    RESULTS.fill(0.0f);
    int32_t n = 0;
    for (int i = 1; i <= 8; ++i) n += ISET(i);
    IERR = -1;
    if (n < 2) return;
    IERR = 0;

    // The pairs, on the values as measured.
    for (int i = 1; i <= 7; i += 2) {
        if (ISET(i) != 1 || ISET(i + 1) != 1) continue;
        if (sign_of(T(i)) * sign_of(T(i + 1)) != ISIGNS[i - 1][0] * ISIGNS[i][0]) {
            IERR = 1;
            return;
        }
        if (std::fabs(O(i)) > 1.0f && sign_of(O(i)) * sign_of(O(i + 1)) != ISIGNS[i - 1][1] * ISIGNS[i][1]) {
            IERR = 2;
            return;
        }
        if (std::fabs(C(i) - C(i + 1)) > 5.0f) {
            IERR = 3;
            return;
        }
    }

    // Phi: the same for settings 1 to 4, half a turn on for 5 to 8.
    int first = 1;
    while (ISET(first) != 1) ++first;
    const float phi0 = first >= 5 ? P(first) - 180.0f : P(first);
    for (int k = 1; k <= 4; ++k) {
        if (ISET(k) == 1 && std::fabs(P(k) - phi0) > 0.01f) {
            IERR = 4;
            return;
        }
        if (ISET(k + 4) == 1 && std::fabs(std::fabs(P(k + 4) - phi0) - 180.0f) > 0.01f) {
            IERR = 4;
            return;
        }
    }

    // Chi of the first setting, brought back to setting 1.
    float chi0 = C(first);
    if (first == 3 || first == 4) chi0 -= 180.0f;
    else if (first == 5 || first == 6) chi0 = 180.0f - chi0;
    else if (first == 7 || first == 8) chi0 = -chi0;

    Arr1<float, 8> D, A;
    for (int i = 1; i <= 8; ++i) {
        D(i) = T(i) * 0.5f + O(i);
        A(i) = C(i);
    }
    for (int i = 1; i <= 8; ++i) {
        if (ISET(i) != 1) continue;
        int32_t code = 0;
        ADJUST_CHI(chi0, A(i), i, code);
        if (code == 30) {
            IERR = 30;
            return;
        }
    }

    // The set in use: mode 0 all eight, 1 to 3 a group of four, 4 a pair.
    auto complete = [&](const int* s, int count) {
        for (int k = 0; k < count; ++k)
            if (ISET(s[k]) != 1) return false;
        return true;
    };
    int mode = 4;
    if (n == 8) {
        mode = 0;
    } else if (n >= 4) {
        for (int g = 0; g < 3 && mode == 4; ++g)
            if (complete(GROUPS[g], 4)) mode = g + 1;
    }
    int pair = 0;
    if (mode == 4) {
        for (int j = 1; j <= 7 && pair == 0; j += 2)
            if (ISET(j) == 1 && ISET(j + 1) == 1) pair = j;
        if (pair == 0) {
            IERR = -1;
            return;
        }
    }

    Arr1<bool, 8> used;
    for (int i = 1; i <= 8; ++i) {
        if (mode == 0) used(i) = true;
        else if (mode == 4) used(i) = (i == pair || i == pair + 1);
        else {
            used(i) = false;
            for (int k = 0; k < 4; ++k) used(i) = used(i) || GROUPS[mode - 1][k] == i;
        }
    }
    for (int i = 1; i <= 8; ++i) {
        if (used(i)) continue;
        ISET(i) = 0;
        if (mode >= 1 && mode <= 3) D(i) = A(i) = 0.0f;
    }

    // True angles.
    RESULTS(1) = (D(1) - D(2) - D(3) + D(4) + D(5) - D(6) - D(7) + D(8)) / 4.0f;
    RESULTS(2) = (D(1) + D(2) - D(3) - D(4) - D(5) - D(6) + D(7) + D(8)) / 8.0f;
    RESULTS(3) = (A(1) + A(2) + A(3) + A(4) - A(5) - A(6) - A(7) - A(8)) / 8.0f;
    if (mode >= 1 && mode <= 3) {
        for (int k = 1; k <= 3; ++k) RESULTS(k) *= 2.0f;
        if (mode == 1) RESULTS(3) -= 90.0f;
        // Settings 1, 4, 5 and 8 all stand at positive 2theta: their omega +
        // 2theta/2 moves with the omega zero as their 2theta with its own, so
        // no combination parts 2theta from the zeroes.  The 2theta as
        // measured carries only its own zero.
        if (mode == 3) RESULTS(1) = (T(1) + T(4) + T(5) + T(8)) / 4.0f;
    } else if (mode == 4) {
        const int j = pair;
        RESULTS(1) = std::fabs(D(j) - D(j + 1));
        RESULTS(2) = (O(j) + O(j + 1)) / 2.0f;
        RESULTS(3) = (A(j) + A(j + 1)) / 2.0f;
    }

    // Zeroes, from the settings in use.
    float sum_t = 0.0f, sum_d = 0.0f, sum_a = 0.0f;
    for (int i = 1; i <= 8; ++i) {
        if (!used(i)) continue;
        sum_t += T(i);
        sum_d += D(i);
        sum_a += A(i);
    }
    switch (mode) {
        case 0:
            RESULTS(4) = sum_t / 8.0f;
            RESULTS(5) = sum_d / 8.0f;
            RESULTS(6) = (sum_a - 720.0f) / 8.0f;
            break;
        case 1:
            RESULTS(4) = sum_t / 4.0f;
            RESULTS(5) = sum_d / 4.0f;
            break;
        case 2:
            RESULTS(4) = sum_t / 4.0f;
            RESULTS(6) = sum_a / 4.0f;
            break;
        case 3:
            // Neither the 2theta zero nor the zero of omega + 2theta/2: only
            // their difference, the zero of omega, which RESULTS has no place for.
            RESULTS(6) = (sum_a - 360.0f) / 4.0f;
            break;
        default:
            RESULTS(4) = D(pair) + D(pair + 1) - 2.0f * RESULTS(2);
            break;
    }
    if (mode != 0) return;

    // Crystal offsets and delta-H.
    // The 2theta sense does not enter: the angles describe the scattering
    // vector, and the side the beam comes from follows the omega sense (the
    // omega motor holds omega + 2theta/2 whichever way it turns).
    const float p2 = PARITY(2), p3 = PARITY(3), p4 = PARITY(4);
    const float cp = std::cos(P(1) / DEGRAD), sp = p4 * std::sin(P(1) / DEGRAD);
    const float cc = std::cos(RESULTS(3) / DEGRAD), sc = p3 * std::sin(RESULTS(3) / DEGRAD);
    const float co = std::cos(RESULTS(2) / DEGRAD), so = p2 * std::sin(RESULTS(2) / DEGRAD);
    const float st = std::sin(RESULTS(1) / 2.0f / DEGRAD), ct = std::cos(RESULTS(1) / 2.0f / DEGRAD);
    if (!offsets_computable(D1, D2) || st == 0.0f || ct == 0.0f) return;

    // A shift along the scattering vector turns the incident ray the same
    // way in the motor's angle whichever way the motor turns; one across it
    // with the motor's sense.
    const float sx = (D(1) + D(2) - D(3) - D(4) + D(5) + D(6) - D(7) - D(8)) / 8.0f;
    const float sy = p2 * (D(1) - D(2) - D(3) + D(4) - D(5) + D(6) + D(7) - D(8)) / 8.0f;
    const float delxtl = p3 * (A(1) - A(2) + A(3) - A(4) - A(5) + A(6) - A(7) + A(8)) / 8.0f;
    const float delchi = p3 * (-A(1) + A(2) + A(3) - A(4) - A(5) + A(6) + A(7) - A(8)) / 8.0f;
    const float delp4 = p3 * (A(1) - A(2) + A(3) - A(4) + A(5) - A(6) + A(7) - A(8)) / 8.0f;

    // Offsets on the axes of the theta frame.  Chi tilts the scattering
    // vector out of the diffraction plane by only cos(omega) of its turn, so a
    // height turns into a chi shift over cos(omega), and back again times it.
    float tphi[3];
    tphi[0] = sx * D1 / ct / DEGRAD;
    tphi[1] = sy * D1 / st / DEGRAD;
    tphi[2] = 2.0f * delxtl * st * co / (1.0f / D1 + 1.0f / D2) / DEGRAD;

    // Into the frame of the phi axis.
    const float rot[3][3] = {{cp * co * cc - sp * so, -so * cc * cp - sp * co, -sc * cp},
                             {co * cc * sp + so * cp, -so * cc * sp + co * cp, -sp * sc},
                             {co * sc, -so * sc, cc}};
    for (int i = 0; i < 3; ++i)
        RESULTS(7 + i) = rot[i][0] * tphi[0] + rot[i][1] * tphi[1] + rot[i][2] * tphi[2];
    RESULTS(10) = -(2.0f * D2 * delchi * st * co) / DEGRAD;

    if (LOGCOM.LOG_ZREF == 1) {
        WRITE_OUT_CR(1);
        WRITE_OUT(Line("     SX = ").f(sx, 6, 4).a("  SY = ").f(sy, 6, 4).a("  DELXTL = ").f(delxtl, 6, 4).str());
        WRITE_OUT(Line("     OFFSETS ON THETA AXES:").f(tphi[0], 8, 4).f(tphi[1], 8, 4).f(tphi[2], 8, 4).str());
        WRITE_OUT(Line("     DELCHI = ").f(delchi, 6, 4).a(" DELP4 = ").f(delp4, 6, 4).str());
    }
}

std::array<bool, 7> results_given(const ZrefFlags& ISET, float D1, float D2) {
    int32_t n = 0;
    for (int i = 1; i <= 8; ++i) n += ISET(i);
    std::array<bool, 7> given{};
    auto group = [&](int g) {
        int32_t in = 0;
        for (int k = 0; k < 4; ++k) in += ISET(GROUPS[g][k]);
        return n == 4 && in == 4;
    };
    if (n == 8) {
        given.fill(true);
        const bool offsets = offsets_computable(D1, D2);
        for (int k = 3; k < 7; ++k) given[static_cast<size_t>(k)] = offsets;
    } else if (group(0)) {
        given[0] = given[1] = true;   // 2theta and omega zeroes
    } else if (group(1)) {
        given[0] = given[2] = true;   // 2theta and chi zeroes
    } else if (group(2)) {
        given[2] = true;              // chi zero
    } else if (n == 2) {
        given[0] = true;              // a pair: the 2theta zero
    }
    return given;
}

ZeroesGiven zeroes_given(const ZrefFlags& ISET) {
    // The zeroes do not depend on the goniometer distances.
    const std::array<bool, 7> given = results_given(ISET, 1.0f, 1.0f);
    return {given[0], given[1], given[2]};
}

bool tth_with_zero(const ZrefFlags& ISET) {
    int32_t n = 0, negative = 0;
    for (int i = 1; i <= 8; ++i) {
        if (ISET(i) != 1) continue;
        ++n;
        if (ISIGNS[i - 1][0] < 0) ++negative;
    }
    return n >= 2 && negative == 0;
}

Arr1<float, 4> zref_entry_setting(const ZrefAngles& ANGLES, const ZrefFlags& ISET, const RESULTS_t& RESULTS) {
    Arr1<float, 4> a;
    int first = 1, n = 0;
    for (int i = 8; i >= 1; --i)
        if (ISET(i) == 1) {
            first = i;
            ++n;
        }
    for (int j = 1; j <= 3; ++j) a(j) = RESULTS(j);
    a(4) = ANGLES(first, 4);
    if (n != 2) return a;   // a group or all eight: setting 1 already
    // Into (-180, 180].
    auto fold = [](float x) {
        while (x > 180.0f) x -= 360.0f;
        while (x <= -180.0f) x += 360.0f;
        return x;
    };
    if (first == 3) {
        // Setting 4 is the Friedel mate's setting 1: back to h.
        a(2) = -a(2);
        a(3) = fold(a(3) - 180.0f);
    } else if (first == 7) {
        // So is setting 8.
        a(3) = fold(-a(3));
        a(4) = fold(a(4) - 180.0f);
    }
    // Setting 5 (with its own phi) diffracts h as setting 1 does.
    return a;
}

void GEN_ZREF(RealsCref<4> ANGL, ZrefAngles& ANGLESET) {
    // At negative 2theta the start is setting 3 of the reflection it
    // diffracts (setting 2 would be its opposite's): number from setting 1.
    float one[4] = {ANGL(1), ANGL(2), ANGL(3), ANGL(4)};
    GET_ZREF(one, setting_of(one[0], false));
    for (int s = 1; s <= 8; ++s) {
        float work[4] = {one[0], one[1], one[2], one[3]};
        GET_ZREF(work, s);
        // Chi and phi folded into their limits, taken no wider than +-180.
        for (int m = 3; m <= 4; ++m) {
            const float low = MOTCOM.LIMITS(m, 1), high = MOTCOM.LIMITS(m, 2);
            if (low < -180.0f) MOTCOM.LIMITS(m, 1) = -180.0f;
            if (high > 180.0f) MOTCOM.LIMITS(m, 2) = 180.0f;
            int32_t code = 0;
            PUT_INTO_RANGE(work[m - 1], m, code);
            MOTCOM.LIMITS(m, 1) = low;
            MOTCOM.LIMITS(m, 2) = high;
        }
        for (int j = 1; j <= 4; ++j) ANGLESET(s, j) = work[j - 1];
    }
}

}  // namespace kelvor
