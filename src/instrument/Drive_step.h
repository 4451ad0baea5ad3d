// Procedures that move the instrument on a timetable or on request without
// counting: step-and-dwell, the rotation photograph, and the search for the
// controller's reference marks.
#pragma once

#include <cstdint>

namespace kelvor {

// Steps motor IMOT (as DRIVE takes it: 1 2theta with omega following, 2
// omega, 3 chi, 4 phi, 8 sample height) from START to END by STEP, the end
// included, and holds it TIME minutes (whole minutes count) at each position.
// The halt icon ends it during a dwell.  A step of 0, or one leading away
// from END, is refused.
void STEPSCAN(int32_t IMOT, float START, float END, float STEP, float TIME);

// A rotation photograph: with the shutter open, phi swings between its
// turning points (one motor step inside its range) by way of 0 until MINUTES
// have passed at a turning point; then the shutter closes and the circles go
// to the photo position.
void RUN_PHOTO(int32_t MINUTES);

// FREF: asks whether the instrument stands safe, then runs the controller's
// reference-mark search and reads the positions again.
void SEARCH_REFERENCE();

}  // namespace kelvor
