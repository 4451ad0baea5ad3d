// Least-squares peak fits of the centering scans.
//
// PKLSQ fits the final omega scan: a pseudo-Voigt profile (PROFILE.h) on a
// constant background, doubled for an alpha1/alpha2 doublet, by damped
// weighted Gauss-Newton cycles.  PKLSQ_ONE fits the chi scan: a Gaussian on a
// constant background.  Both weight each point by 1 / counts (1 for an empty
// point) and work in 4-byte reals.
#pragma once

#include <cstdint>
#include <string>

#include "state/VALS.h"

namespace kelvor {

// Status of PKLSQ.
inline constexpr int32_t PKLSQ_CONVERGED = 0;
inline constexpr int32_t PKLSQ_SINGULAR = 1;       // also: an exact fit (CHI2 near 0) or a diverged fit
inline constexpr int32_t PKLSQ_NO_CONVERGENCE = 2; // 200 cycles
inline constexpr int32_t PKLSQ_NOTHING_TO_FIT = 3; // no parameter refined, or too few points

// Fits NPTS points (positions XD, observed COUNTS) with the parameters VALS
// (start values in, refined values out) whose IPREF flag is 1.  WL: the two
// wavelengths; a second one below 0.1 Angstrom means none, and VALS(6)
// comes back 0.  SHIFT: the monochromator's alpha2 omega shift (degrees),
// TTH the scan's 2theta.  YC: the profile of the last evaluation; SIGVAL the
// standard uncertainties (0 for held parameters); R the weighted R factor;
// CHI2 the goodness of fit.  The ratio is held when there is no second
// wavelength, whatever IPREF(6) asks.  Eta stays within 0 (Gaussian) and 1
// (Lorentzian): a shift that would take it beyond stops it at the bound,
// and it is held there (uncertainty 0) while the fit pushes it outward.
// BOUNDED bounds two more parameters so from below: the background at 0,
// and the width at the scan's mean step, which does not resolve a narrower
// peak.  A shift within the spacing of 4-byte reals at a parameter's value
// cannot move it and counts as none.  IERR: PKLSQ_* above.
void PKLSQ(const float* XD, const float* COUNTS, int32_t NPTS, const float WL[2], float SHIFT, float TTH,
           VALS_t& VALS, const IPREF_t& IPREF, float* YC, SIGVAL_t& SIGVAL, float& R, float& CHI2, int32_t& IERR,
           bool BOUNDED = false);

// The mean step of the N positions XD (0 for fewer than two).
float mean_step(const float* XD, int32_t N);

// The pseudo-Voigt fit's alpha2 offset from alpha1 (degrees of omega) at
// 2theta TTH, SHIFT included; false when the alpha2 reflection would lie
// beyond 2theta 180 degrees (no alpha2 peak).
bool alpha2_offset(float WL1, float WL2, float TTH, float SHIFT, float& DELTA);

// Fits N points (positions XD, counts Y) with a Gaussian on a background:
// X = background, sigma, scale (height x sigma), position; in and out.  YC:
// the profile before the last shift.  SIGX (when given): the standard
// uncertainties of the four, set when the fit converges.  IERR 0 converged,
// 1 failed (singular, exact fit, no convergence in 100 cycles, or fewer than
// 5 points).  A singular matrix and a failure to converge are reported on
// the console; the latter also appends the fit to the diagnostic file
// "fort.98" in the working directory.
void PKLSQ_ONE(const float* XD, const float* Y, float* YC, int32_t N, float X[4], int32_t& IERR,
               float* SIGX = nullptr);

// PKLSQ_ONE, with REPORTED telling whether a failure wrote its console
// line (into SAID in place of the console, when given).  LOW (when given)
// bounds each of the four parameters from below (-infinity for none): a
// shift that would take one below its bound puts it on the bound, where it
// is held (uncertainty 0) while the fit pushes it down, the others solved
// again for it.
void pklsq_one(const float* XD, const float* Y, float* YC, int32_t N, float X[4], int32_t& IERR, float* SIGX,
               bool& REPORTED, const float* LOW = nullptr, std::string* SAID = nullptr);

// What a scan shows of its peak before any fit: the background (the lower of
// the means of the two points at either end), the highest count and its
// position (the first of equal maxima), and the full width at half the
// height above that background, interpolated between the points where the
// counts about the highest point cross it (to the scan's end where they do
// not), at least half a step, and the midpoint of those crossings.
struct PeakStart {
    float background = 0, top = 0, position = 0, fwhm = 0, middle = 0;
};
PeakStart peak_start(const float* XD, const float* Y, int32_t N);

// Where a curve fitted to a scan (YC at the N positions of the counts Y,
// with the background B) has left the counts: the words of the refusal
// ("misses the counts, ..."), empty while it has stayed on them.  It has
// left them where no peak shape explains the misfit: its background lies
// below zero or above the highest count, or at the highest count it misses
// by more than half that count's height above the background and three
// counting errors besides.  A model of another shape than the peak's misses
// the highest count by far less (a Gaussian on a flat top by at most a
// quarter of the height), so no peak is refused for its shape, however
// strong it is; counting noise alone passes.
std::string curve_off_the_counts(const float* Y, const float* YC, int32_t N, float B);

// The chi scan's Gaussian fit: start values from the scan (peak_start),
// PKLSQ_ONE with the background kept at 0 or above and the full width at
// the scan's mean step or above (a narrower peak is not resolved), and a
// check that the result describes a peak of the scan: a positive height,
// sigma below the scan's range, the centre within the scan, and a curve
// that has not left the counts (curve_off_the_counts).  Where a flat top
// (a box with error-function edges, flat_top_curve) fits the counts better
// by a chi-square of more than 2 (its one parameter more), its centre is
// taken: it rests on all the points of the top's edges.  Where the
// Gaussian fit fails (a flat top that fills the scan), the flat top alone
// is taken if it describes a peak of the scan.  The curve taken must then
// show a peak in the counts (no_peak_there).  X: the fitted background,
// sigma, scale and position (the flat top's centre where it was taken);
// SIGPOS the position's uncertainty.  True when the fit is accepted; else
// WHY is the console line that says what failed.
bool fit_chi_peak(const float* XD, const float* Y, float* YC, int32_t N, float X[4], float& SIGPOS, std::string& WHY);

// The final omega scan's profile fit: start values from the scan
// (peak_start; eta and ratio as VALS holds them), PKLSQ with BOUNDED, and a
// check that the result describes a peak of the scan: a positive
// intensity, the width below the scan's range, the position within the
// scan, a profile that has not left the counts (curve_off_the_counts), and
// a peak that the counts show (no_peak_there).  A doublet is started on
// alpha1 where the counts show its components apart (two maxima their
// separation apart), else between the highest count and alpha1; a fit that
// ends singular from the one start is tried from the other.  CHI2 stays
// PKLSQ's goodness of fit.  The other arguments as for PKLSQ.
// True when the fit is accepted; else WHY is the console line that says
// what failed, and IERR PKLSQ's status or PKLSQ_SINGULAR for a converged
// fit that is no peak of the scan.
bool fit_omega_peak(const float* XD, const float* COUNTS, int32_t NPTS, const float WL[2], float SHIFT, float TTH,
                    VALS_t& VALS, const IPREF_t& IPREF, float* YC, SIGVAL_t& SIGVAL, float& CHI2, int32_t& IERR,
                    std::string& WHY);

}  // namespace kelvor
