// A triclinic crystal in a general orientation, Mo radiation.
#pragma once

#include "sim/crystal.h"

namespace kelvor::sim::samples {

inline CrystalConfig triclinic_config() {
    CrystalConfig c;
    const Mat3 U = axis_rotation({0.3, -0.5, 0.8}, 37.0) * axis_rotation({1.0, 0.2, 0.0}, -21.0);
    c.ub = ub_from_cell(7.1, 9.3, 11.7, 83.0, 97.5, 104.0, U);
    c.wavel1 = 0.70930;
    c.background = 5.0;
    c.omega_fwhm = 0.25;
    c.eta = 0.3;
    c.tth_fwhm = 1.0;
    c.chi_sigma = 0.2;
    c.reflections = {{{1, 2, 3}, 3000.0}, {{-2, 1, 4}, 2000.0}, {{3, 0, -1}, 4000.0}, {{0, 4, 2}, 2500.0}};
    return c;
}

// The program's angles at a centre moved by the given amounts of 2theta,
// absolute omega and chi, in controller coordinates.
inline Motors near(const Crystal& x, const TrueSetting& t, double d_tth, double d_omega_abs, double d_chi,
                   double slit5 = 1.0) {
    Angles p = t.program;
    p.tth += d_tth;
    p.omega = t.omega_abs + d_omega_abs - 0.5 * p.tth;
    p.chi += d_chi;
    return x.to_motors(p, slit5);
}

}  // namespace kelvor::sim::samples
