// The eight equivalent settings of a reflection: one diffracting position
// reached eight ways on a four-circle goniometer.
//
// The settings, from setting 1 (2theta, omega, chi, phi):
//   1  2theta  omega  chi      phi        5  2theta  -omega  180-chi  phi+180
//   2 -2theta  omega  chi      phi        6 -2theta  -omega  180-chi  phi+180
//   3 -2theta -omega  chi+180  phi        7 -2theta   omega  -chi     phi+180
//   4  2theta -omega  chi+180  phi        8  2theta   omega  -chi     phi+180
// They form the pairs (1,2), (3,4), (5,6), (7,8): the members of a pair differ
// only in the sign of 2theta.  The odd settings diffract the reflection
// itself, the even ones its opposite -h (2theta's sign turns the scattering
// vector round), so of the settings at positive 2theta, 1 and 5 are settings
// 1 of h, 4 and 8 settings 1 of -h.
#pragma once

#include <cstdint>

#include "state/real_views.h"

namespace kelvor {

// Setting 1 in ANGLES; on return setting N of the same reflection.  Nothing
// is folded into a range: callers that drive there do that.  A number outside
// 1 to 8 is refused: false, ANGLES unchanged.
bool GET_ZREF(RealsRef<4> ANGLES, int32_t N);

// The setting that setting K of a reflection is when its setting 1 stands at
// setting S (chi and phi up to whole turns): the eight are the products of
// three commuting turns, each its own inverse, so this is also the setting K
// must be taken from S to return to setting 1.  0 for a number outside 1 to 8.
int32_t compose_settings(int32_t S, int32_t K);

// Which setting of a reflection a setting at 2theta TTH is, when it diffracts
// the reflection itself (OPPOSITE false) or its opposite: 1 or 4 at positive
// 2theta (0 counts as positive), 3 or 2 at negative; of the two settings
// that fit each case, the one that keeps phi.  GET_ZREF with this number
// takes the setting back to setting 1.
int32_t setting_of(float TTH, bool OPPOSITE);

// Brings CHI, measured at setting N, within 5 degrees of the value that
// setting should have for the reference chi CHI0 of setting 1, by one turn of
// 360 at most.  IERR 0, or 30 when one turn is not enough (CHI keeps the
// turned value) or N lies outside 1 to 8 (CHI unchanged).
void ADJUST_CHI(float CHI0, float& CHI, int32_t N, int32_t& IERR);

}  // namespace kelvor
