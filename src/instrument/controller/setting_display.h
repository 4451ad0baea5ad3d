// The status panel's action line: what the instrument does, the setting and
// its indices.  It needs the index calculation of the orientation unit, so
// it is not part of the text kit (kit/Graphics.h has the other status
// fields); every floor that drives or scans shows its setting through it.
#pragma once

#include <cstdint>

#include "state/real_views.h"

namespace kelvor {

void DISPLAY_ACTION(int32_t ICODE, RealsCref<4> ANGL);  // action label, angles, indices

// A drive that ended on an error moves nothing any more: a panel still
// saying "Moving to:" shows "Waiting at:" with the positions last read back
// from the controller.  A label the error showed itself (the reading after
// a halt, a limit switch) stays.
void show_drive_ended_by_error();

}  // namespace kelvor
