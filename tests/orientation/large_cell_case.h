// Lists for INDC, for the indexing tests and the benchmark of the search.
// From a crystal with a large cell: settings calculated from a turned
// orientation matrix, the matrix then replaced and a trial cell close to
// the true one set.  And a small list as centred on a small crystal.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "orientation/UBCALCS.h"
#include "orientation/Unitcell.h"
#include "state/all.h"

namespace kelvor::test {

struct large_cell_case {
    float cell[6];        // the crystal's cell
    float trial[6];       // the cell INDC is given
    int nhkl;
    float hkl[16][3];
    // A setting that no index of the cell fits (a stray reflection), or
    // 2theta 0 for none: the search then never indexes every reflection
    // and runs through all its trials.
    float stray[4];
};

// Monoclinic, about 100 A: boxes of some hundred thousand triples per pair.
inline const large_cell_case LARGE_CELL_100 = {
    {100.0f, 92.0f, 104.0f, 90.0f, 97.5f, 90.0f},
    {100.08f, 91.95f, 104.1f, 90.0f, 97.55f, 90.0f},
    8,
    {{21, -7, 12}, {-9, 25, 4}, {6, 11, -28}, {17, 17, 8}, {-23, 3, 19}, {8, -24, -11},
     {30, 2, -3}, {-4, -6, 31}, {13, -19, 15}, {-15, 12, -20}, {25, 9, 14}, {2, 28, -9}},
    {17.3f, 0.0f, 33.7f, -121.4f},
};

// The 100 A crystal with sixteen reflections and the stray one: the
// search at its longest, every pair of the list tried.
inline const large_cell_case LARGE_CELL_100_17 = {
    {100.0f, 92.0f, 104.0f, 90.0f, 97.5f, 90.0f},
    {100.08f, 91.95f, 104.1f, 90.0f, 97.55f, 90.0f},
    16,
    {{21, -7, 12}, {-9, 25, 4}, {6, 11, -28}, {17, 17, 8}, {-23, 3, 19}, {8, -24, -11},
     {30, 2, -3}, {-4, -6, 31}, {13, -19, 15}, {-15, 12, -20}, {25, 9, 14}, {2, 28, -9},
     {-19, -14, 7}, {11, 4, 26}, {-27, 10, -6}, {5, -16, -23}},
    {17.3f, 0.0f, 33.7f, -121.4f},
};

// Monoclinic, 40 A: the same kind of search, small enough for a test.
inline const large_cell_case LARGE_CELL_40 = {
    {40.0f, 45.0f, 52.0f, 90.0f, 103.0f, 90.0f},
    {40.05f, 44.95f, 52.04f, 90.0f, 103.03f, 90.0f},
    8,
    {{12, -3, 7}, {-5, 14, 2}, {3, 6, -15}, {9, 9, 4}, {-11, 2, 10}, {4, -12, -6}, {14, 1, -2}, {-2, -5, 17}},
    {14.1f, 0.0f, -41.2f, 77.7f},
};

// The crystal and trial cell of BASE (monoclinic, b unique) with COUNT
// reflections drawn at random (seeded), spread evenly in 2theta from 10
// degrees to TTH_MAX (one from each of COUNT equal slices) and listed in
// no order, as a list of centred reflections comes, and the stray one of
// BASE: the farther the list reaches, the more triples each reflection's
// 2theta fits and the more of the wrong trials index a reflection by chance.
inline large_cell_case far_reaching_case(const large_cell_case& base, uint64_t seed, int count, float tth_max) {
    large_cell_case c = base;
    c.nhkl = count;
    const double to_rad = 3.14159265358979 / 180.0, lambda = 0.71073;
    const double sb = std::sin(c.cell[4] * to_rad), cb = std::cos(c.cell[4] * to_rad);
    const double as = 1.0 / (c.cell[0] * sb), bs = 1.0 / c.cell[1], cs = 1.0 / (c.cell[2] * sb);
    const auto tth = [&](int h, int k, int l) {
        const double q = h * h * as * as + k * k * bs * bs + l * l * cs * cs - 2.0 * h * l * as * cs * cb;
        return 2.0 * std::asin(std::sqrt(q) * lambda / 2.0) / to_rad;
    };
    const double longest = std::max({c.cell[0], c.cell[1], c.cell[2]}) / sb;
    const int reach = static_cast<int>(2.0 * std::sin(tth_max / 2.0 * to_rad) / lambda * longest) + 1;
    // splitmix64: the same list on every machine.
    uint64_t state = seed;
    const auto next = [&state] {
        uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    };
    const auto draw = [&] { return static_cast<int>(next() % static_cast<uint64_t>(2 * reach + 1)) - reach; };
    for (int n = 0; n < count;) {
        const int h = draw(), k = draw(), l = draw();
        const double t = tth(h, k, l);
        const double from = 10.0 + (tth_max - 10.0) * n / count, to = 10.0 + (tth_max - 10.0) * (n + 1) / count;
        if (!(t >= from && t <= to)) continue;
        c.hkl[n][0] = static_cast<float>(h);
        c.hkl[n][1] = static_cast<float>(k);
        c.hkl[n][2] = static_cast<float>(l);
        ++n;
    }
    for (int n = count - 1; n > 0; --n) {
        const int m = static_cast<int>(next() % static_cast<uint64_t>(n + 1));
        for (int i = 0; i < 3; ++i) std::swap(c.hkl[n][i], c.hkl[m][i]);
    }
    return c;
}

// The 100 A crystal with sixteen reflections to 2theta 30 and a stray one
// at 2theta 21.5, where no trial that indexes the others indexes it as well
// (at the 17.3 degrees of the list above, one does): every pair is tried.
inline large_cell_case far_reaching_100(uint64_t seed) {
    large_cell_case base = LARGE_CELL_100_17;
    base.stray[0] = 21.5f;
    return far_reaching_case(base, seed, 16, 30.0f);
}

// The state INDC needs besides the list and the cell: rotation senses +1,
// the wavelength, limits that every setting passes; an empty list.
inline void set_up_for_indexing() {
    ANGCOM.PARITY.fill(1.0f);
    WAVECOM.NWAVEL = 1;
    WAVECOM.WAVEL1 = 0.71073f;
    for (int m = 1; m <= 4; ++m) {
        MOTCOM.LIMITS(m, 1) = -1000.0f;
        MOTCOM.LIMITS(m, 2) = 1000.0f;
    }
    MOTCOM.OMEGA_BEAMANG = -1000.0f;
    LISTCOM.NREFLN = 0;
}

// A used list entry at setting A (2theta, omega, chi, phi), indices unknown.
inline void add_used_setting(const float a[4]) {
    const int i = ++LISTCOM.NREFLN;
    for (int k = 1; k <= 3; ++k) LISTCOM.IHLST(k, i) = 0.0f;
    for (int k = 1; k <= 4; ++k) LISTCOM.ANGLST(k, i) = a[k - 1];
    LISTCOM.IUSE(i) = 1;
}

// The matrix in use a stranger's, and the trial cell set.
inline void set_trial_cell(const float cell[6]) {
    UBCOM.UB.fill(0.0f);
    UBCOM.UB(1, 1) = UBCOM.UB(2, 2) = UBCOM.UB(3, 3) = 0.1f;
    for (int i = 1; i <= 6; ++i) UBCOM.CELL(i) = cell[i - 1];
}

// The list, the trial cell and the state INDC needs, in the records.
inline void set_up_large_cell(const large_cell_case& c) {
    set_up_for_indexing();

    // UB := Rz(25 degrees) Rx(15 degrees) B, no reciprocal axis along a frame axis.
    float b[9];
    CALCB(c.cell, b);
    const float cz = std::cos(25.0f / 57.2958f), sz = std::sin(25.0f / 57.2958f);
    const float cx = std::cos(15.0f / 57.2958f), sx = std::sin(15.0f / 57.2958f);
    const float rz[9] = {cz, sz, 0.0f, -sz, cz, 0.0f, 0.0f, 0.0f, 1.0f};
    const float rx[9] = {1.0f, 0.0f, 0.0f, 0.0f, cx, sx, 0.0f, -sx, cx};
    float r[9];
    LWMATMUL(rz, rx, r);
    LWMATMUL(r, b, UBCOM.UB.data());

    for (int n = 0; n < c.nhkl; ++n) {
        float v[3], a[4];
        int32_t ierr = 0;
        CALPHI(c.hkl[n], v);
        CALCA(v, a, ierr);
        add_used_setting(a);
    }
    if (c.stray[0] != 0.0f) add_used_setting(c.stray);
    set_trial_cell(c.trial);
}

// Four reflections centred on a crystal of P 1 21/c 1 (6.8, 8.9, 10.4 A,
// beta 103 degrees), all in one band of 2theta (22.0 to 23.1 degrees), as
// a matrix file holds them, and the crystal's cell as the trial cell.  A
// wrong indexing fits all four within 0.12 to 0.42 degrees, and comes
// before the true one, which fits them within 0.03.
inline constexpr float ONE_BAND_SETTINGS[4][4] = {{23.0975f, -0.0725f, -6.5900f, -24.5000f},
                                                  {22.7615f, 0.1260f, -2.3670f, -33.9000f},
                                                  {22.0430f, -0.0155f, -21.4200f, -38.9000f},
                                                  {22.6470f, 0.2335f, -25.5500f, -28.9000f}};
inline constexpr float ONE_BAND_TRUE_HKL[4][3] = {{3, -3, -2}, {3, -3, -1}, {2, -4, -1}, {2, -4, -2}};
inline constexpr float ONE_BAND_CELL[6] = {6.8f, 8.9f, 10.4f, 90.0f, 103.0f, 90.0f};

inline void set_up_one_band() {
    set_up_for_indexing();
    for (const auto& a : ONE_BAND_SETTINGS) add_used_setting(a);
    set_trial_cell(ONE_BAND_CELL);
}

}  // namespace kelvor::test
