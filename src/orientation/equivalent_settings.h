// The eight equivalent settings of a reflection: one diffracting position
// reached eight ways on a four-circle goniometer.
//
// The settings, from setting 1 (2theta, omega, chi, phi):
//   1  2theta  omega  chi      phi        5  2theta  -omega  180-chi  phi+180
//   2 -2theta  omega  chi      phi        6 -2theta  -omega  180-chi  phi+180
//   3 -2theta -omega  chi+180  phi        7 -2theta   omega  -chi     phi+180
//   4  2theta -omega  chi+180  phi        8  2theta   omega  -chi     phi+180
// They form the pairs (1,2), (3,4), (5,6), (7,8): the members of a pair differ
// only in the sign of 2theta.
#pragma once

#include <cstdint>

#include "state/real_views.h"

namespace kelvor {

// Setting 1 in ANGLES; on return setting N of the same reflection.  Nothing
// is folded into a range: callers that drive there do that.  A number outside
// 1 to 8 is refused: false, ANGLES unchanged.
bool GET_ZREF(RealsRef<4> ANGLES, int32_t N);

// Brings CHI, measured at setting N, within 5 degrees of the value that
// setting should have for the reference chi CHI0 of setting 1, by one turn of
// 360 at most.  IERR 0, or 30 when one turn is not enough (CHI keeps the
// turned value) or N lies outside 1 to 8 (CHI unchanged).
void ADJUST_CHI(float CHI0, float& CHI, int32_t N, int32_t& IERR);

}  // namespace kelvor
