// Whether the counts of a scan show the peak that a fit describes, and the
// flat-topped peak of a slit wider than the beam.
//
// A fitted curve is a peak of its scan only where its height stands at least
// three of its own standard uncertainties above the background, where it
// is more than one point (not a width on its one-step bound with a single
// count above half the height: a cosmic ray), and where the counts bracket
// its centre (both its half-height points within the scan: a peak cut by the
// scan's end puts its centre at the end).
#pragma once

#include <cstdint>
#include <string>

#include "centering/PKLSQ_model.h"
#include "state/VALS.h"

namespace kelvor {

// A fitted curve: the model, its parameters (background, height above it at
// the centre, centre, then the shape's), the narrowest full width the fit
// lets it take (one step), and the chi-square of the fit.
struct PeakCurve {
    PeakModel model;
    ModelParams params;
    double min_fwhm = 0;
    double chi2 = 0;
};

// The Gaussian of the chi fit (background, sigma, height x sigma, position
// as PKLSQ_ONE holds them); sigma held on its bound MIN_SIGMA, and the
// background on zero, where they stand there.
PeakCurve gaussian_curve(const float X[4], float MIN_SIGMA, const float* XD, const float* Y, int32_t N);

// A flat top, a box convolved with a Gaussian (edges of error functions),
// fitted to the counts from the Gaussian GAUSS: background, height, centre,
// half the box's width, the edges' sigma.  False when the fit fails.
bool flat_top_curve(const float* XD, const float* Y, int32_t N, const PeakCurve& GAUSS, PeakCurve& FLAT);

// The final omega fit's profile at VALS with the refinement flags IPREF (the
// alpha2 component DELTA away where DOUBLET), the parameters on their bounds
// (background 0, width MIN_FWHM, eta 0 or 1) held.
PeakCurve profile_curve(const VALS_t& VALS, const IPREF_t& IPREF, bool DOUBLET, float DELTA, float MIN_FWHM,
                        const float* XD, const float* Y, int32_t N);

// Where the curve falls to half its height on either side of its centre
// (LEFT, RIGHT), walking out from the centre; false when it stays above
// half height to an end of the range LO to HI.
bool half_height_points(const PeakCurve& C, double LO, double HI, double& LEFT, double& RIGHT);

// The words of the refusal where the counts show no peak as the curve says
// ("no peak, ..."), empty where they show it.
std::string no_peak_there(const float* XD, const float* Y, int32_t N, const PeakCurve& C);

}  // namespace kelvor
