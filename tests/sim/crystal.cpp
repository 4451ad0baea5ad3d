/*
 * Turns motor positions into a simulated count rate, and turns indices into the motor positions of
 * peak centres. prepare() caches UB's inverse and each reflection's scattering vector, sorted by
 * length. It must run after every change to the configuration, and the constructor, reconfigure
 * and add_reflections_in_range each call it. rate() removes the offsets, then the zero errors, and
 * passes the true angles to either the angle-space sum or the reciprocal-space model.
 * true_settings works the other way: it solves each equivalent setting, adds the displacement
 * shifts and zero errors, and converts back to motors.
 */
#include "sim/crystal.h"

#include <algorithm>
#include <cmath>

namespace kelvor::sim {

namespace {

constexpr double kLn2 = 0.69314718055994530942;
// A Gaussian's full width at half maximum over its standard deviation; it turns the elevation
// sigma into the width that peak_shape takes.
constexpr double kFwhmPerSigma = 2.35482004503094938;

// Pseudo-Voigt of full width w at half maximum and Lorentzian fraction eta,
// scaled to 1 at its centre: the same shape as the area-normalised profile
// the program fits.
double pseudo_voigt(double x, double w, double eta) {
    // Both profiles are divided by their centre values, so x = 0 gives 1 and x = w/2 (u = 1) gives
    // exactly 0.5, since the Gaussian falls to g0/2 and the Lorentzian to l0/2.
    const double u = 2.0 * x / w;
    const double g0 = 2.0 * std::sqrt(kLn2 / kPi) / w, l0 = 2.0 / (kPi * w);
    const double g = g0 * std::exp(-kLn2 * u * u), l = l0 / (1.0 + u * u);
    return (eta * l + (1.0 - eta) * g) / (eta * l0 + (1.0 - eta) * g0);
}

// A unit-height Gaussian given by its full width: x = w/2 makes u = 1 and the result exp(-ln 2) =
// 0.5.
double gauss_fwhm(double x, double w) {
    const double u = 2.0 * x / w;
    return std::exp(-kLn2 * u * u);
}

// The eight equivalent settings, from setting 1 (positive 2theta, h in
// diffraction): the side of the detector, which of h and -h diffracts, the
// sign of omega, and whether phi is half a turn from setting 1's.
struct EquivalentSetting {
    int side, sign_h, sign_omega, phi_half;
};
// Rows 5 to 8 repeat rows 1 to 4 with the omega sign flipped and phi half a turn away;
// true_settings numbers them 1 to 8 in this order.
constexpr EquivalentSetting kEquivalent[8] = {
    {+1, +1, +1, 0}, {-1, -1, +1, 0}, {-1, +1, -1, 0}, {+1, -1, -1, 0},
    {+1, +1, -1, 1}, {-1, -1, -1, 1}, {-1, +1, +1, 1}, {+1, -1, +1, 1},
};

// Folding the difference makes 179 and -179 two degrees apart rather than 358.
double angle_distance(double a, double b) { return std::fabs(fold180(a - b)); }

}  // namespace

// The program's array is indexed from 1, so element (i+1, j+1) lands in row i, column j, widened
// from float to double.
Mat3 program_matrix(const Arr2<float, 3, 3>& m) {
    Mat3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r[i][j] = m(i + 1, j + 1);
    return r;
}

// Reverses program_matrix, narrowing each element to float, so a round trip keeps only float
// precision.
void store_program_matrix(const Mat3& m, Arr2<float, 3, 3>& out) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) out(i + 1, j + 1) = static_cast<float>(m[i][j]);
}

Crystal::Crystal(CrystalConfig config) : cfg_(std::move(config)) { prepare(); }

void Crystal::reconfigure(CrystalConfig config) {
    cfg_ = std::move(config);
    prepare();
}

// Each g = UB h is computed once here. Sorting by |g| lets crystal_rate find the reflections near
// a 2theta with a binary search, so every change to ub or reflections must be followed by this
// call.
void Crystal::prepare() {
    ub_inverse_ = inverse(cfg_.ub);
    prepared_.clear();
    for (const auto& r : cfg_.reflections) {
        const Vec3 g = cfg_.ub * r.hkl;
        prepared_.push_back({g, norm(g), r.rate});
    }
    std::sort(prepared_.begin(), prepared_.end(), [](const Prepared& a, const Prepared& b) { return a.len < b.len; });
}

void Crystal::add_reflections_in_range(double tth_min, double tth_max, double rate) {
    // This is the largest |g| that can diffract at tth_max, capped at 180 degrees. With UB the
    // identity, wavel1 0.71073 and tth_max 60, sin 30 = 0.5 gives g_max of about 1.41.
    const double g_max = 2.0 * std::sin(0.5 * std::min(tth_max, 180.0) * kDeg) / cfg_.wavel1;
    int limit[3];
    // Each index is row i of UB^-1 dotted with g, so |h_i| is at most that row's length times
    // g_max; the example above gives a limit of 2 on every axis.
    for (int i = 0; i < 3; ++i) limit[i] = static_cast<int>(std::ceil(norm(ub_inverse_[i]) * g_max));
    for (int h = -limit[0]; h <= limit[0]; ++h)
        for (int k = -limit[1]; k <= limit[1]; ++k)
            for (int l = -limit[2]; l <= limit[2]; ++l) {
                if (h == 0 && k == 0 && l == 0) continue;
                // With Friedel's law the mate comes with the reflection: keep one of each pair.
                if (cfg_.friedel && (h < 0 || (h == 0 && (k < 0 || (k == 0 && l < 0))))) continue;
                const Vec3 hkl{double(h), double(k), double(l)};
                const double s = 0.5 * cfg_.wavel1 * norm(cfg_.ub * hkl);
                // Indices beyond the limiting sphere have no real asin, so they are dropped.
                if (s > 1.0) continue;
                const double tth = 2.0 * std::asin(s) / kDeg;
                // Reflections are appended, so two calls over overlapping ranges list some indices
                // twice, and their rates add.
                if (tth >= tth_min && tth <= tth_max) cfg_.reflections.push_back({hkl, rate});
            }
    prepare();
}

Angles Crystal::program_angles(const Motors& m) const {
    const auto& off = cfg_.offsets;
    Angles a;
    a.tth = m.tth - off[0];
    const double omega = m.omega - off[1];
    // With omega_absolute the motor holds omega + 2theta/2, and removing half the program's 2theta
    // gives omega from the bisecting position. Motors at tth 20 and omega 10 with zero offsets
    // read as omega 0.
    a.omega = cfg_.omega_absolute ? omega - 0.5 * a.tth : omega;
    a.chi = m.chi - off[2];
    a.phi = m.phi - off[3];
    return a;
}

Motors Crystal::to_motors(const Angles& p, double slit5) const {
    const auto& off = cfg_.offsets;
    Motors m;
    m.tth = p.tth + off[0];
    // Reverses program_angles; slit 5 gets its own offset, which rate() removes again.
    m.omega = (cfg_.omega_absolute ? p.omega + 0.5 * p.tth : p.omega) + off[1];
    m.chi = p.chi + off[2];
    m.phi = p.phi + off[3];
    m.slit5 = slit5 + off[4];
    return m;
}

Angles Crystal::physical_angles(const Motors& m) const {
    const Angles p = program_angles(m);
    Angles a;
    a.tth = p.tth - cfg_.zero_tth;
    // The omega zero error applies to the absolute omega, so relative omega is rebuilt from the
    // corrected 2theta. Program tth 20.1 and omega 0, with zero_tth 0.1 and zero_omega_abs 0.05,
    // give absolute 10.0, true tth 20.0 and true omega 0. Phi has no zero error.
    const double omega_abs = p.omega + 0.5 * p.tth - cfg_.zero_omega_abs;
    a.omega = omega_abs - 0.5 * a.tth;
    a.chi = p.chi - cfg_.zero_chi;
    a.phi = p.phi;
    return a;
}

double Crystal::rate(const Motors& m, bool shutter_open) const {
    if (!shutter_open) return cfg_.dark_rate;
    const Angles a = physical_angles(m);
    if (cfg_.model == RateModel::reciprocal) return reciprocal_rate(a);
    return crystal_rate(a, m.slit5 - cfg_.offsets[4]);
}

double Crystal::crystal_rate(const Angles& a, double slit5) const {
    double sum = cfg_.background;
    // A closed slit, a negative one or a NaN leaves only the background.
    if (!(slit5 > 0.0)) return sum;

    const Senses& sense = cfg_.sense;
    const double omega_abs = a.omega + 0.5 * a.tth;
    // Beam offsets are computed only for a displacement or a raised aperture; otherwise they keep
    // their default.
    const bool displaced = norm(cfg_.displacement) > 0.0 || cfg_.aperture_height != 0.0;
    const bool elev_gaussian = cfg_.elev_shape.shape == PeakShape::gaussian;
    // Reflections further than this from the detector in 2theta add nothing.
    const double tth_reach =
        cfg_.tth_shape.shape == PeakShape::gaussian ? 5.0 * cfg_.tth_fwhm : peak_reach(cfg_.tth_shape, cfg_.tth_fwhm);
    // The window adds 2|displacement| + |aperture_height|, scaled by both inverse distances into
    // degrees, plus 0.01. A Gaussian of fwhm 1 with no displacement gives 5.01.
    const double window =
        tth_reach +
        (2.0 * norm(cfg_.displacement) + std::fabs(cfg_.aperture_height)) * (1.0 / cfg_.g1 + 1.0 / cfg_.g2) / kDeg + 0.01;

    struct Component {
        double lambda, weight, shift;
    };
    Component comps[2] = {{cfg_.wavel1, 1.0, 0.0}, {cfg_.wavel2, cfg_.alpha2_ratio, cfg_.mono_shift}};
    // A second wavelength of 0 or less means only alpha1 is summed.
    const int ncomp = cfg_.wavel2 > 0.0 ? 2 : 1;

    for (int c = 0; c < ncomp; ++c) {
        const Component& comp = comps[c];
        // The Bragg law turns the window into a band of |g|. At a detector 2theta of 30 and a
        // window of 5.01, the band runs from 24.99 to 35.01 degrees.
        const double lo = std::max(0.0, std::fabs(a.tth) - window), hi = std::min(180.0, std::fabs(a.tth) + window);
        const double len_lo = 2.0 * std::sin(0.5 * lo * kDeg) / comp.lambda;
        const double len_hi = 2.0 * std::sin(0.5 * hi * kDeg) / comp.lambda;
        auto first = std::lower_bound(prepared_.begin(), prepared_.end(), len_lo,
                                      [](const Prepared& p, double v) { return p.len < v; });
        for (auto it = first; it != prepared_.end() && it->len <= len_hi; ++it) {
            const double sin_th = 0.5 * comp.lambda * it->len;
            // The list is sorted by |g|, so once one reflection lies past the limiting sphere
            // every later one does too.
            if (sin_th > 1.0) break;
            const double theta = std::asin(sin_th) / kDeg;
            // The elevation width grows with the square root of the slit and falls as 1/sin theta,
            // so low-angle reflections are widest across the plane.
            const double sigma_elev = cfg_.chi_sigma * std::sqrt(slit5) / sin_th;
            const double elev_reach = elev_gaussian ? 8.0 * sigma_elev : peak_reach(cfg_.elev_shape, kFwhmPerSigma * sigma_elev);
            // A reflection can diffract to either side of the beam, at 2theta of plus or minus
            // twice theta.
            for (int side : {+1, -1}) {
                const double th = side * theta;
                if (std::fabs(a.tth - 2.0 * th) > window) continue;
                // This is the crystal's turn from its diffraction position on this side: absolute
                // omega minus the signed Bragg angle.
                const Mat3 R = setting_rotation(omega_abs - th, a.chi, a.phi, sense);
                BeamOffsets beam;
                if (displaced)
                    beam = beam_offsets(R * cfg_.displacement, th, cfg_.g1, cfg_.g2, sense, cfg_.aperture_height);
                const double elev_req = std::asin(beam.sin_elev_req) / kDeg;
                for (int sign_h : {+1, -1}) {
                    // The Friedel mate is summed only when friedel is set.
                    if (sign_h < 0 && !cfg_.friedel) break;
                    // The sign flips place h or -h, on either side, in the frame where the
                    // diffraction position lies along +x.
                    const Vec3 u = double(side * sign_h) * (R * it->g);
                    // Where u stands from the diffraction position, in omega's sense and across the plane.
                    const double d_omega = -sense[1] * std::atan2(u[1], u[0]) / kDeg - beam.incident - comp.shift;
                    const double d_tth = a.tth - (2.0 * th + beam.incident - beam.aperture);
                    const double d_elev = std::asin(u[2] / it->len) / kDeg - elev_req;
                    if (std::fabs(d_elev) > elev_reach) continue;
                    const double across = elev_gaussian ? std::exp(-0.5 * d_elev * d_elev / (sigma_elev * sigma_elev))
                                                        : peak_shape(cfg_.elev_shape, d_elev, kFwhmPerSigma * sigma_elev);
                    const double detector = cfg_.tth_shape.shape == PeakShape::gaussian
                                                ? gauss_fwhm(d_tth, cfg_.tth_fwhm)
                                                : peak_shape(cfg_.tth_shape, d_tth, cfg_.tth_fwhm);
                    // Alpha2 terms are scaled by alpha2_ratio. The rocking curve has height 1, so
                    // a perfectly set reflection with Gaussian shapes adds its full rate.
                    sum += it->rate * comp.weight * pseudo_voigt(d_omega, cfg_.omega_fwhm, cfg_.eta) * detector * across;
                }
            }
        }
    }
    return sum;
}

Vec3 Crystal::indices_at(const Motors& m) const {
    const Angles a = physical_angles(m);
    const Mat3 R = setting_rotation(a.omega, a.chi, a.phi, cfg_.sense);
    // f is |g| for the detector's 2theta at alpha1; UB^-1 turns the vector back into unrounded
    // indices.
    const double f = 2.0 * std::sin(0.5 * a.tth * kDeg) / cfg_.wavel1;
    // The vector in diffraction is f along the theta frame's x axis: f times R's first row in phi-axis coordinates.
    return ub_inverse_ * (f * R[0]);
}

double Crystal::reciprocal_rate(const Angles& a) const {
    const Mat3 R = setting_rotation(a.omega, a.chi, a.phi, cfg_.sense);
    const double f = 2.0 * std::sin(0.5 * a.tth * kDeg) / cfg_.wavel1;
    const Vec3 h = ub_inverse_ * (f * R[0]);
    // n holds the nearest whole-number indices, and d is how far the setting lies from them in
    // index units.
    const Vec3 n{std::round(h[0]), std::round(h[1]), std::round(h[2])};
    const Vec3 d = h - n;
    double peak = 0.0;
    for (const auto& r : cfg_.reflections)
        if (r.hkl == n || (cfg_.friedel && r.hkl == -1.0 * n)) peak += r.rate;
    const double s = cfg_.hkl_sigma;
    // The peak is a Gaussian in index distance. For h = (1.01, 0, 2), n is (1, 0, 2) and d.d =
    // 1e-4, so with hkl_sigma 0.02 the peak is scaled by exp(-0.125), about 0.88.
    return cfg_.background + peak * std::exp(-0.5 * dot(d, d) / (s * s));
}

bool Crystal::ideal_setting(const Vec3& hkl, Angles& out, double omega) const {
    // Setting 1 uses the positive side, the first phi branch, the true UB and alpha1.
    return solve_setting(cfg_.ub * hkl, cfg_.wavel1, +1, omega, 0, cfg_.sense, out);
}

std::vector<TrueSetting> Crystal::true_settings(const Vec3& hkl, double omega) const {
    std::vector<TrueSetting> out;
    Angles first;
    // Setting 1 fixes the phi that the other settings are measured from.
    if (!ideal_setting(hkl, first, omega)) return out;
    const Vec3 g = cfg_.ub * hkl;

    for (int k = 0; k < 8; ++k) {
        const EquivalentSetting& e = kEquivalent[k];
        const Vec3 gk = double(e.sign_h) * g;
        // Left unfolded because angle_distance folds the difference.
        const double want_phi = first.phi + 180.0 * e.phi_half;
        Angles best, trial;
        bool found = false;
        // Two phi solutions exist for a given omega; the one nearer the wanted phi (setting 1's,
        // or half a turn from it) is kept.
        for (int branch : {0, 1}) {
            if (!solve_setting(gk, cfg_.wavel1, e.side, e.sign_omega * omega, branch, cfg_.sense, trial)) continue;
            if (!found || angle_distance(trial.phi, want_phi) < angle_distance(best.phi, want_phi)) best = trial;
            found = true;
        }
        // If any setting cannot be solved, the result is empty rather than partial.
        if (!found) return {};

        const Mat3 R = setting_rotation(best.omega, best.chi, best.phi, cfg_.sense);
        const BeamOffsets beam =
            beam_offsets(R * cfg_.displacement, 0.5 * best.tth, cfg_.g1, cfg_.g2, cfg_.sense, cfg_.aperture_height);
        const CentreShifts d = centre_shifts(beam, best.omega, cfg_.sense);

        TrueSetting t;
        t.number = k + 1;
        t.ideal = best;
        t.diffracting = double(e.sign_h) * hkl;
        // Program angles are the true angles plus the centre shifts plus the zero errors, the
        // reverse of physical_angles. Omega is rebuilt from the absolute omega so that the omega
        // zero error stays there.
        t.program.tth = best.tth + d.tth + cfg_.zero_tth;
        t.omega_abs = best.omega + 0.5 * best.tth + d.omega_abs + cfg_.zero_omega_abs;
        t.program.omega = t.omega_abs - 0.5 * t.program.tth;
        t.program.chi = fold180(best.chi + d.chi + cfg_.zero_chi);
        // Phi has neither a zero error nor a centre shift.
        t.program.phi = best.phi;
        t.motors = to_motors(t.program);
        out.push_back(t);
    }
    return out;
}

}  // namespace kelvor::sim
