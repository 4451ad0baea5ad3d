// The step scan of a family that lays out its scans here and only loads
// and runs them itself (DriverTable::scan).  RUNSCAN (declared in Interface.h)
// is defined beside it.
#pragma once

#include <cstdint>

#include "instrument/controller/driver_table.h"

namespace kelvor {

// One step scan of FAMILY with the arguments and results of RUNSCAN: the
// refusals, the setting read and shown, the shutter, the drive to the start,
// the test of the end, the family's run (or its moves by a step, each
// followed by a wait and a count), the plot and the counter.
void run_scan(const DriverTable& family, int32_t& IAXIS, float STEP, float CTIME, int32_t NSTEP, ScanCounts& ICOUNT,
              int32_t& IERR, float& TIMEUSED, int32_t NOCENTRE, ScanAngles& SANGLE);

}  // namespace kelvor
