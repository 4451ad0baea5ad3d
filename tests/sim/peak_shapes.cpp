#include "sim/peak_shapes.h"

#include <cmath>

namespace kelvor::sim {

namespace {

constexpr double kLn2 = 0.69314718055994530942;
constexpr double kPiShape = 3.14159265358979323846;

double gauss(double x, double w) {
    const double u = 2.0 * x / w;
    return std::exp(-kLn2 * u * u);
}

// Pseudo-Voigt of full width w and Lorentzian fraction eta, as the area-
// normalised profile the program fits, scaled to 1 at its centre.
double pseudo_voigt(double x, double w, double eta) {
    const double u = 2.0 * x / w;
    const double g0 = 2.0 * std::sqrt(kLn2 / kPiShape) / w, l0 = 2.0 / (kPiShape * w);
    const double g = g0 * std::exp(-kLn2 * u * u), l = l0 / (1.0 + u * u);
    return (eta * l + (1.0 - eta) * g) / (eta * l0 + (1.0 - eta) * g0);
}

// A box of width w convolved with a Gaussian of full width w/4: its half
// maximum lies at the box's edges (to 1e-9), so w is its full width too.
double flat_top(double x, double w) {
    const double sigma = 0.25 * w / (2.0 * std::sqrt(2.0 * kLn2));
    const double k = 1.0 / (sigma * std::sqrt(2.0));
    const double top = std::erf(0.5 * w * k);
    return 0.5 * (std::erf((x + 0.5 * w) * k) - std::erf((x - 0.5 * w) * k)) / top;
}

}  // namespace

double peak_shape(const Acceptance& a, double x, double w) {
    switch (a.shape) {
    case PeakShape::gaussian: return gauss(x, w);
    case PeakShape::flat_top: return flat_top(x, w);
    case PeakShape::pseudo_voigt: return pseudo_voigt(x, w, a.eta);
    case PeakShape::lorentzian: return pseudo_voigt(x, w, 1.0);
    }
    return 0.0;
}

double peak_reach(const Acceptance& a, double w) {
    switch (a.shape) {
    case PeakShape::gaussian: return 1.8 * w;   // exp(-ln2 (2x/w)^2) = 1e-4 at x = 1.82 w
    case PeakShape::flat_top: return 1.0 * w;   // the box's edge plus 4 sigma of its blur
    case PeakShape::pseudo_voigt:
    case PeakShape::lorentzian: {
        // The Lorentzian part alone, cut where it is 1e-3 of the top: its share of
        // the top over (1 + u^2).
        const double eta = a.shape == PeakShape::lorentzian ? 1.0 : a.eta;
        const double l0 = 2.0 / kPiShape, g0 = 2.0 * std::sqrt(kLn2 / kPiShape);
        const double share = eta * l0 / (eta * l0 + (1.0 - eta) * g0);
        const double g_reach = 1.8 * w;
        if (share <= 0.0) return g_reach;
        return std::fmax(g_reach, 0.5 * w * std::sqrt(share / 1.0e-3));
    }
    }
    return w;
}

const char* shape_name(PeakShape s) {
    switch (s) {
    case PeakShape::gaussian: return "Gaussian";
    case PeakShape::flat_top: return "flat-topped";
    case PeakShape::pseudo_voigt: return "pseudo-Voigt";
    case PeakShape::lorentzian: return "Lorentzian";
    }
    return "?";
}

}  // namespace kelvor::sim
