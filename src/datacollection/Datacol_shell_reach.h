// The 2theta shell of the current data-collection shell as the index
// generation and the row walk see it: its limits in d*-squared, with the
// margins within which the 2theta test decides alone (shell_window), and the
// part of the index box its outer sphere can reach (sphere_reach).
#pragma once

#include <cstdint>

namespace kelvor {

// Converts 2theta in degrees to theta in radians (divide) and back (multiply).
inline constexpr float TWOTH_PER_RAD = 114.5916f;

// The shell test on d*-squared in place of 2theta.  The 2theta limits
// become limits of d*-squared once per shell; a vector clearly inside or
// outside them (by a relative margin far above the rounding of the 4-byte
// 2theta calculation) is decided at once, one near a limit by that
// calculation itself, so every decision is the 2theta test's own.
struct shell_window {
    float wavel = 0.0f, lo = 0.0f, hi = 0.0f;  // what it was made for
    bool usable = false;
    double inside_lo = 0.0, inside_hi = 0.0;    // clearly in the shell between these
    double outside_lo = 0.0, outside_hi = 0.0;  // clearly out below or above these
    double outer = 0.0;                         // d*-squared of the outer limit (or the reach)
    double inner = 0.0;                         // d*-squared of the inner limit
};

// The window of the current shell (DCCOM.ICURSHELL) at the wavelength
// WAVEL1, made again when either has changed; not usable when the shell,
// the wavelength or the limits are not sound.
const shell_window& current_shell_window();

// The part of the index box that the outer sphere of the shell can reach,
// from the reciprocal metric of UB: for a value of the slowest index the
// values of the medium index whose rows meet the sphere, and for a row the
// values of the fastest index inside it.  Triples outside are rejected by
// the shell test anyway, so stepping over them changes nothing in the list.
// The sphere is taken a relative 1e-4 larger in d*-squared, far beyond the
// rounding of the 4-byte scattering vector of any triple near it.
struct sphere_reach {
    bool usable = false;
    double g[3][3]{};  // reciprocal metric UB' UB
    double r2 = 0.0;   // d*-squared of the outer limit, with a margin
    double vector_margin = 0.0;  // relative rounding of |UB h|^2 in 4 bytes
    int f = 0, m = 0, s = 0;
};

// The reach of the current shell in the order of the indices IORDER; not
// usable without a usable window or with a matrix that spans no sphere.
sphere_reach reach_of_shell();

// Whole values x with a x^2 + 2 b x + c <= 0 (a > 0), from LO to HI; false
// when there are none.
bool quadratic_reach(double a, double b, double c, int64_t& lo, int64_t& hi);

}  // namespace kelvor
