// A simulated single crystal on a four-circle diffractometer: the count rate
// at a setting of the circles, and the true centres of its reflections.
//
// The rate is a sum over the reflections (and their Friedel mates), the
// wavelengths and both sides of the beam of
//     I x R(omega deviation) x D(2theta deviation) x C(elevation deviation)
// on a constant background, where
//   R  the rocking curve, a pseudo-Voigt on the absolute omega (the crystal's
//      turn against the incident beam), height 1;
//   D  the detector's acceptance in 2theta about the diffracted beam, of
//      full width tth_fwhm and the shape tth_shape (Gaussian by default);
//   C  the acceptance across the diffraction plane in the elevation of the
//      scattering vector, of the shape elev_shape (Gaussian by default) and
//      the full width 2.3548 x chi_sigma x sqrt(slit 5 aperture) /
//      sin|theta| (at omega 0 the elevation is chi).
// A second wavelength gives a copy of each peak, ratio times as strong, its
// omega moved by the monochromator shift as well as by the Bragg angle.
//
// Zero errors and a displaced crystal move the centres: the program's angle
// is the true angle plus the zero error, and a crystal off the goniometer
// centre by r (phi-axis frame, mm) sees the source (distance g1) and the
// detector aperture (distance g2) from a point that turns with the circles.
//
// The circles come in controller coordinates as the motors stand: the
// program's angle plus the profile's offset, omega absolute (omega +
// 2theta/2) when omega_absolute is set (the profile's OMEGA_RELATIVE 1).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "sim/crystal_geometry.h"
#include "sim/peak_shapes.h"
#include "state/array1.h"

namespace kelvor::sim {

struct SimReflection {
    Vec3 hkl{};
    double rate = 0.0;  // counts per second at the alpha1 peak
};

enum class RateModel {
    crystal,      // peaks in angle space as described above
    reciprocal,   // a function of the indices at the setting (line scans, maps)
};

struct CrystalConfig {
    // The true orientation matrix (reciprocal Angstrom, no 2 pi) and the source.
    Mat3 ub = identity3();
    double wavel1 = 0.71073;
    double wavel2 = 0.0;        // 0: a single wavelength
    double alpha2_ratio = 0.5;  // intensity of the alpha2 copy over alpha1
    double mono_shift = 0.0;    // omega shift of the alpha2 copy from the monochromator, degrees

    // Conventions of the instrument, as the program's profile gives them.
    Senses sense = kPlusSenses;
    bool omega_absolute = true;      // the omega motor holds omega + 2theta/2
    std::array<double, 5> offsets{};  // motors 1 to 5 (2theta, omega, chi, phi, slit 5)

    // Zero errors: the program's angle minus the true angle, degrees.
    double zero_tth = 0.0, zero_omega_abs = 0.0, zero_chi = 0.0;

    // Count rates and widths.
    double background = 5.0;      // counts per second with the shutter open
    double dark_rate = 0.0;       // counts per second with the shutter closed
    double omega_fwhm = 0.25;     // rocking curve, degrees
    double eta = 0.3;             // its Lorentzian fraction
    double tth_fwhm = 1.0;        // detector acceptance, degrees
    double chi_sigma = 0.2;       // degrees per sqrt(mm) at theta 90
    Acceptance tth_shape{};       // shape of the detector's acceptance in 2theta
    Acceptance elev_shape{};      // shape across the diffraction plane

    // The crystal off the goniometer centre.
    Vec3 displacement{};          // mm, phi-axis frame
    double g1 = 200.0, g2 = 200.0;  // source and detector aperture distances, mm
    double aperture_height = 0.0;   // the aperture's centre above the diffraction plane, mm

    std::vector<SimReflection> reflections;
    bool friedel = true;          // -h diffracts like h

    RateModel model = RateModel::crystal;
    double hkl_sigma = 0.02;      // width of a reciprocal-space peak, index units
};

// The circles as the motors stand (controller coordinates) and slit 5 (mm).
struct Motors {
    double tth = 0.0, omega = 0.0, chi = 0.0, phi = 0.0;
    double slit5 = 1.0;
};

// Where a reflection's count rate peaks in one of its eight equivalent
// settings.
struct TrueSetting {
    int number = 1;        // 1 to 8, numbered as the program's table
    Angles ideal;          // true angles of a perfect instrument and a centred crystal
    Angles program;        // the centre as the program reads it (omega from the bisecting position)
    double omega_abs = 0;  // the program's absolute omega there
    Motors motors;         // the centre in controller coordinates
    Vec3 diffracting{};    // the indices in diffraction there (h or -h)
};

// The program's orientation matrix (4-byte reals, by columns) and back.  A
// true matrix a little turned from the program's, axis_rotation(axis, 0.3) *
// program_matrix(UBCOM.UB), makes the starts the program calculates
// realistically off.
Mat3 program_matrix(const Arr2<float, 3, 3>& m);
void store_program_matrix(const Mat3& m, Arr2<float, 3, 3>& out);

class Crystal {
public:
    explicit Crystal(CrystalConfig config = {});
    const CrystalConfig& config() const { return cfg_; }
    void reconfigure(CrystalConfig config);

    // Every reflection whose alpha1 2theta lies within the range (degrees),
    // each at the given rate, added to the configuration.
    void add_reflections_in_range(double tth_min, double tth_max, double rate);

    // Counts per second at the motors; with the shutter closed the dark rate.
    double rate(const Motors& m, bool shutter_open) const;

    // The program's angles (omega from the bisecting position) of the motors,
    // and back, with the slit kept.
    Angles program_angles(const Motors& m) const;
    Motors to_motors(const Angles& program, double slit5 = 1.0) const;

    // The true (ideal) setting 1 of the indices: bisecting at the given omega,
    // positive 2theta.  false beyond the limiting sphere.
    bool ideal_setting(const Vec3& hkl, Angles& out, double omega = 0.0) const;

    // The centres of the eight equivalent settings, from setting 1 at the
    // given true omega, with zero errors and displacement applied; chi and phi
    // folded into (-180, 180].  Empty when the reflection cannot be reached.
    std::vector<TrueSetting> true_settings(const Vec3& hkl, double omega = 0.0) const;

    // Indices in diffraction at the motors under the true matrix (unrounded).
    Vec3 indices_at(const Motors& m) const;

private:
    struct Prepared {
        Vec3 g;        // UB h
        double len;    // |g|
        double rate;
    };
    double crystal_rate(const Angles& physical, double slit5) const;
    double reciprocal_rate(const Angles& physical) const;
    Angles physical_angles(const Motors& m) const;
    void prepare();

    CrystalConfig cfg_;
    Mat3 ub_inverse_;
    std::vector<Prepared> prepared_;  // ordered by |g|
};

}  // namespace kelvor::sim
