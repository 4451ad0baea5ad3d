// The scan plot of the main window: the last step scan as counts against
// scan position.  The fitted profiles and peak markers are drawn over it by
// the routines of kit/PLOTSCAN_draw.h, with the scales PLOTSCAN sets.
// Arrays are passed as their first element and declared length NDIM; N
// points of them are used.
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

// The indices field beside the frame worked out again, under the matrix now
// in use, for the setting of the scan plotted last (nothing before a plot,
// and nothing outside the full layout).  The picture's caption stays as it
// was drawn.
void show_plotted_indices();

}  // namespace kelvor
