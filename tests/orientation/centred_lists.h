// Lists for INDC as a search and centring give them, for the indexing tests
// and the benchmark of the search: reflections drawn at random (seeded)
// from the lattice points of a 2theta shell, their bisecting settings under
// a crystal turned at random, each angle off by gaussian noise as centring
// leaves it, and a trial cell a little off the crystal's.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "orientation/UBCALCS.h"
#include "orientation/Unitcell.h"
#include "orientation/large_cell_case.h"
#include "state/all.h"

namespace kelvor::test {

// splitmix64: the same numbers on every machine.
class seeded_draws {
public:
    explicit seeded_draws(uint64_t seed) : state_(seed) {}
    uint64_t next() {
        uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // Uniform in [0, 1).
    double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    // Uniform in -REACH to REACH.
    int whole(int reach) { return static_cast<int>(next() % static_cast<uint64_t>(2 * reach + 1)) - reach; }
    // Normal, mean 0, standard deviation 1 (Box-Muller).
    double normal() {
        const double u = 1.0 - uniform(), v = uniform();
        return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * 3.14159265358979 * v);
    }

private:
    uint64_t state_;
};

using cell6 = std::array<float, 6>;

// Monoclinic, b unique: a = L, b = 1.09 L, c = 1.17 L, beta 102.3.
inline cell6 monoclinic_cell(float l) { return {l, 1.09f * l, 1.17f * l, 90.0f, 102.3f, 90.0f}; }
inline constexpr cell6 TRICLINIC_CELL = {30.0f, 33.4f, 36.7f, 84.5f, 96.2f, 93.1f};

// The cell an operator might type for CELL, OFF (a fraction) from the
// crystal's: lengths off by +OFF, -0.7 OFF and +0.5 OFF, every angle that
// is not 90 degrees by 25 OFF degrees.
inline cell6 trial_cell_off(const cell6& cell, double off) {
    cell6 t = cell;
    const double by[3] = {1.0 + off, 1.0 - 0.7 * off, 1.0 + 0.5 * off};
    for (int i = 0; i < 3; ++i) t[i] = static_cast<float>(cell[i] * by[i]);
    for (int i = 3; i < 6; ++i)
        if (cell[i] != 90.0f) t[i] = static_cast<float>(cell[i] + 25.0 * off);
    return t;
}

struct centred_list {
    cell6 cell;   // the crystal's
    cell6 trial;  // the one INDC is given
    std::vector<std::array<float, 3>> hkl;       // the true indices
    std::vector<std::array<float, 4>> settings;  // 2theta, omega, chi, phi as centred
    std::vector<uint8_t> stray;  // 1 for a spot that is none of the crystal's reflections
};

// COUNT reflections of the crystal CELL in the 2theta shell TTH_LO to
// TTH_HI (each lattice point equally likely, no two alike nor opposed),
// for Mo radiation, under an orientation drawn at random; every angle of
// their bisecting settings off by NOISE degrees (standard deviation),
// rounded to the 4 decimals a matrix file holds.  The trial cell is OFF
// from the crystal's.  With ONLY_H, every reflection has that first index
// (they lie in one plane of indices).  Leaves the records as INDC's set-up
// finds them (set_up_for_indexing), with the crystal's matrix.
inline centred_list centred_reflections(const cell6& cell, double off, int count, uint64_t seed,
                                        double noise = 0.02, double tth_lo = 6.0, double tth_hi = 30.0,
                                        std::optional<int> only_h = std::nullopt) {
    centred_list c{cell, trial_cell_off(cell, off), {}, {}, {}};
    seeded_draws draw(seed);
    set_up_for_indexing();

    // UB := R B, R a rotation drawn uniformly (a unit quaternion).
    float b[9];
    CALCB(cell.data(), b);
    const double u1 = draw.uniform(), u2 = draw.uniform(), u3 = draw.uniform();
    const double tau = 2.0 * 3.14159265358979;
    const double q[4] = {std::sqrt(1.0 - u1) * std::sin(tau * u2), std::sqrt(1.0 - u1) * std::cos(tau * u2),
                         std::sqrt(u1) * std::sin(tau * u3), std::sqrt(u1) * std::cos(tau * u3)};
    const double w = q[0], x = q[1], y = q[2], z = q[3];
    const double r[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
                            {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
                            {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double s = 0.0;
            for (int k = 0; k < 3; ++k) s += r[i][k] * b[k + 3 * j];
            UBCOM.UB.data()[i + 3 * j] = static_cast<float>(s);
        }

    // |h| is at most d* times the length of a, and so on.
    const double dmax = 2.0 * std::sin(tth_hi / 2.0 * 3.14159265358979 / 180.0) / WAVECOM.WAVEL1;
    int reach[3];
    for (int i = 0; i < 3; ++i) reach[i] = static_cast<int>(dmax * cell[i]) + 1;
    std::set<std::array<int, 3>> taken;
    while (static_cast<int>(c.hkl.size()) < count) {
        std::array<int, 3> h = {draw.whole(reach[0]), draw.whole(reach[1]), draw.whole(reach[2])};
        if (only_h) h[0] = *only_h;
        if (taken.count(h) || taken.count({-h[0], -h[1], -h[2]})) continue;
        const float hf[3] = {static_cast<float>(h[0]), static_cast<float>(h[1]), static_cast<float>(h[2])};
        float v[3], a[4];
        CALPHI(hf, v);
        int32_t ierr = 0;
        CALCA(v, a, ierr);
        if (ierr != 0 || !(a[0] >= tth_lo && a[0] <= tth_hi)) continue;
        taken.insert(h);
        std::array<float, 4> s{};
        for (int k = 0; k < 4; ++k) {
            const double noisy = a[k] + noise * draw.normal();
            s[static_cast<size_t>(k)] = static_cast<float>(std::round(noisy * 1.0e4) / 1.0e4);
        }
        c.hkl.push_back({hf[0], hf[1], hf[2]});
        c.settings.push_back(s);
        c.stray.push_back(0);
    }
    return c;
}

// Spots a search brings beside the crystal's reflections.  ICE: a spot of
// an ice ring (d = 3.669 A) in a random direction, none of the crystal's.
// HALF_WAVELENGTH: a spot of the beam's half wavelength at the place of one
// of the crystal's reflections (2h 2k 2l), the half-wavelength spot of the
// lattice point of twice its indices: indexed as that reflection.
// TWIN: a reflection of a twin domain turned 180 degrees about the direct
// lattice's [1 1 1], none of the crystal's.
enum class stray_kind { ice, half_wavelength, twin };

namespace stray_detail {

// M := the inverse of the 3 by 3 matrix A (both stored by columns).
inline void inverse3(const double* a, double* m) {
    auto at = [a](int i, int j) { return a[i + 3 * j]; };
    const double c00 = at(1, 1) * at(2, 2) - at(1, 2) * at(2, 1), c01 = at(1, 2) * at(2, 0) - at(1, 0) * at(2, 2),
                 c02 = at(1, 0) * at(2, 1) - at(1, 1) * at(2, 0);
    const double det = at(0, 0) * c00 + at(0, 1) * c01 + at(0, 2) * c02;
    m[0 + 3 * 0] = c00 / det;
    m[1 + 3 * 0] = c01 / det;
    m[2 + 3 * 0] = c02 / det;
    m[0 + 3 * 1] = (at(0, 2) * at(2, 1) - at(0, 1) * at(2, 2)) / det;
    m[1 + 3 * 1] = (at(0, 0) * at(2, 2) - at(0, 2) * at(2, 0)) / det;
    m[2 + 3 * 1] = (at(0, 1) * at(2, 0) - at(0, 0) * at(2, 1)) / det;
    m[0 + 3 * 2] = (at(0, 1) * at(1, 2) - at(0, 2) * at(1, 1)) / det;
    m[1 + 3 * 2] = (at(0, 2) * at(1, 0) - at(0, 0) * at(1, 2)) / det;
    m[2 + 3 * 2] = (at(0, 0) * at(1, 1) - at(0, 1) * at(1, 0)) / det;
}

inline void times(const double* a, const double* v, double* out) {
    for (int i = 0; i < 3; ++i) out[i] = a[i] * v[0] + a[i + 3] * v[1] + a[i + 6] * v[2];
}

// 2theta of the phi-frame vector V, degrees.
inline double two_theta(const double* v) {
    const double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return 2.0 * std::asin(len * WAVECOM.WAVEL1 / 2.0) * 180.0 / 3.14159265358979;
}

// Whether the phi-frame vector V lies within a degree of 2theta and a
// degree of direction of a lattice point under UB (UBINV its inverse).
inline bool near_lattice_point(const double* v, const double* ub, const double* ubinv) {
    const double pi = 3.14159265358979;
    const double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // Everything within a degree of 2theta and of direction lies within
    // R of V; R in indices is at most R times a row's length of UB^-1.
    const double reach = 1.1 * (std::cos(two_theta(v) / 2.0 * pi / 180.0) / WAVECOM.WAVEL1 * pi / 180.0 +
                                len * pi / 180.0);
    double h[3];
    times(ubinv, v, h);
    int lo[3], hi[3];
    for (int i = 0; i < 3; ++i) {
        const double row = std::sqrt(ubinv[i] * ubinv[i] + ubinv[i + 3] * ubinv[i + 3] + ubinv[i + 6] * ubinv[i + 6]);
        lo[i] = static_cast<int>(std::floor(h[i] - reach * row));
        hi[i] = static_cast<int>(std::ceil(h[i] + reach * row));
    }
    const double tth = two_theta(v);
    for (int i = lo[0]; i <= hi[0]; ++i)
        for (int j = lo[1]; j <= hi[1]; ++j)
            for (int k = lo[2]; k <= hi[2]; ++k) {
                if (i == 0 && j == 0 && k == 0) continue;
                const double p[3] = {double(i), double(j), double(k)};
                double w[3];
                times(ub, p, w);
                const double wl = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
                if (wl * WAVECOM.WAVEL1 / 2.0 >= 1.0 || std::fabs(two_theta(w) - tth) >= 1.0) continue;
                const double cosine = (w[0] * v[0] + w[1] * v[1] + w[2] * v[2]) / (wl * len);
                if (std::acos(std::min(1.0, cosine)) * 180.0 / pi < 1.0) return true;
            }
    return false;
}

}  // namespace stray_detail

// Puts one spot of each kind in KINDS into the list C, made by
// centred_reflections just before (UBCOM.UB still the crystal's matrix),
// each at a place of the list drawn from SEED, its angles off by NOISE
// degrees and rounded as the rest.  Ice and twin spots lie in the 2theta
// shell TTH_LO to TTH_HI, none within a degree of 2theta and of direction
// of a lattice point of the crystal; their indices are 0 0 0 and their
// stray mark 1.  A half-wavelength spot has the indices 2h 2k 2l of the
// crystal (in the shell, neither it nor its opposite in the list yet) and
// stray mark 0.
inline void add_strays(centred_list& c, const std::vector<stray_kind>& kinds, uint64_t seed, double noise = 0.02,
                       double tth_lo = 6.0, double tth_hi = 30.0) {
    using namespace stray_detail;
    const double pi = 3.14159265358979;
    seeded_draws draw(seed);
    double ub[9], ubinv[9];
    for (int i = 0; i < 9; ++i) ub[i] = UBCOM.UB.data()[i];
    inverse3(ub, ubinv);
    float bf[9];
    CALCB(c.cell.data(), bf);
    double b[9], binv[9], u[9];
    for (int i = 0; i < 9; ++i) b[i] = bf[i];
    inverse3(b, binv);
    for (int i = 0; i < 3; ++i)  // U := UB B^-1
        for (int j = 0; j < 3; ++j) {
            u[i + 3 * j] = 0.0;
            for (int k = 0; k < 3; ++k) u[i + 3 * j] += ub[i + 3 * k] * binv[k + 3 * j];
        }
    // The twin's turn: 180 degrees about a + b + c, in B's Cartesian frame
    // (the direct axes are the columns of B^-T).
    double axis[3] = {0.0, 0.0, 0.0};
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) axis[i] += binv[k + 3 * i];
    const double al = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    double turn[9];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) turn[i + 3 * j] = 2.0 * axis[i] * axis[j] / (al * al) - (i == j ? 1.0 : 0.0);

    const double dmax = 2.0 * std::sin(tth_hi / 2.0 * pi / 180.0) / WAVECOM.WAVEL1;
    int reach[3];
    for (int i = 0; i < 3; ++i) reach[i] = static_cast<int>(dmax * c.cell[static_cast<size_t>(i)]) + 1;
    auto in_list = [&c](const std::array<float, 3>& h) {
        for (const auto& e : c.hkl)
            if ((e[0] == h[0] && e[1] == h[1] && e[2] == h[2]) || (e[0] == -h[0] && e[1] == -h[1] && e[2] == -h[2]))
                return true;
        return false;
    };

    for (const stray_kind kind : kinds) {
        double v[3];
        std::array<float, 3> hkl = {0.0f, 0.0f, 0.0f};
        float a[4];
        for (;;) {
            if (kind == stray_kind::ice) {
                const double z = 2.0 * draw.uniform() - 1.0, phi = 2.0 * pi * draw.uniform();
                const double s = std::sqrt(1.0 - z * z) / 3.669;
                v[0] = s * std::cos(phi);
                v[1] = s * std::sin(phi);
                v[2] = z / 3.669;
                if (near_lattice_point(v, ub, ubinv)) continue;
            } else if (kind == stray_kind::half_wavelength) {
                hkl = {2.0f * static_cast<float>(draw.whole(reach[0] / 2 + 1)),
                       2.0f * static_cast<float>(draw.whole(reach[1] / 2 + 1)),
                       2.0f * static_cast<float>(draw.whole(reach[2] / 2 + 1))};
                const double p[3] = {hkl[0], hkl[1], hkl[2]};
                times(ub, p, v);
                const double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
                if (len * WAVECOM.WAVEL1 / 2.0 >= 1.0) continue;
                const double t = two_theta(v);
                if (!(t >= tth_lo && t <= tth_hi) || in_list(hkl)) continue;
            } else {
                const double p[3] = {double(draw.whole(reach[0])), double(draw.whole(reach[1])),
                                     double(draw.whole(reach[2]))};
                double w[3], x[3];
                times(b, p, w);
                times(turn, w, x);
                times(u, x, v);
                const double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
                if (len * WAVECOM.WAVEL1 / 2.0 >= 1.0) continue;
                const double t = two_theta(v);
                if (!(t >= tth_lo && t <= tth_hi) || near_lattice_point(v, ub, ubinv)) continue;
            }
            const float vf[3] = {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
            int32_t ierr = 0;
            CALCA(vf, a, ierr);
            if (ierr == 0) break;
        }
        std::array<float, 4> s{};
        for (int k = 0; k < 4; ++k) {
            const double noisy = a[k] + noise * draw.normal();
            s[static_cast<size_t>(k)] = static_cast<float>(std::round(noisy * 1.0e4) / 1.0e4);
        }
        const auto at = static_cast<std::ptrdiff_t>(draw.next() % (c.hkl.size() + 1));
        c.hkl.insert(c.hkl.begin() + at, hkl);
        c.settings.insert(c.settings.begin() + at, s);
        c.stray.insert(c.stray.begin() + at, kind == stray_kind::half_wavelength ? 0 : 1);
    }
}

// Reflection AT of the list C centred OFF degrees from its place: its chi
// moved by OFF, which in a bisecting setting (omega near 0) turns its
// direction by as much, its 2theta kept.
inline void centre_badly(centred_list& c, size_t at, double off) {
    c.settings[at][2] = static_cast<float>(std::round((c.settings[at][2] + off) * 1.0e4) / 1.0e4);
}

// The list C as used entries and its trial cell, in the records.
inline void set_up_centred(const centred_list& c) {
    set_up_for_indexing();
    for (const auto& a : c.settings) add_used_setting(a.data());
    set_trial_cell(c.trial.data());
}

// The three reflections of one band on a crystal of P 1 21/c 1 (10.2,
// 14.5, 25.0 A, beta 95.3 degrees) as centred, their true indices, and a
// trial cell 0.3 % off: a wrong indexing fits their directions within 0.19
// degrees, but misses their 2theta by up to a degree.
inline constexpr float ONE_BAND_3_SETTINGS[3][4] = {{12.3648f, 0.0251f, 58.7434f, -116.8790f},
                                                    {13.0365f, 0.0151f, 18.2699f, 97.7192f},
                                                    {12.9774f, 0.0245f, 74.7195f, 91.6697f}};
inline constexpr float ONE_BAND_3_TRUE_HKL[3][3] = {{-3, 1, 0}, {1, 4, 3}, {-2, 3, 4}};
inline constexpr cell6 ONE_BAND_3_TRIAL = {10.2306f, 14.4565f, 24.9252f, 90.0f, 95.3003f, 90.0f};

}  // namespace kelvor::test
