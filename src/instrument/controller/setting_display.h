// The status panel's action line: what the instrument does, the setting and
// its indices.  It needs the index calculation of the orientation unit, so
// it is not part of the text kit (kit/Graphics.h has the other status
// fields); every floor that drives or scans shows its setting through it.
#pragma once

#include <cstdint>

#include "state/real_views.h"

namespace kelvor {

void DISPLAY_ACTION(int32_t ICODE, RealsCref<4> ANGL);  // action label, angles, indices

// A drive that ended on an error: a panel still saying "Moving to:" shows
// "Waiting at:" with the positions read back from the controller, or, when
// a circle the drive moved was not read back since (the controller fell
// silent or went away), "Position unknown:" with "?" for each such circle
// and no indices.  A label the error showed itself (the reading after a
// halt, a limit switch) stays.
void show_drive_ended_by_error();

// The circles as last read back from the controller: "Waiting at:" when all
// four were read since they last moved, otherwise "Position unknown:" with
// "?" for each circle not read back and no indices.
void show_setting_read_back();

// The matrix in use has changed: both indices fields of the panel, the
// action line's and the scan plot's, are worked out again for the settings
// they stand for.  A field that shows no indices stays as it is.
void show_indices_of_matrix_in_use();

}  // namespace kelvor
