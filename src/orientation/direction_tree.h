// Unit directions held so that those at a given angle from any direction are
// found without looking at every one: a tree of nested caps, each holding
// its directions within a known angle of its centre.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace kelvor {

class direction_tree {
public:
    // DIRS: unit vectors.  Those with a non-finite component are left out.
    explicit direction_tree(const std::vector<std::array<double, 3>>& dirs);

    // OUT := the positions in DIRS, ascending, of every direction whose
    // angle to the unit vector N lies within [LO, HI] radians; a few just
    // outside may come with them, the caller decides for each.
    void near_band(const double n[3], double lo, double hi, std::vector<uint32_t>& out) const;

private:
    struct node {
        std::array<double, 3> centre;
        double radius;           // largest angle from the centre to one of its directions
        double cos_radius, sin_radius;
        uint32_t begin, end;     // its directions: order_[begin, end)
        int32_t left, right;     // children, -1 for a leaf
    };
    int32_t build(uint32_t begin, uint32_t end);

    std::vector<std::array<double, 3>> dirs_;
    std::vector<uint32_t> order_;
    std::vector<std::array<double, 3>> leaf_dirs_;  // dirs_[order_[i]]
    std::vector<node> nodes_;
};

}  // namespace kelvor
