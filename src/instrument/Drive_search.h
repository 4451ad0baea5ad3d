// Searches for reflections of a crystal: the grid peak search over 2theta and
// chi with scans of phi (omega in fixed-phi mode), and the cone search for a
// second reflection at a given angle from the one the instrument stands on.
#pragma once

#include <cstdint>

namespace kelvor {

// The peak search over SEARCH_PARMS.  MODE 1 works out the grid (its steps
// from the detector apertures and the goniometer distance), rounds the scan
// step to motor steps, raises the count time to the controller's and reports
// the plan with its time.  Any other MODE runs the plan of the last MODE 1:
// slits set, a scan at each grid point over the part of the range within the
// limits, every significant local maximum reported; at the end the shutter
// closed and the circles at zero.
void SEARCH(int32_t MODE);

// True when the last SEARCH(1) gave a grid that can be run (no step rounded
// to 0).
bool search_planned();

// With the instrument on a reflection, sweeps the directions at CONE degrees
// from its scattering vector, at the length of a reflection of 2theta TTH, in
// steps of 1 degree about it; counts at each reachable one and reports the
// rates that stand NSIG standard deviations above a running background.
// Ends with the shutter closed and the circles at zero.
void CONE_SEARCH(float CONE, float TTH, int32_t NSIG);

}  // namespace kelvor
