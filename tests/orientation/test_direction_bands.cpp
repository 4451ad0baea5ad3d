// The bands of directions must return every direction whose cosine with the
// query lies in the window, and nothing far outside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "orientation/direction_bands.h"
#include "orientation/wide_vectors.h"

namespace kelvor::test {
namespace {

std::array<double, 3> unit(double x, double y, double z) {
    const double l = std::sqrt(x * x + y * y + z * z);
    return {x / l, y / l, z / l};
}

// Lattice directions, oblique or on the axes: many nearly alike, some
// exactly opposed, some on the z axis itself; the zero vector must never
// come back.
std::vector<std::array<double, 3>> lattice(double shear, int edge) {
    std::vector<std::array<double, 3>> dirs;
    const double nan = std::nan("");
    for (int h = -edge; h <= edge; ++h)
        for (int k = -edge; k <= edge; ++k)
            for (int l = -edge; l <= edge; ++l) {
                if (h == 0 && k == 0 && l == 0) {
                    dirs.push_back({nan, nan, nan});
                    continue;
                }
                dirs.push_back(unit(h + shear * k, 1.1 * k, 0.9 * l + shear * h));
            }
    return dirs;
}

TEST(DirectionBands, ReturnsEveryDirectionOfTheWindow) {
    const double pi = std::acos(-1.0);
    // Windows of angles at every distance, the narrow ones with edges close
    // to 0 and 180 degrees, and one taking everything.
    const double windows[][2] = {{0.0, 1e-3}, {0.3, 0.31}, {1.0, 1.2}, {pi / 2 - 1e-4, pi / 2 + 1e-4},
                                 {2.5, 2.5003}, {pi - 1e-3, pi}, {0.0, pi}, {2.0, 2.0}};
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    direction_bands bands({{0.0, 0.0, 1.0}});  // each lattice in place of the one before
    for (const bool wide : {true, false})
    for (const double shear : {0.0, 0.3}) {
        SCOPED_TRACE(std::to_string(shear) + (wide ? ", eight at a time" : ", four at a time"));
        use_wide_vectors(wide);
        const std::vector<std::array<double, 3>> dirs = lattice(shear, 7);
        bands.assign(dirs);
        std::vector<uint32_t> got;
        for (int q = 0; q < 60; ++q) {
            // Queries along lattice directions, along and near the z axis,
            // and anywhere.
            std::array<double, 3> n;
            if (q % 4 == 0)
                n = dirs[static_cast<size_t>(q * 37 + 1)];
            else if (q % 10 == 1)
                n = unit(1e-12 * q, 0.0, q % 20 == 1 ? 1.0 : -1.0);
            else if (q % 10 == 3)
                n = unit(0.02 * u(rng), 0.02 * u(rng), 1.0);
            else
                n = unit(u(rng), u(rng), u(rng));
            for (const auto& w : windows) {
                const double clo = std::cos(w[1]), chi = std::cos(w[0]);
                bands.within_cosines(n.data(), clo, chi, got);
                std::sort(got.begin(), got.end());
                EXPECT_TRUE(std::adjacent_find(got.begin(), got.end()) == got.end()) << "a direction came twice";
                for (uint32_t i = 0; i < dirs.size(); ++i) {
                    const double c = dirs[i][0] * n[0] + dirs[i][1] * n[1] + dirs[i][2] * n[2];
                    const bool returned = std::binary_search(got.begin(), got.end(), i);
                    if (c >= clo && c <= chi) {
                        EXPECT_TRUE(returned) << q << " " << i << " " << c;
                    }
                    if (!std::isfinite(c)) {
                        EXPECT_FALSE(returned);
                    }
                    if (returned) {
                        EXPECT_NEAR(std::clamp(c, clo, chi), c, 1e-5);
                    }
                }
            }
        }
    }
    use_wide_vectors(true);
}

// Windows whose edges are the very cosines of directions, so narrow that
// they hold one circle of directions or none: the edges' directions come
// back, whatever the rounding of the bands, and every run of a band's
// places is scanned to its last place.
TEST(DirectionBands, WindowsEdgedByDirections) {
    const std::vector<std::array<double, 3>> dirs = lattice(0.17, 6);
    const direction_bands bands(dirs);
    std::vector<uint32_t> got;
    for (const bool wide : {true, false}) {
        SCOPED_TRACE(wide ? "eight at a time" : "four at a time");
        use_wide_vectors(wide);
        for (size_t q = 1; q < dirs.size(); q += 97) {
            const auto& n = dirs[q];
            if (!std::isfinite(n[0])) continue;
            for (size_t e = 3; e < dirs.size(); e += 131) {
                const auto& d = dirs[e];
                if (!std::isfinite(d[0])) continue;
                const double c = d[0] * n[0] + d[1] * n[1] + d[2] * n[2];
                for (const auto& w : {std::array<double, 2>{c, c}, std::array<double, 2>{c, c + 1e-9},
                                      std::array<double, 2>{c - 1e-9, c}}) {
                    bands.within_cosines(n.data(), w[0], w[1], got);
                    EXPECT_TRUE(std::find(got.begin(), got.end(), e) != got.end()) << q << " " << e;
                    std::sort(got.begin(), got.end());
                    EXPECT_TRUE(std::adjacent_find(got.begin(), got.end()) == got.end());
                }
            }
        }
    }
    use_wide_vectors(true);
}

TEST(DirectionBands, NoDirectionsOrAnEmptyWindow) {
    const direction_bands none({});
    std::vector<uint32_t> got{5};
    const double n[3] = {0, 0, 1};
    none.within_cosines(n, -1.0, 1.0, got);
    EXPECT_TRUE(got.empty());

    const direction_bands some({{0.0, 0.0, 1.0}, {1.0, 0.0, 0.0}});
    got = {5};
    some.within_cosines(n, 0.5, 0.4, got);
    EXPECT_TRUE(got.empty());
    some.within_cosines(n, 0.9, 1.0, got);
    EXPECT_EQ(got, std::vector<uint32_t>{0});
}

}  // namespace
}  // namespace kelvor::test
