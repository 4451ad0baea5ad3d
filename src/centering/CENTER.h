// Centering of one reflection: the scans of the centering sequence, the
// sequence itself, and the commands that use it (CNTR, CENT, REF).
//
// Angles are the program's (degrees, omega from the bisecting position).
// Scan axis codes: 1 theta/2theta, 2 omega, 3 chi, 4 phi, 5 2theta alone.
// Every routine tests IFATAL after each call that can fail and returns at
// once when it is set (an operator halt or an error logged below), leaving
// its status as it was and writing nothing more.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "instrument/controller/driver_table.h"
#include "state/VALS.h"

namespace kelvor {

// --- the scans of the sequence

// Nine-point scan of axis IAXIS about the present position, a least-squares
// parabola through the count rates, and a drive to its vertex.  With 2theta
// alone (axis 5) the vertex is the centre midway between the flanks of the
// detector's acceptance (crossing_centre; the parabola where the flanks are
// not in the scan), since the parabola lags behind an acceptance off the
// scan's centre and a Gaussian is pulled about by a flat top, and every
// drive moves 2theta alone: the omega motor, and the crystal with it, stays
// where it stood.  A highest point near an end moves the scan (at most
// MTSTEP_MAX_SHIFTS times); a scan without a single maximum is repeated with
// the step widened by half, and the third such scan ends with IERR 2.  RMAX
// and RMIN: the highest and lowest rate of the last scan (counts per
// second), IPEAK the index of its highest point.  RMAX below 0.1 returns at
// once with IERR 0, nothing driven.  WIDTH (set only when a vertex is
// accepted): the step times the points above half the maximum.  IERR: 0, a
// scan's or a drive's status (a refused drive says what it met), or 2.
void MTSTEP(int32_t IAXIS, float STEP, float& RMAX, float& RMIN, float CTIME, int32_t& IPEAK, int32_t& IERR,
            float& WIDTH);
inline constexpr int MTSTEP_MAX_SHIFTS = 10;

// The console line of a drive of the centering that was refused: the
// circle, its target and what the setting met.  CODE: the drive's status
// (the limit code).
void drive_refused(int32_t motor, float target, int32_t code);

// The vertex x0 (in points from the centre, -4 to +4) of the least-squares
// parabola through nine rates at x = -4..4; false when the parabola opens
// upward or is flat (no maximum).
bool parabola_vertex(const float RATES[9], float& X0);

// The centre x0 (in points from the centre, -4 to +4) of a peak of any
// symmetric shape through nine rates at x = -4..4: the mean, over the levels
// of a quarter, a half and three quarters of the height above the lowest
// rate, of the midpoint between the places where the rates, joined by
// straight lines, fall to the level on either side of the highest point.
// Neither a flat top nor long tails pull it, nor does the scan's centre.  A
// level that the rates do not fall to before an end of the scan is left
// out; false when that leaves none.
bool crossing_centre(const float RATES[9], float& X0);

// One scan of the chi or the final omega scan of a centering.  False when it
// was halted, or when it ended out of bounds (reported, IERR 1).
bool centering_scan(int32_t IAXIS, float STEP, float CTIME, int32_t NPTS, ScanCounts& COUNTS, ScanAngles& ANGLES,
                    float& USED, int32_t& IERR);

// The console lines (and experiment log lines) of a fit's refusal: lines of
// at most 80 characters broken between words, so that no number is cut;
// each further line indented by three blanks.
std::vector<std::string> fit_refusal_lines(std::string_view TEXT);
void write_fit_refusal(std::string_view TEXT);

// Chi scan over the width that slit 5 and the Bragg angle give, fitted with
// a Gaussian on a background (fit_chi_peak: a refused fit says why).  CHI: the fitted chi (the present chi when the
// scan or the fit fails).  IERR 0 fitted, 1 failed.  Chi is not driven.
void CHISTEP(int32_t& IERR, float& CHI, float CTIME);

// The chi scan's full width w at 2theta TTH: CEN_CHI_WIDTH x sqrt(SLIT5) /
// sin|theta|.  False when theta is too close to 0 for a width.
bool chi_scan_width(float TTH, float SLIT5, float& W);

// Final omega scan of NPTS points with the profile fit.  OMEGA: the omega at
// entry, the fitted position on success.  TIME is lowered to CEN_MAX_TIME in
// the caller's variable; STEP comes back as the mean step scanned.  With two
// wavelengths the scan is centred between the alpha1 and alpha2 positions.
// WIDTH, ETA, RATIO: the fit's, set on success; CHI2 whenever the fit ran;
// IPREF: the refinement flags used.  IERR 1 on failure, unchanged on
// success.  An accepted fit sets FITCOM.LAST_FIT_OMEGA.  With LOG_OMSCANS 1
// the scan is appended to the centring-scan file.  Omega is not driven to the
// result.
void OMSTEP(int32_t& IERR, float& OMEGA, float& TIME, float& WIDTH, float& STEP, int32_t NPTS, float& ETA,
            float& RATIO, float& CHI2, IPREF_t& IPREF);

// --- the sequence

// Centres the reflection near the present setting: omega, theta/2theta,
// 2theta alone (finer until it samples the detector's acceptance, repeated
// until it settles on the diffracted beam), omega and
// chi scans, then MINICENTER.  MODE 0 goes on at negative 2theta
// and drives to the true 2theta (plus TTHZERO, the 2theta zero) and the mean
// omega; any other MODE ends at positive 2theta.  WIDTH: the full width of the
// final profile fit (0 after a parabola fit).  ETA, RATIO, CHI2, IPREF: of the
// final profile fit (CHI2 and IPREF of the negative side's in MODE 0).  IERR 0
// centred (shutter open), 1 failed (its message, the motor positions, and
// the shutter closed).
void CENTER(int32_t& IERR, int32_t MODE, float& WIDTH, float& TTHZERO, float& ETA, float& RATIO, float& CHI2,
            IPREF_t& IPREF);

// The second half of CENTER at the present setting: third omega scan, count
// time, fitted chi scan, final omega scan and the drives to their results.
// IERR 0 centred, 1 failed (its message written; no failure ending).
void MINICENTER(int32_t& IERR, float& WIDTH, float& ETA, float& RATIO, float& CHI2, IPREF_t& IPREF);

// 1 when slit 5 is below 0.1 mm (warned: the chi scans would fail), else 0.
int32_t CHECK_SLIT5();

// --- commands

// CNTR (IFORM 0, two-sided) and CENT (IFORM 1): centre, count and report the
// reflection at the present setting, then ask whether to add it to the list
// (pending-input code 5; the answer comes back to CNTR with PENDING_CMD set).
void CNTR(int32_t IFORM);
void CNTR_two_sided();   // the dispatcher's CNTR
void CNTR_one_sided();   // the dispatcher's CENT
void CNTR_answer();      // the dispatcher's handler of code 5

// Re-centres every list entry in use on both sides of the beam, from its list
// angles (ICALC 0) or from the setting of its indices (ICALC 1), saves the
// experiment after each and parks at the end.  IERR: the status of the last
// limit test or drive.
void REFINE(int32_t ICALC, int32_t& IERR);

}  // namespace kelvor
