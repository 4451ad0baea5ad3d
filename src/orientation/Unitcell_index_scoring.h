// What every trial of the INDC search is measured against: the used
// reflections as observed, the order in which a wrong trial fails them
// soonest, the exact count of those a trial indexes, and the trial's
// matrix itself.
#pragma once

#include <cstdint>
#include <vector>

#include "state/real_views.h"

namespace kelvor::indexing {

constexpr float K = 57.295f;              // degrees per radian of the search
constexpr float SCORE_TTH_WINDOW = 1.0f;  // 2theta window of the scoring, degrees

// The setting of the search's reflection N (through IPOINTCOM.IPOINT).
RealsRef<4> setting_of(int n);

inline float dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// What the scoring needs of one used reflection, the same for every trial:
// its observed direction, 2theta and d, and the windows of the two tests.
struct observed_reflection {
    float u[3];
    float s;
    float d;
    // Squared sine of theta of the calculated 2theta: below `fail_below` or
    // above `fail_above` the 2theta test fails, within [pass_from, pass_to]
    // it passes; between them it is decided as the test itself decides.
    double fail_below, pass_from, pass_to, fail_above;
};

observed_reflection observe(int n);

// The numbers 1 to OBS.size() of the used reflections, the one that a
// wrong trial is least likely to index first: the fewer triples lie near a
// direction within the 2theta window, the fewer trials index it by chance,
// and their number goes with the volume of the window's shell in
// reciprocal space, d*^2 times its thickness, that is with
// sin^2(theta) cos(theta).  A 2theta that no trial can match comes first of
// all.  The order decides only how soon a trial that will not do is given
// up, never whether it is.
std::vector<int> selective_order(const std::vector<observed_reflection>& obs);

// Counts the used reflections that a trial matrix indexes, as TESTREF
// does, test for test; it stops as soon as the count can no longer exceed
// `to_beat` and then returns a count that does not exceed it.  The
// reflections go in the order given, except `last1` and `last2` (which
// built the trial and so mostly match), tested last, so that a trial that
// will not do is given up early.
class trial_scorer {
public:
    trial_scorer(const std::vector<observed_reflection>& obs, const std::vector<int>& order, Mat3Cref GI,
                 RealsCref<2> TOL);

    int32_t count(const float* ubinv, const float* ub, int last1, int last2, int32_t to_beat) const;

private:
    bool matches(const observed_reflection& r, const float* m, const float* ub) const;

    const std::vector<observed_reflection>& obs_;
    const std::vector<int>& order_;
    Mat3Cref gi_;
    float tol2_;
    double cos_fail_;
};

// The matrix of a trial, as MAKEUB makes it from TC, the basis of B times
// the two index triples, and TPHI, the basis of the two observed directions.
void trial_matrix(const float* tphi, const float* tc, float* ub, int32_t& ierr);

}  // namespace kelvor::indexing
