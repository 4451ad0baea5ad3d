// Helpers shared by the data-collection tests.
#pragma once

#include <gemmi/symmetry.hpp>
#include <gemmi/unitcell.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "orientation/Unitcell.h"
#include "state/all.h"
#include "support/files.h"

namespace kelvor::test {

inline std::filesystem::path datacol_fixture(const std::string& name) {
    return std::filesystem::path(KELVOR_FIXTURES_DIR) / "datacollection" / name;
}

// A crystal whose orientation matrix is its B matrix, the cell derived from
// it as the program holds it; one wavelength, rotation senses +1.
inline void set_crystal(float a, float b, float c, float alpha, float beta, float gamma, float lambda) {
    const float cell[6] = {a, b, c, alpha, beta, gamma};
    for (int k = 1; k <= 6; ++k) UBCOM.CELL(k) = cell[k - 1];
    CALCB(cell, UBCOM.UB);
    OMTOB(1);
    WAVECOM.NWAVEL = 1;
    WAVECOM.WAVEL1 = lambda;
    ANGCOM.PARITY.fill(1.0f);
}

// One reflection of a reference enumeration.
struct RefHkl {
    int h, k, l;
    double tth;
    bool operator==(const RefHkl& o) const { return h == o.h && k == o.k && l == o.l; }
};
inline void PrintTo(const RefHkl& r, std::ostream* os) { *os << r.h << ' ' << r.k << ' ' << r.l; }

// Every reflection with LO <= 2theta < HI (textbook metric through gemmi),
// each index within its sign range (lo, hi), passed by the symmetry mode
// (0 all, 1 allowed, 2 absent by OPS), in the collection's order: the
// slowest index of ORDER first, each index running in its direction DIR.
inline std::vector<RefHkl> reference_shell(const gemmi::UnitCell& uc, double lambda, double lo, double hi,
                                           const std::array<std::array<int, 2>, 3>& sign_range,
                                           const std::array<int, 3>& order, const std::array<int, 3>& dir,
                                           const gemmi::GroupOps* ops = nullptr, int mode = 0) {
    const double dmax = 2.0 * std::sin(hi / 2.0 * M_PI / 180.0) / lambda;
    int n[3];
    // A generous box: the largest index along each axis is d*max times the
    // real edge.
    const double edges[3] = {uc.a, uc.b, uc.c};
    for (int j = 0; j < 3; ++j) n[j] = static_cast<int>(dmax * edges[j]) + 2;
    std::vector<RefHkl> out;
    for (int h = -n[0]; h <= n[0]; ++h)
        for (int k = -n[1]; k <= n[1]; ++k)
            for (int l = -n[2]; l <= n[2]; ++l) {
                const int idx[3] = {h, k, l};
                bool in = !(h == 0 && k == 0 && l == 0);
                for (int j = 0; j < 3 && in; ++j) in = idx[j] >= sign_range[j][0] * n[j] && idx[j] <= sign_range[j][1] * n[j];
                if (!in) continue;
                const double s = lambda * std::sqrt(uc.calculate_1_d2({{h, k, l}})) / 2.0;
                if (s > 1.0) continue;
                const double tth = 2.0 * std::asin(s) * 180.0 / M_PI;
                if (tth < lo || tth >= hi) continue;
                if (ops && mode != 0) {
                    const bool absent = ops->is_systematically_absent({{h, k, l}});
                    if ((mode == 1) == absent) continue;
                }
                out.push_back({h, k, l, tth});
            }
    std::sort(out.begin(), out.end(), [&](const RefHkl& x, const RefHkl& y) {
        const int a[3] = {x.h, x.k, x.l}, b[3] = {y.h, y.k, y.l};
        for (int p = 2; p >= 0; --p) {
            const int j = order[static_cast<size_t>(p)] - 1;
            const int d = dir[static_cast<size_t>(j)];
            if (a[j] != b[j]) return d * a[j] < d * b[j];
        }
        return false;
    });
    return out;
}

}  // namespace kelvor::test
