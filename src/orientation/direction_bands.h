// Unit directions held so that those at a given angle from any direction
// are found without looking at every one: bands of equal height along the
// z axis, each sorted by longitude.  The directions at an angle from N lie
// on a circle; in each band it crosses, only the longitudes the circle can
// reach are looked at.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelvor {

class direction_bands {
public:
    // DIRS: unit vectors.  Those with a non-finite component are left out.
    explicit direction_bands(const std::vector<std::array<double, 3>>& dirs);
    // The same, in place of those held.
    void assign(const std::vector<std::array<double, 3>>& dirs);

    // The directions kept, each at a place of its own from 0 to size() - 1:
    // those of a band lie together.  index_at(place) is its position in DIRS.
    std::size_t size() const { return index_.size(); }
    uint32_t index_at(uint32_t place) const { return index_[place]; }
    const std::vector<uint32_t>& indices() const { return index_; }

    // The places, in no particular order, of every direction whose cosine
    // with the unit vector N lies within [CLO, CHI], each once; a few within
    // 1e-5 outside may come with them, the caller decides for each.  They
    // are written at the start of OUT, which grows as they need (what is
    // past those found is scratch); returns how many.
    uint32_t places_within_cosines(const double n[3], double clo, double chi, std::vector<uint32_t>& out) const;
    // The same, as positions in DIRS.
    void within_cosines(const double n[3], double clo, double chi, std::vector<uint32_t>& out) const;

private:
    struct band {
        double z_lo = 0.0, z_hi = 0.0;          // the least and greatest z of its directions
        double rho_lo = 0.0, rho_hi = 0.0;      // sqrt(1 - z^2) at z_lo and z_hi
        double inv_rho_lo = 0.0, inv_rho_hi = 0.0;  // their reciprocals
        double per_radian = 0.0;                // bins per radian of longitude
        uint32_t first_bin = 0;                 // its bins: bin_start_[first_bin .. first_bin + bins]
        uint32_t bins = 0;
    };
    struct run {
        uint32_t from, to;  // places
    };
    // Scans the runs, writing what they hold within [LO, HI] at OUT from
    // FOUND on; returns FOUND and the number written.
    uint32_t scan(const run* runs, int count, const float n[3], float lo, float hi, bool wide, std::vector<uint32_t>& out,
                  uint32_t found) const;
    run longitudes(const band& b, double from, double to) const;

    double dz_ = 2.0;
    std::vector<band> bands_;          // from z = -1 upwards; empty bands have no bins
    std::vector<uint32_t> bin_start_;  // per bin its first place, and one past the band's last
    // By place: the directions in band order, by longitude within a band,
    // then those on the z axis itself (from axial_ on), which have no
    // longitude; each with its position in DIRS.
    std::vector<float> x_, y_, z_;
    std::vector<uint32_t> index_;
    uint32_t axial_ = 0;
    // Room for sorting the directions into their places.
    struct entry {
        double lon;
        uint32_t index;
        uint32_t key;  // band, then bin
    };
    std::vector<entry> entries_, sorted_;
    std::vector<uint32_t> axial_places_;
};

}  // namespace kelvor
