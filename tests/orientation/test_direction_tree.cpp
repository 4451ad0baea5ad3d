// The tree of directions must return every direction of the band, in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "orientation/direction_tree.h"

namespace kelvor::test {
namespace {

std::array<double, 3> unit(double x, double y, double z) {
    const double l = std::sqrt(x * x + y * y + z * z);
    return {x / l, y / l, z / l};
}

TEST(DirectionTree, ReturnsEveryDirectionOfTheBandInOrder) {
    // Lattice directions (many nearly alike, some exactly opposed), a zero
    // vector that must never come back, and bands at every angle, the
    // narrow ones with edges close to 0 and 180 degrees.
    std::vector<std::array<double, 3>> dirs;
    for (int h = -6; h <= 6; ++h)
        for (int k = -6; k <= 6; ++k)
            for (int l = -6; l <= 6; ++l) {
                if (h == 0 && k == 0 && l == 0) {
                    const double nan = std::nan("");
                    dirs.push_back({nan, nan, nan});
                    continue;
                }
                dirs.push_back(unit(h + 0.3 * k, 1.1 * k, 0.9 * l + 0.2 * h));
            }
    const direction_tree tree(dirs);

    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const double pi = std::acos(-1.0);
    const double bands[][2] = {{0.0, 1e-3}, {0.3, 0.31}, {1.0, 1.2}, {pi / 2 - 1e-4, pi / 2 + 1e-4},
                               {pi - 1e-3, pi}, {0.0, pi}, {2.0, 2.0}};
    std::vector<uint32_t> got;
    for (int q = 0; q < 40; ++q) {
        // Every fourth query lies along a lattice direction itself.
        const std::array<double, 3> n = q % 4 == 0 ? dirs[static_cast<size_t>(q * 37 + 1)] : unit(u(rng), u(rng), u(rng));
        for (const auto& b : bands) {
            tree.near_band(n.data(), b[0], b[1], got);
            EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
            for (uint32_t i = 0; i < dirs.size(); ++i) {
                const double c = dirs[i][0] * n[0] + dirs[i][1] * n[1] + dirs[i][2] * n[2];
                const double a = std::acos(std::clamp(c, -1.0, 1.0));
                const bool in_band = a >= b[0] && a <= b[1];
                const bool returned = std::binary_search(got.begin(), got.end(), i);
                if (in_band) {
                    EXPECT_TRUE(returned) << q << " " << i << " " << a;
                }
                if (!std::isfinite(c)) {
                    EXPECT_FALSE(returned);
                }
                if (returned) {
                    EXPECT_NEAR(std::clamp(a, b[0], b[1]), a, 1e-5);
                }
            }
        }
    }
}

TEST(DirectionTree, NoDirections) {
    const direction_tree tree({});
    std::vector<uint32_t> got{5};
    const double n[3] = {0, 0, 1};
    tree.near_band(n, 0.0, 3.2, got);
    EXPECT_TRUE(got.empty());
}

}  // namespace
}  // namespace kelvor::test
