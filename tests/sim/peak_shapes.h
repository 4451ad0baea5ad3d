// Peak shapes of a real instrument, for the simulated crystal and for the
// table tests of the fits: each scaled to 1 at its centre, with the given
// full width at half maximum.
//   gaussian      a point detector, a perfect crystal
//   flat_top      a slit wider than the beam: a box of the full width
//                 convolved with a Gaussian a quarter as wide
//   pseudo_voigt  a mosaic crystal: eta Lorentzian, 1 - eta Gaussian
//   lorentzian    the pseudo-Voigt at eta 1
#pragma once

namespace kelvor::sim {

enum class PeakShape { gaussian, flat_top, pseudo_voigt, lorentzian };

struct Acceptance {
    PeakShape shape = PeakShape::gaussian;
    double eta = 0.5;  // the Lorentzian fraction of a pseudo-Voigt
};

// The shape at x from its centre, for a full width w at half maximum.
double peak_shape(const Acceptance& a, double x, double w);

// How far from the centre the shape adds nothing worth counting: 1e-4 of
// its top for the Gaussian and the flat top, 1e-3 for a Lorentzian tail.
double peak_reach(const Acceptance& a, double w);

const char* shape_name(PeakShape s);

}  // namespace kelvor::sim
