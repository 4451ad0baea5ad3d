// Unit directions held so that those at a given angle from any direction
// are found without looking at every one: bands of equal height along the
// z axis, each sorted by longitude.  The directions at an angle from N lie
// on a circle; in each band it crosses, only the longitudes the circle can
// reach are looked at.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace kelvor {

class direction_bands {
public:
    // DIRS: unit vectors.  Those with a non-finite component are left out.
    explicit direction_bands(const std::vector<std::array<double, 3>>& dirs);

    // OUT := the positions in DIRS, in no particular order, of every
    // direction whose cosine with the unit vector N lies within [CLO, CHI];
    // a few within 1e-5 outside may come with them, the caller decides for
    // each.
    void within_cosines(const double n[3], double clo, double chi, std::vector<uint32_t>& out) const;

private:
    struct band {
        double z_lo, z_hi;      // the least and greatest z of its directions
        double rho_lo, rho_hi;  // sqrt(1 - z^2) at z_lo and z_hi
        uint32_t first_bin;     // its bins: bin_start_[first_bin .. first_bin + bins]
        uint32_t bins;
    };
    void scan(uint32_t from, uint32_t to, const float n[3], float lo, float hi, std::vector<uint32_t>& out) const;
    void scan_longitudes(const band& b, double from, double to, const float n[3], float lo, float hi,
                         std::vector<uint32_t>& out) const;

    double dz_ = 2.0;
    std::vector<band> bands_;          // from z = -1 upwards; empty bands have no bins
    std::vector<uint32_t> bin_start_;  // per bin its first direction, and one past the band's last
    // The directions in band order, by longitude within a band, each with
    // its position in DIRS.
    struct point {
        float x, y, z;
        uint32_t index;
    };
    std::vector<point> points_;
    // Directions on the z axis itself, which have no longitude.
    std::vector<uint32_t> axial_;
    std::vector<std::array<float, 3>> axial_dirs_;
};

}  // namespace kelvor
