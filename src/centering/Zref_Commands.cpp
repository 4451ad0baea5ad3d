#include "centering/Zref_Commands.h"

namespace kelvor {

void GET_ZREF(RealsRef<4> ANGLES, int32_t N) {
    const float tth = ANGLES(1), om = ANGLES(2), chi = ANGLES(3), phi = ANGLES(4);
    switch (N) {
        case 2: ANGLES(1) = -tth; break;
        case 3: ANGLES(1) = -tth; ANGLES(2) = -om; ANGLES(3) = chi + 180.f; break;
        case 4: ANGLES(2) = -om; ANGLES(3) = chi + 180.f; break;
        case 5: ANGLES(2) = -om; ANGLES(3) = 180.f - chi; ANGLES(4) = phi + 180.f; break;
        case 6: ANGLES(1) = -tth; ANGLES(2) = -om; ANGLES(3) = 180.f - chi; ANGLES(4) = phi + 180.f; break;
        case 7: ANGLES(1) = -tth; ANGLES(3) = -chi; ANGLES(4) = phi + 180.f; break;
        case 8: ANGLES(3) = -chi; ANGLES(4) = phi + 180.f; break;
        default: break;   // setting 1 (and any number outside 1 to 8) leaves the angles
    }
}

}  // namespace kelvor
