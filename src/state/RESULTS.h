// Results of an eight-position evaluation (the offset calculation).  They
// travel as arguments, so there is no global instance.
#pragma once

#include "state/array1.h"

namespace kelvor {

using RESULTS_t = Arr1<float, 10>;

inline constexpr int RES_TRUE_2TH = 1;     // true 2theta (positive)
inline constexpr int RES_TRUE_OMEGA = 2;
inline constexpr int RES_TRUE_CHI = 3;
inline constexpr int RES_ZERO_2TH = 4;     // 2theta zero
inline constexpr int RES_ZERO_OMEGA = 5;   // zero of omega + 2theta/2
inline constexpr int RES_ZERO_CHI = 6;
inline constexpr int RES_OFFSET_1 = 7;     // crystal offsets 7..9 along the phi-axis frame
inline constexpr int RES_DELTA_H = 10;

}  // namespace kelvor
