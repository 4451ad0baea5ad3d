// The eight equivalent settings of a reflection.
#pragma once

#include <cstdint>

#include "orientation/real_views.h"

namespace kelvor {

// Setting 1 in ANGLES; on return setting N (1 to 8) of the same reflection.
// Nothing is folded into a range: callers that drive there do that.
void GET_ZREF(RealsRef<4> ANGLES, int32_t N);

}  // namespace kelvor
