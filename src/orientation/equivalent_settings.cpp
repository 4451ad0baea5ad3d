#include "orientation/equivalent_settings.h"

#include <cmath>

namespace kelvor {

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
    if (std::fabs(CHI - expected) >= 5.0f) {
        CHI += (CHI - expected >= 0.0f) ? -360.0f : 360.0f;
        if (std::fabs(CHI - expected) >= 5.0f) IERR = 30;
    }
}

}  // namespace kelvor
