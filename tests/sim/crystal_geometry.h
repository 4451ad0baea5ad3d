// Geometry of the simulated crystal, in 8-byte reals and kept apart from the
// program's own angle routines, so that the tests compare two independent
// descriptions of the instrument.
//
// Frames.  The phi-axis frame is fixed to the phi circle; the theta frame is
// fixed to the detector arm: its x axis is the scattering vector of the
// bisecting position (omega 0), z is the omega axis.  A setting's rotation
// R = W(omega) X(chi) P(phi) carries phi-axis coordinates into the theta
// frame; the rotation senses (PARITY) multiply the sines.  With positive
// 2theta the reflection in diffraction lies along +x, with negative 2theta
// along -x.  The incident beam comes along (-sin th, p2 cos th, 0), the
// diffracted beam leaves along (sin th, p2 cos th, 0), th being half the signed
// 2theta and p2 the omega sense: a sense of -1 mirrors the instrument.
#pragma once

#include <array>

namespace kelvor::sim {

using Vec3 = std::array<double, 3>;
using Mat3 = std::array<Vec3, 3>;  // rows: m[i][j] is row i, column j

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;  // radians per degree

Vec3 operator*(const Mat3& m, const Vec3& v);
Mat3 operator*(const Mat3& a, const Mat3& b);
Vec3 operator*(double s, const Vec3& v);
Vec3 operator+(const Vec3& a, const Vec3& b);
Vec3 operator-(const Vec3& a, const Vec3& b);
double dot(const Vec3& a, const Vec3& b);
Vec3 cross(const Vec3& a, const Vec3& b);
double norm(const Vec3& v);
Mat3 transpose(const Mat3& m);
Mat3 inverse(const Mat3& m);  // the caller keeps m regular
Mat3 identity3();

// Right-handed turn by the angle (degrees) about the axis (any length).
Mat3 axis_rotation(const Vec3& axis, double degrees);

// The rotation senses of 2theta, omega, chi and phi, as the profile gives them.
// Only omega, chi and phi enter the geometry.
using Senses = std::array<double, 4>;
constexpr Senses kPlusSenses = {1.0, 1.0, 1.0, 1.0};

// R of a setting (omega from the bisecting position), degrees.
Mat3 setting_rotation(double omega, double chi, double phi, const Senses& sense);

// UB of a cell (Angstrom, degrees) in the orientation U (a rotation):
// UB = U B, B upper triangular with a* along x and c along z of the crystal
// frame.  UB h is the reciprocal vector in reciprocal Angstrom, no factor 2 pi.
Mat3 ub_from_cell(double a, double b, double c, double alpha, double beta, double gamma, const Mat3& U);

// A four-circle setting in degrees: 2theta, omega from the bisecting position,
// chi, phi.
struct Angles {
    double tth = 0.0, omega = 0.0, chi = 0.0, phi = 0.0;
};

// The setting at which the vector g (phi-axis frame, reciprocal Angstrom)
// diffracts wavelength lambda with the detector on side s (+1 positive
// 2theta, -1 negative), at the given omega.  Two chi/phi solutions exist for
// each omega; branch 0 is the one whose phi turns g's azimuth straight in
// (phi = atan2(g2, g1) at omega 0), branch 1 the other, half a turn of phi
// away.  false when g is beyond the limiting sphere or cannot reach that omega.
bool solve_setting(const Vec3& g, double lambda, int side, double omega, int branch, const Senses& sense,
                   Angles& out);

// Where a crystal displaced from the goniometer centre sees the source and the
// detector aperture.  rho is the displacement in the theta frame (mm), th the
// signed half 2theta of the detector (degrees), g1 and g2 the source and
// aperture distances (mm), h the height of the aperture's centre above the
// diffraction plane (mm, along the omega axis).  Angles in degrees, in the positive sense of the
// omega motor:
//   incident   turn of the incident beam (the crystal must follow it in omega),
//   aperture   turn of the aperture's direction seen from the crystal,
// and sin_elev_req is the sine of the elevation out of the diffraction plane
// that the scattering vector needs so that the diffracted beam reaches the
// aperture's centre.
struct BeamOffsets {
    double incident = 0.0, aperture = 0.0, sin_elev_req = 0.0;
};
BeamOffsets beam_offsets(const Vec3& rho, double th, double g1, double g2, const Senses& sense, double h = 0.0);

// First-order shifts of a reflection's centre caused by the displacement:
// absolute omega, 2theta and chi (degrees), at a setting with the given omega.
struct CentreShifts {
    double omega_abs = 0.0, tth = 0.0, chi = 0.0;
};
CentreShifts centre_shifts(const BeamOffsets& b, double omega, const Senses& sense);

// Angle folded into (-180, 180].
double fold180(double degrees);

}  // namespace kelvor::sim
