// Main window handles, layout grid, scan-plot scale and plot character size.
#pragma once

#include <cstdint>

#include "state/array1.h"

namespace kelvor {

// IWID(2,1) console, IWID(2,2) halt icon (full layout), IWID(2,3) second icon,
// IWID(3,1) title line (reduced layout), IWID(1,k) the status and plot fields.
struct WIDCOM_t {
    int32_t MASTER_WINDOW = 0;  // handle of the main window
    int32_t PLOT_FRAME = 0;     // handle of the scan-plot frame (full layout only)
    Arr2<int32_t, 10, 120> IWID;
};
extern WIDCOM_t WIDCOM;

struct GRIDCOM_t {
    Arr1<int32_t, 4> IGRID;  // the widget kit's grid as found at start; IGRID(2) bounds the console height
};
extern GRIDCOM_t GRIDCOM;

// Scale of the last scan plotted; the overlays are drawn in it.
struct PLOTCOM_t {
    float PLOT_XMAX = 0.0f;    // right bound of the frame
    float PLOT_YAXIS = 0.0f;   // height of the x axis above the lower edge
    float PLOT_YSPAN = 0.0f;   // PLOT_YMAX - PLOT_YAXIS
    float PLOT_YMAX = 0.0f;    // upper bound of the frame
    float PLOT_XSCALE = 0.0f;  // plot units per unit of scan position
    float PLOT_YSCALE = 0.0f;  // plot units per count
    float PLOT_X0 = 0.0f;      // scan position drawn at the left edge
};
extern PLOTCOM_t PLOTCOM;

struct CHARCOM_t {
    Arr1<float, 2> PLOT_CHARSIZE;  // width and height of the plot text, plot units
};
extern CHARCOM_t CHARCOM;

}  // namespace kelvor
