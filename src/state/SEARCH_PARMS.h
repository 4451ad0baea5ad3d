// Parameters of the grid peak search; kept from one search to the next.
#pragma once

#include "state/array1.h"

namespace kelvor {

struct SEARCH_PARMS_t {
    float SEARCH_SLIT6 = 0.0f;   // aperture of slit 6, mm
    float SEARCH_SLIT5 = 0.0f;   // aperture of slit 5, mm
    Arr1<float, 2> SEARCH_2TH;   // first and last 2theta, degrees
    Arr1<float, 2> SEARCH_CHI;   // first and last chi, degrees
    Arr1<float, 2> SEARCH_SCAN;  // first and last value of the scanned circle (phi, or omega in fixed-phi mode)
    float SEARCH_STEP = 0.0f;    // step of the scanned circle, degrees
    float SEARCH_SIGNIF = 0.0f;  // significance level, standard deviations
    float SEARCH_TIME = 0.0f;    // count time per step, s
};
extern SEARCH_PARMS_t SEARCH_PARMS;

}  // namespace kelvor
