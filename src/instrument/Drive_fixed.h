// Fixed positions of the instrument profile: zero, park, the crystal-viewing
// settings, and the check at start that every motor stands parked.
#pragma once

#include <cstdint>

namespace kelvor {

void ZERO();   // the four circles to 0 (unreachable: nothing is said)
// Every motor to PARK_POS: the circles in one drive, then the motors 5 to 10
// present one by one.  Park angles outside the limits are reported and
// nothing moves.
void PARK();
// Viewing position N (1 to 8): 1 to 4 turn phi by 90 degrees from VIEW_POS,
// 5 to 8 the same with chi turned a half turn and phi mirrored.
void DRIVE_VIEW(int32_t N);
// Compares every motor with its park position (2 steps tolerance); a motor
// not parked is reported and ends in an error.
void CHECK_PARK();

}  // namespace kelvor
