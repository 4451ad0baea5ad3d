/*
 * Rewrites diffractometer angles (2theta, omega, chi, phi, in that order) into one of eight
 * settings, each built from setting 1 by up to three sign-and-half-turn changes. compose_settings
 * combines two settings through those changes coded as bits, setting_of picks a setting from the
 * sign of 2theta, and ADJUST_CHI checks a chi against what a setting expects.
 */
#include "orientation/equivalent_settings.h"

#include <cmath>

namespace kelvor {

// N outside 1 to 8 leaves ANGLES as given and returns false; the four angles are read first, so
// every case is built from the setting-1 values.
bool GET_ZREF(RealsRef<4> ANGLES, int32_t N) {
    if (N < 1 || N > 8) return false;
    const float tth = ANGLES(1), om = ANGLES(2), chi = ANGLES(3), phi = ANGLES(4);
    switch (N) {
        case 2: ANGLES(1) = -tth; break;
        case 3: ANGLES(1) = -tth; ANGLES(2) = -om; ANGLES(3) = chi + 180.f; break;
        case 4: ANGLES(2) = -om; ANGLES(3) = chi + 180.f; break;
        case 5: ANGLES(2) = -om; ANGLES(3) = 180.f - chi; ANGLES(4) = phi + 180.f; break;
        case 6: ANGLES(1) = -tth; ANGLES(2) = -om; ANGLES(3) = 180.f - chi; ANGLES(4) = phi + 180.f; break;
        case 7: ANGLES(1) = -tth; ANGLES(3) = -chi; ANGLES(4) = phi + 180.f; break;
        case 8: ANGLES(3) = -chi; ANGLES(4) = phi + 180.f; break;
        default: break;   // setting 1
    }
    return true;
}

namespace {

// Each setting as the turns that lead to it from setting 1, one bit each:
// 1 the sign of 2theta, 2 omega negated with chi + 180, 4 chi negated with
// phi + 180.
constexpr int32_t TURNS[8] = {0, 1, 3, 2, 6, 7, 5, 4};
constexpr int32_t SETTING_OF_TURNS[8] = {1, 2, 4, 3, 8, 7, 5, 6};

}  // namespace

int32_t compose_settings(int32_t S, int32_t K) {
    if (S < 1 || S > 8 || K < 1 || K > 8) return 0;
    // The changes as bits are combined by exclusive or: settings 3 and 4 give 3 ^ 2 = 1, setting
    // 2.
    return SETTING_OF_TURNS[TURNS[S - 1] ^ TURNS[K - 1]];
}

int32_t setting_of(float TTH, bool OPPOSITE) {
    if (TTH >= 0.0f) return OPPOSITE ? 4 : 1;
    return OPPOSITE ? 2 : 3;
}

void ADJUST_CHI(float CHI0, float& CHI, int32_t N, int32_t& IERR) {
    IERR = 0;
    float expected = 0.0f;
    switch (N) {
        case 1: case 2: expected = CHI0; break;
        case 3: case 4: expected = CHI0 + 180.0f; break;
        case 5: case 6: expected = 180.0f - CHI0; break;
        case 7: case 8: expected = -CHI0; break;
        default: IERR = 30; return;
    }
    // Example: CHI0 10 with N 3 expects 190; a CHI of -170 is 360 below, so it becomes 190. IERR
    // 30 is set if one turn of 360 leaves it 5 degrees or more away.
    if (std::fabs(CHI - expected) >= 5.0f) {
        CHI += (CHI - expected >= 0.0f) ? -360.0f : 360.0f;
        if (std::fabs(CHI - expected) >= 5.0f) IERR = 30;
    }
}

}  // namespace kelvor
