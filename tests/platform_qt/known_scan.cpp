/*
 * Sets up the shared plot state and draws one fixed omega scan through the program's plot
 * routines. set_plot_state fills the frame bounds, character sizes, a diagonal orientation matrix
 * and the wavelength that PLOTSCAN and the following calls read.
 */
#include "known_scan.h"

#include <cmath>

#include "instrument/controller/PLOTSCAN.h"
#include "kit/PLOTSCAN_draw.h"
#include "state/graphics.h"
#include "state/kelvor.h"

namespace kelvor::test {

void set_plot_state() {
    PLOTCOM.PLOT_XMAX = 300.0f;
    PLOTCOM.PLOT_YAXIS = 20.0f;
    PLOTCOM.PLOT_YMAX = 200.0f;
    CHARCOM.PLOT_CHARSIZE(1) = 6.0f;
    CHARCOM.PLOT_CHARSIZE(2) = 12.0f;
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) UBCOM.UB(i, j) = i == j ? 0.1f : 0.0f;
    WAVECOM.WAVEL1 = 0.7107f;
}

void draw_known_scan() {
    constexpr int N = 41;
    float x[N], y[N], fit[N];
    for (int i = 0; i < N; ++i) {
        // Gives 41 points 0.05 apart, so x runs from 12.0 at i = 0 to 14.0 at i = 40.
        x[i] = 12.0f + 0.05f * static_cast<float>(i);
        const float d = (x[i] - 13.0f) / 0.18f;
        // This is a Gaussian of width 0.18 on a flat 30-count background, so at i = 20 (x = 13.0)
        // the fit is 2530.
        fit[i] = 30.0f + 2500.0f * std::exp(-0.5f * d * d);
        // A fixed ripple in place of counting noise, so the picture never changes.
        y[i] = std::round(fit[i] + 0.04f * fit[i] * std::sin(7.0f * static_cast<float>(i)));
    }
    Arr1<float, 4> angles;
    angles(1) = 26.12f;
    angles(2) = 0.0f;
    angles(3) = 12.3f;
    angles(4) = 45.6f;
    PLOTSCAN(angles, x, y, N, N, 2);
    PLOT_DATA_LINE(x, fit, N, N, 5);
    PLOT_MARKER(13.0f);
}

}  // namespace kelvor::test
