// The status panel's first filling from the motors at start.
#pragma once

namespace kelvor {

void DISPLAY_INIT();                                    // fills the status panel from the motors (mode 1)

}  // namespace kelvor
