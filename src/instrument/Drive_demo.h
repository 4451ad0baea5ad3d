// Demonstration cycles: the instrument driven through the eight equivalent
// settings of a test reflection at ten 2theta values, to show it at work.
#pragma once

#include <cstdint>

namespace kelvor {

// ITYPE 1 the cycles, 2 the area-detector demonstration (which shows only its
// header); ISHUT 1 opens and closes the shutter at each setting; IONCE 1 one
// pass, 0 pass after pass until the halt, or until a whole pass has driven
// nowhere.
void DEMO(int32_t ITYPE, int32_t ISHUT, int32_t IONCE);

// One pass of ten cycles.  True when at least one of its drives moved the
// instrument.
bool DEMO1(int32_t ISHUT);

}  // namespace kelvor
