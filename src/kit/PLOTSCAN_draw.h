// The drawing routines of the scan plot: the fitted profiles and peak
// markers drawn over the last scan, and the emptied frame.
//
// Plot units: x from 0 at the left edge, y from 0 at the lower edge; a point
// of position x and count c stands at (PLOT_XSCALE*(x-PLOT_X0),
// PLOT_YAXIS+PLOT_YSCALE*c), with the scales of the last PLOTSCAN (in
// PLOTCOM).  Arrays are passed as their first element and declared length
// NDIM; N points of them are used.
#pragma once

#include <cstdint>

namespace kelvor {

// The points as a connected line over the last plot.
void PLOT_DATA_LINE(const float* X, const float* Y, int32_t NDIM, int32_t N, int32_t ICOLOUR);

// The points as small filled squares; half squares at both edges.
void PLOT_DATA_SYMBOL(const float* X, const float* Y, int32_t NDIM, int32_t N, int32_t ICOLOUR);

// A short vertical marker at scan position X with its value written upward.
void PLOT_MARKER(float X);

// Empties the frame (mode 1 only).
void CLEAR_PLOT();

}  // namespace kelvor
