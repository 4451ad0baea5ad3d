// Peak-profile parameters of the profile fit.  They travel as arguments and
// as the fitting routines' own saved values, so there is no global instance.
#pragma once

#include <cstdint>

#include "state/array1.h"

namespace kelvor {

using VALS_t = Arr1<float, 6>;     // parameter values, indexed by the VAL_ numbers below
using IPREF_t = Arr1<int32_t, 6>;  // 1: refine the parameter, anything else: hold it
using SIGVAL_t = Arr1<float, 6>;   // standard uncertainties, 0 for held parameters

inline constexpr int VAL_BACKGROUND = 1;  // counts per point
inline constexpr int VAL_FWHM = 2;        // full width at half maximum, degrees
inline constexpr int VAL_INTENSITY = 3;   // area of the alpha1 component
inline constexpr int VAL_POSITION = 4;    // position of the alpha1 component
inline constexpr int VAL_ETA = 5;         // 0 Gaussian .. 1 Lorentzian
inline constexpr int VAL_RATIO = 6;       // alpha2/alpha1 intensity ratio

}  // namespace kelvor
