// Peak profile functions of the final omega scan: Gaussian, Lorentzian and
// their pseudo-Voigt mixture, each of unit area over the scan angle in
// degrees and given by its full width at half maximum W; and the fitted
// profile evaluated on the scan points for the plot.
//
// All in 4-byte reals; X, X0 and W in degrees.
#pragma once

#include <cstdint>

#include "state/VALS.h"

namespace kelvor {

// Gaussian at X about X0; DX0 and DW its derivatives by X0 and W.  Beyond
// three widths (|X - X0| / W > 3) the value and both derivatives are 0.
float GAUSS(float X, float X0, float W, float& DX0, float& DW);

// Lorentzian at X about X0, with its derivatives by X0 and W (no cut-off).
float LORENTZ(float X, float X0, float W, float& DX0, float& DW);

// ETA x Lorentzian + (1 - ETA) x Gaussian, with the derivatives by X0, W and
// ETA (DETA = Lorentzian - Gaussian).
float PSVOIGT(float X, float X0, float ETA, float W, float& DX0, float& DW, float& DETA);

// YC(i) = background + intensity x profile at X(i) for i = 1..NPTS of arrays
// declared NDIM long: the alpha1 component (ICOMP 1) or, scaled by the ratio,
// the alpha2 component (ICOMP 2).  No position shift is applied: for the
// alpha2 component the caller puts its position into VALS(4) first.
void CALC_PROFILE(int32_t ICOMP, const float* X, const VALS_t& VALS, int32_t NDIM, int32_t NPTS, float* YC);

}  // namespace kelvor
