// The scan plot of the main window: the last step scan as counts against
// scan position, with the fitted profiles and peak markers drawn over it.
//
// Plot units: x from 0 at the left edge, y from 0 at the lower edge; a point
// of position x and count c stands at (PLOT_XSCALE*(x-PLOT_X0),
// PLOT_YAXIS+PLOT_YSCALE*c).  The overlays use the scales of the last
// PLOTSCAN.  Arrays are passed as their first element and declared length
// NDIM; N points of them are used.
#pragma once

#include <cstdint>

#include "state/real_views.h"

namespace kelvor {

// Clears the frame and draws the scan; sets the scales in PLOTCOM; fills the
// angle, scan-type, maximum and indices fields beside the frame.  ISCAN is
// the scan axis code (1 theta/2theta, 2 omega, 3 chi, 4 phi, 5 2theta,
// 8 sample height).  The indices come from HCALC, which sets elements of
// ANGLES below 1.0e-6 to 0.
void PLOTSCAN(RealsRef<4> ANGLES, const float* XPOS, const float* Y, int32_t NDIM, int32_t N, int32_t ISCAN);

// The points as a connected line over the last plot.
void PLOT_DATA_LINE(const float* X, const float* Y, int32_t NDIM, int32_t N, int32_t ICOLOUR);

// The points as small filled squares; half squares at both edges.
void PLOT_DATA_SYMBOL(const float* X, const float* Y, int32_t NDIM, int32_t N, int32_t ICOLOUR);

// A short vertical marker at scan position X with its value written upward.
void PLOT_MARKER(float X);

// Empties the frame (mode 1 only).
void CLEAR_PLOT();

}  // namespace kelvor
