// Profile scans and reciprocal-space scans behind the commands PROF, SCAN
// and RMAP.  Each leaves the shutter closed when it ends, also on failure.
#pragma once

#include <cstdint>
#include <ostream>

#include "state/real_views.h"

namespace kelvor {

// Step scan of NPTS points of STEP (degrees; mm for the sample height)
// centred on the present position of axis IAXIS (1 theta/2theta, 2 omega,
// 3 chi, 4 phi, 5 2theta, or a motor above 5 such as 8), CTIME seconds a
// point; with LOG_PKPROF 1 the profile is appended to "pkprof.dat" in the
// working directory.  The axis goes back to where it started.  IERR: 1 too
// many points (nothing moves), else the status of the scan or the drive back.
void PKPROF(int32_t NPTS, float STEP, float CTIME, int32_t IAXIS, int32_t& IERR);

// Counts CTIME seconds at NPTS equally spaced points from HSTART to HEND
// (indices), NPTS at least 2.  Each point's line goes to the console and,
// when RESULTS is not null, to that open file.  FH and CANGL keep the last
// point.
void SCANHKL(RealsCref<3> HSTART, RealsCref<3> HEND, int32_t NPTS, float CTIME, std::ostream* RESULTS);

// The same on the grid of the box from HSTART to HEND with the steps DELH,
// which come back with the sign of the direction and rounded to 0.01.  h runs
// outermost, l innermost.
void MAPHKL(RealsCref<3> HSTART, RealsCref<3> HEND, RealsRef<3> DELH, float CTIME, std::ostream* RESULTS);

// The grid's step of one direction as MAPHKL takes it (sign of END - START,
// rounded to 0.01, never below 0.01 in magnitude) and its number of points.
float map_step(float START, float END, float DELH);
int64_t map_points(float START, float END, float STEP);

}  // namespace kelvor
