// The index triples of the INDC search: those of a box whose 2theta matches
// an observed one, and their directions, searchable by angle.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "orientation/direction_tree.h"
#include "state/real_views.h"

namespace kelvor {

// 2theta of the indices H in the trial cell with reciprocal metric GI; NaN
// when it cannot be formed.
float triple_tth(Mat3Cref GI, const float* h);

struct triple {
    float h[3];
    float gh[3];  // GI times h
    float q;      // h GI h
};

// The triples of the box (h, k, l each from +LIM down to -LIM, l fastest)
// whose 2theta lies strictly within TOL1 of TTH, in box order.
std::vector<triple> matching_triples(Mat3Cref GI, const int lim[3], float tth, float tol1);
// OUT := those of them with h from H_FROM down to H_TO.
void matching_triples(Mat3Cref GI, const int lim[3], float tth, float tol1, int h_from, int h_to,
                      std::vector<triple>& out);

// A vector of a trial's basis as MAKEBASIS takes it: V and V over its
// length, the same for every trial that it is in.
struct basis_vector {
    float v[3];
    float unit[3];
};
basis_vector basis_vector_of(const float v[3]);

// MAKEBASIS of A and B, operation for operation, with their lengths taken
// once: the same basis T to the last bit.
void trial_basis(const basis_vector& a, const basis_vector& b, float T[9]);

// The unit direction of the reciprocal vector of H; false for the zero
// triple or a metric that is not symmetric positive definite.
bool cartesian_direction(Mat3Cref GI, const float h[3], std::array<double, 3>& n);

// The same with the Cartesian factor of the metric taken once.
class reciprocal_frame {
public:
    explicit reciprocal_frame(Mat3Cref GI);
    bool usable() const { return usable_; }  // false when GI is no such metric
    bool direction(const float h[3], std::array<double, 3>& n) const;

private:
    double r_[3][3] = {};
    bool usable_ = false;
};

// The directions of the triples of LIST, searchable by angle; none when the
// metric has no Cartesian factor.
std::optional<direction_tree> triple_directions(Mat3Cref GI, const std::vector<triple>& list);

}  // namespace kelvor
