/*
 * Provides 3-vector and row-major 3x3 matrix algebra, and the diffractometer geometry built on it.
 * setting_rotation composes omega, chi and phi, applying phi first, and solve_setting inverts it
 * for a chosen omega and side. beam_offsets and centre_shifts turn a crystal's displacement into
 * shifts of the peak centres. Angles are taken and returned in degrees, and kDeg converts them to
 * radians.
 */
#include "sim/crystal_geometry.h"

#include <cmath>

namespace kelvor::sim {

Vec3 operator*(const Mat3& m, const Vec3& v) {
    Vec3 r{};
    // Dots each row of m with v, since each Vec3 in a Mat3 is a row.
    for (int i = 0; i < 3; ++i) r[i] = m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2];
    return r;
}

Mat3 operator*(const Mat3& a, const Mat3& b) {
    Mat3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
    return r;
}

Vec3 operator*(double s, const Vec3& v) { return {s * v[0], s * v[1], s * v[2]}; }
Vec3 operator+(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec3 operator-(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double norm(const Vec3& v) { return std::sqrt(dot(v, v)); }

Mat3 transpose(const Mat3& m) {
    Mat3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r[i][j] = m[j][i];
    return r;
}

Mat3 inverse(const Mat3& m) {
    // Rows of the inverse's transpose are the cross products of the columns.
    const Vec3 c0{m[0][0], m[1][0], m[2][0]}, c1{m[0][1], m[1][1], m[2][1]}, c2{m[0][2], m[1][2], m[2][2]};
    // Precondition: m must be invertible, since every element is divided by det.
    const double det = dot(c0, cross(c1, c2));
    const Mat3 t{cross(c1, c2), cross(c2, c0), cross(c0, c1)};
    Mat3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r[i][j] = t[i][j] / det;
    return r;
}

Mat3 identity3() { return Mat3{Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{0, 0, 1}}; }

Mat3 axis_rotation(const Vec3& axis, double degrees) {
    const double n = norm(axis);
    // The axis must be non-zero, but its length does not matter; the matrix turns right-handedly
    // about it by the given angle.
    const double x = axis[0] / n, y = axis[1] / n, z = axis[2] / n;
    const double c = std::cos(degrees * kDeg), s = std::sin(degrees * kDeg), t = 1.0 - c;
    return Mat3{Vec3{t * x * x + c, t * x * y - s * z, t * x * z + s * y},
                Vec3{t * x * y + s * z, t * y * y + c, t * y * z - s * x},
                Vec3{t * x * z - s * y, t * y * z + s * x, t * z * z + c}};
}

Mat3 setting_rotation(double omega, double chi, double phi, const Senses& sense) {
    const double cw = std::cos(omega * kDeg), sw = sense[1] * std::sin(omega * kDeg);
    const double cc = std::cos(chi * kDeg), sc = sense[2] * std::sin(chi * kDeg);
    const double cp = std::cos(phi * kDeg), sp = sense[3] * std::sin(phi * kDeg);
    const Mat3 W{Vec3{cw, sw, 0}, Vec3{-sw, cw, 0}, Vec3{0, 0, 1}};
    const Mat3 X{Vec3{cc, 0, sc}, Vec3{0, 1, 0}, Vec3{-sc, 0, cc}};
    const Mat3 P{Vec3{cp, sp, 0}, Vec3{-sp, cp, 0}, Vec3{0, 0, 1}};
    // Applied to g, phi turns first, then chi, then omega; each sense sign flips that circle's
    // sine.
    return W * X * P;
}

Mat3 ub_from_cell(double a, double b, double c, double alpha, double beta, double gamma, const Mat3& U) {
    const double ca = std::cos(alpha * kDeg), cb = std::cos(beta * kDeg), cg = std::cos(gamma * kDeg);
    const double sa = std::sin(alpha * kDeg), sb = std::sin(beta * kDeg), sg = std::sin(gamma * kDeg);
    // v is the cell volume, and the square root needs angles that form a real cell.
    const double v = a * b * c * std::sqrt(1.0 - ca * ca - cb * cb - cg * cg + 2.0 * ca * cb * cg);
    const double as = b * c * sa / v, bs = a * c * sb / v, cs = a * b * sg / v;
    const double cgs = (ca * cb - cg) / (sa * sb), cbs = (ca * cg - cb) / (sa * sg);
    const double sgs = std::sqrt(1.0 - cgs * cgs), sbs = std::sqrt(1.0 - cbs * cbs);
    // B is upper triangular; a cubic cell of 5 Angstrom with 90-degree angles gives 0.2 times the
    // identity.
    const Mat3 B{Vec3{as, bs * cgs, cs * cbs}, Vec3{0, bs * sgs, -cs * sbs * ca}, Vec3{0, 0, 1.0 / c}};
    return U * B;
}

double fold180(double degrees) {
    double a = std::fmod(degrees, 360.0);
    if (a > 180.0) a -= 360.0;
    // The result lies in (-180, 180]: 190 gives -170, -180 gives 180, and 540 gives 180.
    if (a <= -180.0) a += 360.0;
    return a;
}

bool solve_setting(const Vec3& g, double lambda, int side, double omega, int branch, const Senses& sense,
                   Angles& out) {
    const double len = norm(g);
    const double sin_th = 0.5 * lambda * len;
    // A zero vector, or one beyond the limiting sphere (sin theta above 1), has no setting.
    if (!(len > 0.0) || sin_th > 1.0) return false;

    // Wanted: R g = side |g| x, that is X(chi) P(phi) g = W(omega)^T (side |g| x).
    const double tx = side * len * std::cos(omega * kDeg);
    const double ty = side * len * sense[1] * std::sin(omega * kDeg);
    const double rho = std::hypot(g[0], g[1]);
    // Phi cannot change g's horizontal length rho, so a required y component larger than rho is
    // unreachable at this omega.
    if (std::fabs(ty) > rho) return false;

    // phi turns g's horizontal part so that its y component is ty.
    const double alpha = std::atan2(g[1], g[0]);
    const double beta = rho > 0.0 ? std::asin(ty / rho) : 0.0;
    // Two angles share the same sine: branch 0 takes alpha - beta, and branch 1 takes its mirror,
    // alpha - pi + beta.
    const double phi_r = branch == 0 ? alpha - beta : alpha - kPi + beta;
    // chi then turns (a, g3) in the x-z plane onto (tx, 0).
    const double a = rho * std::cos(alpha - phi_r);
    // The atan2 arguments are chosen so that chi gives x the sign of tx, which follows the side
    // and omega.
    const double chi_r = tx >= 0.0 ? std::atan2(g[2], a) : std::atan2(-g[2], -a);

    out.tth = side * 2.0 * std::asin(sin_th) / kDeg;
    out.omega = omega;
    // The rotations were solved in positive senses, and multiplying by the sense signs restates
    // them in the instrument's senses.
    out.chi = fold180(sense[2] * chi_r / kDeg);
    out.phi = fold180(sense[3] * phi_r / kDeg);
    return true;
}

namespace {

// Direction angle in the positive sense of the omega motor.
double motor_angle(const Vec3& v, double p2) { return -p2 * std::atan2(v[1], v[0]) / kDeg; }

Vec3 unit(const Vec3& v) { return (1.0 / norm(v)) * v; }

}  // namespace

BeamOffsets beam_offsets(const Vec3& rho, double th, double g1, double g2, const Senses& sense, double h) {
    const double p2 = sense[1];
    const double s = std::sin(th * kDeg), c = std::cos(th * kDeg);
    const Vec3 k_in{-s, p2 * c, 0.0}, k_out{s, p2 * c, 0.0};
    const Vec3 source = -g1 * k_in, aperture = g2 * k_out + Vec3{0.0, 0.0, h};

    // With no displacement and h of 0, the rays are k_in and k_out themselves, so every offset is
    // 0.
    const Vec3 n_in = unit(rho - source);     // the ray that reaches the crystal
    const Vec3 n_out = unit(aperture - rho);  // the ray that reaches the aperture's centre

    BeamOffsets b;
    b.incident = fold180(motor_angle(n_in, p2) - motor_angle(k_in, p2));
    b.aperture = fold180(motor_angle(n_out, p2) - motor_angle(k_out, p2));
    // k_out - k_in = Q, of length 2 sin(th) in units of 1/lambda: its z part
    // fixes the elevation the scattering vector needs.
    b.sin_elev_req = std::fabs(s) > 1e-12 ? (n_out[2] - n_in[2]) / (2.0 * s) : 0.0;
    return b;
}

CentreShifts centre_shifts(const BeamOffsets& b, double omega, const Senses& sense) {
    CentreShifts d;
    d.omega_abs = b.incident;
    d.tth = b.incident - b.aperture;
    // A turn of chi by x lifts the scattering vector by -sense(chi) cos(omega) x.
    d.chi = -sense[2] * std::asin(b.sin_elev_req) / kDeg / std::cos(omega * kDeg);
    return d;
}

}  // namespace kelvor::sim
