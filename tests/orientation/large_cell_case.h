// A list for INDC from a crystal with a large cell, for the indexing test
// that its trials and results stay as they are and for the benchmark of
// the search: settings calculated from a turned orientation matrix, the
// matrix then replaced and a trial cell close to the true one set.
#pragma once

#include <cmath>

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

// The list, the trial cell and the state INDC needs, in the records.
inline void set_up_large_cell(const large_cell_case& c) {
    ANGCOM.PARITY.fill(1.0f);
    WAVECOM.NWAVEL = 1;
    WAVECOM.WAVEL1 = 0.71073f;
    for (int m = 1; m <= 4; ++m) {
        MOTCOM.LIMITS(m, 1) = -1000.0f;
        MOTCOM.LIMITS(m, 2) = 1000.0f;
    }
    MOTCOM.OMEGA_BEAMANG = -1000.0f;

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

    LISTCOM.NREFLN = 0;
    for (int n = 0; n < c.nhkl; ++n) {
        float v[3], a[4];
        int32_t ierr = 0;
        CALPHI(c.hkl[n], v);
        CALCA(v, a, ierr);
        const int i = ++LISTCOM.NREFLN;
        for (int k = 1; k <= 3; ++k) LISTCOM.IHLST(k, i) = 0.0f;
        for (int k = 1; k <= 4; ++k) LISTCOM.ANGLST(k, i) = a[k - 1];
        LISTCOM.IUSE(i) = 1;
    }
    if (c.stray[0] != 0.0f) {
        const int i = ++LISTCOM.NREFLN;
        for (int k = 1; k <= 3; ++k) LISTCOM.IHLST(k, i) = 0.0f;
        for (int k = 1; k <= 4; ++k) LISTCOM.ANGLST(k, i) = c.stray[k - 1];
        LISTCOM.IUSE(i) = 1;
    }
    UBCOM.UB.fill(0.0f);
    UBCOM.UB(1, 1) = UBCOM.UB(2, 2) = UBCOM.UB(3, 3) = 0.1f;
    for (int i = 1; i <= 6; ++i) UBCOM.CELL(i) = c.trial[i - 1];
}

}  // namespace kelvor::test
