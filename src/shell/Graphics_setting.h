// The status panel's action line, which shows a setting with its indices,
// and the panel's first filling from the motors at start.  They need the
// index calculation of the orientation unit, so they are not part of the
// text kit (shell/kit/Graphics.h has the other status fields).
#pragma once

#include <cstdint>

#include "state/real_views.h"

namespace kelvor {

void DISPLAY_INIT();                                    // fills the status panel from the motors (mode 1)
void DISPLAY_ACTION(int32_t ICODE, RealsCref<4> ANGL);  // action label, angles, indices

}  // namespace kelvor
