// Whether the counts of a scan show the peak that a fit describes, and the
// flat-topped peak of a slit wider than the beam.
//
// A fitted curve is a peak of its scan only where it is more than one point
// (not a width on its one-step bound with a single count above half the
// height: a cosmic ray), no wider than its fit keeps (the final omega
// scan's range, a chi sigma as long as the range: a curved top places no
// centre), its height stands at least three of its own standard
// uncertainties above the background, and the counts bracket its centre (a
// peak cut by the scan's end puts its centre at the end).
#pragma once

#include <cmath>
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
    // The parameter that sets the width, and the full width at half
    // maximum per unit of it.
    int width = 3;
    double fwhm_per_width = 1.0;
    bool smooth = true;   // false for a box with sharp edges
    // The widest full width the fit keeps, in ranges of the scan: the
    // range itself for the final omega scan's profile, 2.3548 ranges (a
    // sigma as long as the range) for the chi scan's curves.
    double widest = 1.0;
    // The full width, in ranges of the scan, from which a curve is wide
    // enough to be the curved top of a peak wider than the fit keeps, where
    // such a peak fits the counts as well (no_peak_there).  The curved top
    // of a peak three ranges wide passes for a bump half the range wide on
    // a high background in one chi scan of ten at 3000 counts, and in one
    // final omega scan of twenty; weak narrow peaks pass for it as often
    // the nearer this lies to their width: 0.55 for the omega profile, 0.4
    // for the chi curves (their counter-part is wider still).
    double wide_from = 0.55;
    // The share of its highest value in the scan by which a curve falls within
    // the scan from which it is no curved top of a peak wider than the fit
    // keeps, whatever a wider curve fits (no_peak_there).  The top of a peak
    // three ranges wide falls over the scan by about a tenth of its height (a
    // Gaussian 7.4 to 8.6 %, a Lorentzian 10 to 11.5 %, its middle up to a
    // step of the final omega scan off the scan's; less on a background): 0.1
    // for the final omega scan's profile, whose two dozen points keep a fitted
    // curve's fall near the counts'.  Fitted to such a top over the 11 points
    // of a chi scan, a curve falls by more than a tenth in one scan of ten (a
    // Gaussian top at 3000 counts) to one of four (a pseudo-Voigt's); there
    // only a curve falling below a sixth of its highest value is none (5/6:
    // one of FWHM 1.25 ranges falls at most to 0.17 of its top over a range).
    double wide_fall = 0.1;
    // A doublet's alpha2 component: its offset from the centre (alpha1's);
    // 0 for a single line.
    double second = 0.0;
};

// The Gaussian of the chi fit (background, sigma, height x sigma, position
// as PKLSQ_ONE holds them); sigma held on its bound MIN_SIGMA, and the
// background on zero, where they stand there.
PeakCurve gaussian_curve(const float X[4], float MIN_SIGMA, const float* XD, const float* Y, int32_t N);

// A flat top, a box convolved with a Gaussian (edges of error functions),
// fitted to the counts: background, height, centre, half the box's width,
// the edges' sigma (held: it is fitted on a ladder of widths); its full
// width counts as twice the half width.  The edges
// are as sharp as the counts show them, to a tenth of a step; where the
// counts allow a range of edge widths (an edge between two points), the
// curve takes the one nearest a third of a step.  BEST_CHI2: the
// chi-square of the best edge width; CENTRE_SU: the centre's standard
// uncertainty, which includes how far the centre moves over the edge
// widths the counts allow.
struct FlatTop {
    PeakCurve curve;
    double best_chi2 = HUGE_VAL, centre_su = 0.0;
    bool cut_short = false;   // QUICK left the ladder out
};
// The box's start comes from GAUSS (background, height) and where the
// counts cross half height.  False when no fit succeeds, and where QUICK,
// GAUSS fits within counting statistics and the box with edges a third of a
// step wide fits no better (CUT_SHORT).
bool flat_top_curve(const float* XD, const float* Y, int32_t N, const PeakCurve& GAUSS, FlatTop& FLAT,
                    bool QUICK = false);

// The final omega fit's profile at VALS with the refinement flags IPREF (the
// alpha2 component DELTA away where DOUBLET), the parameters on their bounds
// (background 0, width MIN_FWHM, eta 0 or 1) held.
PeakCurve profile_curve(const VALS_t& VALS, const IPREF_t& IPREF, bool DOUBLET, float DELTA, float MIN_FWHM,
                        const float* XD, const float* Y, int32_t N);

// Where the curve falls to half its height on either side of its centre
// (LEFT, RIGHT), walking out from the centre; false when it stays above
// half height to an end of the range LO to HI.
bool half_height_points(const PeakCurve& C, double LO, double HI, double& LEFT, double& RIGHT);

// Whether the counts bracket the curve's centre: it lies at least a step
// inside the scan, on either side of it the counts come down three counting
// errors below the curve's top, and both half-height points lie within the
// scan or at most a step beyond its ends (anywhere, for a peak as wide as
// two thirds of the scan or more).  A doublet is bracketed where the counts
// bracket alpha1 so (half a step inside the scan is enough), wherever
// alpha2 stands, as long as the counts tell the two apart (alpha2 within
// the scan, its flank rising into the scan's far end, or an alpha1 one
// separation before the peak within the scan); or as a pair: both
// components lie within the scan, and the counts bracket alpha2 or come
// down between them (the fit holds their separation and ratio, so the one
// places the other).
bool centre_bracketed(const float* XD, const float* Y, int32_t N, const PeakCurve& C);

// The curve's full width at half its height (HUGE_VAL where it stays above
// half height to three times the scan's range beyond either end).
double curve_fwhm(const float* XD, int32_t N, const PeakCurve& C);

// A count (DECIMALS 1) or an angle (DECIMALS 4) as a plain decimal number
// with one blank before it, as wide as it needs: never an exponent, a field
// of '*', Infinity or NaN.  Beyond a hundred thousand degrees or a
// thousand million counts it says "over" or "below" that limit.
std::string plain_number(double V, int DECIMALS);

// The words of the refusals that more than one path of the fits gives, the
// same wherever they come from: a peak wider than the scan ("FWHM ...
// wider than the scan's range ..."), a single point, at the highest
// count (at an end whose neighbour stands four counting errors above the
// BACKGROUND, "a peak cut by the scan's end"), and a centre outside the
// scan.
std::string wider_than_the_scan(double FWHM, double RANGE);
std::string a_single_point(const float* XD, const float* Y, int32_t N, double BACKGROUND);

// The words of the refusal of a centre X outside the scan LO to HI, its
// numbers as many decimals as tell the centre from the end it lies past.
std::string outside_the_scan(double X, double LO, double HI);

// Where a fit failed on the counts: the words of the refusal as wider than
// the scan where the counts cross half height WIDE_FROM ranges apart or
// more (peak_start) and a smooth peak wider than the fit keeps (WIDEST
// ranges of the scan; both as in PeakCurve), its top within the scan, fits
// them within counting statistics and better than a flat background by a
// chi-square of 9; else empty.
std::string wide_top(const float* XD, const float* Y, int32_t N, double WIDEST = 1.0, double WIDE_FROM = 0.55);

// Two numbers printed as plain_number prints them, with as many more
// decimals (up to four more) as it takes for the printed A to stand below
// the printed B times FACTOR, where A lies below B times FACTOR: a
// refusal's comparison holds as it reads.  BELOW and ABOVE: the texts;
// the decimals they took are returned.
int told_apart(double A, double B, double FACTOR, int DECIMALS, std::string& BELOW, std::string& ABOVE);

// How many counts stand above half the highest count over BACKGROUND.
int32_t counts_above_half(const float* Y, int32_t N, double BACKGROUND);

// Whether the counts show one count standing alone: the only one above
// half the highest over BACKGROUND, its neighbours within a quarter of it
// (a cosmic ray; a peak cut by the scan's end rises into its last point).
bool a_lone_count(const float* Y, int32_t N, double BACKGROUND);

// Whether the counts show a doublet's alpha2 beside the highest count: a
// count about DELTA (alpha2's offset) from it, within a quarter of DELTA or
// a step, stands above the lowest count by a quarter of the highest
// count's height or more.  The highest count is then alpha1's top, however
// narrow, and no lone count (whose neighbours stay within a quarter).
bool alpha2_beside(const float* XD, const float* Y, int32_t N, double DELTA);

// The words of the refusal where the counts do not show the peak the curve
// describes, naming the test that failed; empty where they show it.  The
// tests in turn: a single point (a width on its one-step bound with one
// count above half height: a cosmic ray), "wider than the scan's range"
// (wider than the fit keeps), "height ... below 3 uncertainties", "FWHM
// ... or wider than the scan's range" (a wide curve that one wider than
// the fit keeps fits as well), "centre ... not bracketed by the counts",
// and "the counts fit a step in the background as well".
std::string no_peak_there(const float* XD, const float* Y, int32_t N, const PeakCurve& C);

}  // namespace kelvor
