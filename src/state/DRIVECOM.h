// Drive request of the four circles, filled right before every drive of all four.
#pragma once

#include "state/array1.h"

namespace kelvor {

struct DRIVECOM_t {
    Arr1<float, 4> ABS_XP;  // targets of 2theta, omega, chi, phi in controller coordinates
    Arr1<float, 4> DIST;    // their travels, degrees (never negative)
};
extern DRIVECOM_t DRIVECOM;

}  // namespace kelvor
