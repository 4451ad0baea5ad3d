// A known omega scan with its fitted profile and peak marker, drawn through
// the program's plot routines; used by the plot tests and the screenshots.
#pragma once

#include "state/array1.h"

namespace kelvor::test {

// Sets the frame bounds, character size, orientation matrix and wavelength
// the plot routines need (as the window builder and the profile would).
void set_plot_state();

// PLOTSCAN of 41 points from 12.0 to 14.0 degrees, a peak of 2500 counts at
// 13.0 on 30 counts of background; then the fitted line and the marker.
void draw_known_scan();

}  // namespace kelvor::test
