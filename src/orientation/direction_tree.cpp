#include "orientation/direction_tree.h"

#include <algorithm>
#include <cmath>

namespace kelvor {

namespace {

constexpr uint32_t LEAF_SIZE = 24;
// Rounding allowance on the angles of the caps, radians.
constexpr double SLACK = 1.0e-6;

double dot(const std::array<double, 3>& a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

double angle_between(const std::array<double, 3>& a, const double* b) {
    return std::acos(std::clamp(dot(a, b), -1.0, 1.0));
}

}  // namespace

direction_tree::direction_tree(const std::vector<std::array<double, 3>>& dirs) : dirs_(dirs) {
    for (uint32_t i = 0; i < dirs_.size(); ++i)
        if (std::isfinite(dirs_[i][0]) && std::isfinite(dirs_[i][1]) && std::isfinite(dirs_[i][2]))
            order_.push_back(i);
    if (!order_.empty()) build(0, static_cast<uint32_t>(order_.size()));
    // The directions again in the order of the leaves, for the scan of a leaf.
    leaf_dirs_.reserve(order_.size());
    for (const uint32_t i : order_) leaf_dirs_.push_back(dirs_[i]);
}

int32_t direction_tree::build(uint32_t begin, uint32_t end) {
    std::array<double, 3> lo{1e300, 1e300, 1e300}, hi{-1e300, -1e300, -1e300}, sum{0.0, 0.0, 0.0};
    for (uint32_t i = begin; i < end; ++i)
        for (int k = 0; k < 3; ++k) {
            const double x = dirs_[order_[i]][k];
            lo[k] = std::min(lo[k], x);
            hi[k] = std::max(hi[k], x);
            sum[k] += x;
        }
    node nd{};
    const double len = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
    // Directions that cancel out have no useful centre: any unit vector
    // serves, with a radius of half a turn.
    nd.centre = len > 0.0 ? std::array<double, 3>{sum[0] / len, sum[1] / len, sum[2] / len}
                          : std::array<double, 3>{1.0, 0.0, 0.0};
    nd.radius = 0.0;
    for (uint32_t i = begin; i < end; ++i)
        nd.radius = std::max(nd.radius, angle_between(nd.centre, dirs_[order_[i]].data()));
    nd.cos_radius = std::cos(nd.radius);
    nd.sin_radius = std::sin(nd.radius);
    nd.begin = begin;
    nd.end = end;
    nd.left = nd.right = -1;
    const int32_t self = static_cast<int32_t>(nodes_.size());
    nodes_.push_back(nd);
    if (end - begin <= LEAF_SIZE) return self;

    int axis = 0;
    for (int k = 1; k < 3; ++k)
        if (hi[k] - lo[k] > hi[axis] - lo[axis]) axis = k;
    const uint32_t mid = begin + (end - begin) / 2;
    std::nth_element(order_.begin() + begin, order_.begin() + mid, order_.begin() + end,
                     [&](uint32_t a, uint32_t b) { return dirs_[a][axis] < dirs_[b][axis]; });
    const int32_t left = build(begin, mid);
    const int32_t right = build(mid, end);
    nodes_[static_cast<size_t>(self)].left = left;
    nodes_[static_cast<size_t>(self)].right = right;
    return self;
}

void direction_tree::near_band(const double n[3], double lo, double hi, std::vector<uint32_t>& out) const {
    out.clear();
    if (nodes_.empty()) return;
    const double pi = std::acos(-1.0);
    const double lo_s = std::max(lo - SLACK, 0.0), hi_s = std::min(hi + SLACK, pi);
    const double cos_lo_s = std::cos(lo_s), sin_lo_s = std::sin(lo_s);
    const double cos_hi_s = std::cos(hi_s), sin_hi_s = std::sin(hi_s);
    // The tree is balanced, so a depth-first walk never holds more nodes
    // than its depth plus one.
    std::array<int32_t, 128> stack;
    size_t top = 0;
    stack[top++] = 0;
    while (top > 0) {
        const node& nd = nodes_[static_cast<size_t>(stack[--top])];
        // Every direction of the cap lies within its radius r of the centre,
        // so its angle to N lies within r of the centre's angle d: the cap
        // is passed over when d > hi + r or d < lo - r, tested on cosines.
        const double c = dot(nd.centre, n);
        if (hi_s + nd.radius < pi && c < cos_hi_s * nd.cos_radius - sin_hi_s * nd.sin_radius) continue;
        if (lo_s - nd.radius > 0.0 && c > cos_lo_s * nd.cos_radius + sin_lo_s * nd.sin_radius) continue;
        if (nd.left < 0) {
            for (uint32_t i = nd.begin; i < nd.end; ++i) {
                const double ci = dot(leaf_dirs_[i], n);
                if (ci >= cos_hi_s - 1.0e-12 && ci <= cos_lo_s + 1.0e-12) out.push_back(order_[i]);
            }
        } else {
            stack[top++] = nd.left;
            stack[top++] = nd.right;
        }
    }
    std::sort(out.begin(), out.end());
}

}  // namespace kelvor
