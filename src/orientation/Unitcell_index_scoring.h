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

// How closely a trial fits the used reflections it indexes: their number
// and the angular deviations of those reflections, the angles between each
// one's observed direction and the direction its indices give under the
// trial's matrix, as the report prints them.  The deviations are worked out
// here in 8-byte reals (the arc tangent of the sine and cosine), where the
// report's arc cosine of a 4-byte cosine cannot tell a few thousandths of a
// degree apart, so that trials equal up to rounding come out equal.
struct trial_fit {
    int32_t matches = 0;   // the reflections indexed (TESTREF's count)
    double squares = 0.0;  // the sum of their squared deviations, degrees^2
    double largest = 0.0;  // the largest of their deviations, degrees
    bool own_indexed = false;  // both reflections the trial was made from among them
};

// The deviation, in degrees, of the observed direction U from V.
double deviation_of(const float u[3], const float v[3]);
// FIT with one more reflection indexed, at DEVIATION degrees.
void add_to_fit(trial_fit& fit, double deviation);

// True when a trial that fits as FIT is to replace the best one so far,
// which fits as KEPT: it indexes more reflections, or as many (one at
// least) with a root mean square deviation smaller by more than
// FIT_RESOLUTION, and then it must index the two reflections it was made
// from: a trial whose own matrix cannot index a reflection it put indices
// on contradicts itself.  Of trials that fit alike, the first tried stays.
// (So once the best indexes all reflections but one, no trial of a triple
// that never indexes its own reflection can replace it.)
constexpr double FIT_RESOLUTION = 1.0e-3;  // degrees, the last digit the report prints
bool fits_better(const trial_fit& fit, const trial_fit& kept);

// True when no trial can fit better than KEPT in any way that matters:
// it indexes all NIPOINT reflections, each within CENTRING_RESOLUTION,
// within which centred directions are not told apart (a centring leaves a
// reflection's direction a hundredth of a degree or two off, and the true
// indexing of centred reflections under their own cell fits them within a
// few hundredths).  The search stops there.
constexpr double CENTRING_RESOLUTION = 0.05;  // degrees
bool fit_settled(const trial_fit& kept, int32_t nipoint);

// The count a trial must exceed to be worth scoring when the best trial so
// far fits as KEPT: one fewer than its count, as a trial that indexes as
// many may fit better; 0 while there is none.
inline int32_t count_to_exceed(const trial_fit& kept) { return kept.matches > 0 ? kept.matches - 1 : 0; }

// The fit of UBCOM.UB (inverse UBINV), made from reflections N1 and N2, as
// TESTREF tests each reflection: the plain measure that the search's
// shortcuts keep to.
trial_fit testref_fit(RealsCref<2> TOL, Mat3Cref UBINV, Mat3Cref GI, int32_t NIPOINT, int N1, int N2);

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

    // The fit of the trial made from reflections N1 and N2, every
    // reflection counted.
    trial_fit fit(const float* ubinv, const float* ub, int n1, int n2) const;

private:
    // V := UB times the indices the trial gives R.
    bool matches(const observed_reflection& r, const float* m, const float* ub, float v[3]) const;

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
