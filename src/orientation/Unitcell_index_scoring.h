// What every trial of the INDC search is measured against: the used
// reflections as observed, the order in which a wrong trial fails them
// soonest, the exact count of those a trial indexes, and the trial's
// matrix itself.
#pragma once

#include <algorithm>
#include <array>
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
    float omega;  // of its setting, degrees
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

// How closely a trial fits the used reflections it indexes: their number,
// and for each the two misfits the report prints, the angular deviation
// (the angle between its observed direction and the direction its indices
// give under the trial's matrix) and the difference of the calculated
// 2theta from the observed one.  Centring leaves each angle about as far
// off, so the two count alike: the fit is the sum of their squares, in
// degrees squared.  Worked out here in 8-byte reals (the arc tangent of the
// sine and cosine), where the report's arc cosine of a 4-byte cosine cannot
// tell a few thousandths of a degree apart, so that trials equal up to
// rounding come out equal.
struct trial_fit {
    int32_t matches = 0;   // the reflections indexed (TESTREF's count)
    double squares = 0.0;  // the sum of their misfits squared, degrees^2
    // The two reflections the trial was made from among them, with the
    // indices it put on them.
    bool own_indexed = false;
    // The reflections confirm its indices (indexing_confirmed): every one
    // of them, or all but stray spots, which the count then leaves out.
    bool confirmed = false;
    // Its count and root mean square misfit (degrees) with every
    // reflection it indexes, stray spots taken in or not (raw_rms_of).
    int32_t raw_matches = 0;
    double raw_rms = 0.0;
    // The largest misfit squared of the reflections counted, degrees^2.
    double worst_square = 0.0;
    // The trial: the triples H1 and H2 it put on reflections N1 and N2.
    int n1 = 0, n2 = 0;
    float h1[3] = {}, h2[3] = {};
};

// The fit of no reflection yet of the trial that put H1 on reflection N1
// and H2 on N2.
trial_fit placed(int n1, int n2, const float h1[3], const float h2[3]);
// The root mean square misfit of the indexed reflections, degrees.
double rms_of(const trial_fit& fit);
// The same of a trial's reflections before any is left out, as a list of
// NIPOINT weighs whether they may confirm it: where the list is long enough
// for a badly centred reflection to be left out, without the largest
// misfit (such a reflection alone, 0.5-1 degree off among twenty, can lift
// the root mean square of the crystal's indices above that of a wrong
// indexing that takes in stray spots).
double raw_rms_of(const trial_fit& fit, int32_t nipoint);
// The deviation, in degrees, of the observed direction U from V.
double deviation_of(const float u[3], const float v[3]);
// The calculated 2theta of the indices H under the reciprocal metric GI
// less the observed S, degrees.
double tth_misfit(Mat3Cref GI, const float h[3], float s);
// FIT with one more reflection indexed, with those misfits.
void add_to_fit(trial_fit& fit, double deviation, double tth_off);

// True when a trial that fits as FIT is to replace the best one so far,
// which fits as KEPT: the reflections confirm its indices and not the kept
// one's (a trial cell a little off leaves the trial of the true indices
// fitting its reflections more loosely than a wrong one on a large cell,
// but least squares tells them apart; and a trial confirmed on all
// reflections but a stray spot or two outranks one that takes the spots in
// under indices no matrix fits); or both or neither are confirmed and it
// indexes more reflections; or as many (one at least), and it indexes the two
// reflections it was made from as it put
// them (a trial whose own matrix gives a reflection other indices than it
// assigned, or none, contradicts itself, and never replaces one that
// indexes as many), where the kept one does not, or fits them with a
// smaller root mean square misfit in whole FIT_RESOLUTIONs (truncated), or
// as small and comes first in the order of the pairs' numbers (N1, then
// N2) and of the box (H1, then H2).  Fits alike but for a few ten
// thousandths of a degree mostly compare equal, the first in that order
// staying as it did when the search took the trials in it; and the best
// trial is the same whatever the order the search takes them in.  (Once the best indexes all reflections
// but one, no trial of a triple that never indexes its own reflection can
// replace it.)
constexpr double FIT_RESOLUTION = 1.0e-3;  // degrees, the last digit the report prints
bool fits_better(const trial_fit& fit, const trial_fit& kept);

// Two indexings that both index every reflection fit them alike where their
// root mean square misfits differ by no more than centring leaves each
// angle off: the reflections cannot decide between them.
constexpr double CENTRING_NOISE = 0.02;  // degrees

// A list of this many reflections at the least may hold a stray spot or
// two (of an ice ring, a twin, dust, a lattice point seen in the half
// wavelength of the beam): a trial whose indices the others confirm,
// STRAY_CONFIRMING_LEAST of them at the least, is confirmed with the spots
// left out, up to STRAYS_MOST of them, and in a list of LONG_LIST or more
// up to STRAYS_MOST_LONG: the others are still seven in eight at the
// least, and many more than least squares needs to tell the true indices
// from a wrong indexing.  (More would cost time: every trial that misses
// as many is weighed.)
constexpr int STRAY_CONFIRMING_LEAST = 15;
constexpr int STRAYS_MOST = 2;
constexpr int LONG_LIST = 24;
constexpr int STRAYS_MOST_LONG = 3;
// The stray spots a list of NIPOINT reflections may hold.
inline int32_t strays_allowed(int32_t nipoint) {
    return std::clamp(nipoint - STRAY_CONFIRMING_LEAST, 0, nipoint >= LONG_LIST ? STRAYS_MOST_LONG : STRAYS_MOST);
}
// Besides the stray spots, the others may confirm a trial with up to
// BADLY_CENTRED_MOST more of its own reflections left out that centring
// left far off (these may also take the room of the stray spots): the
// trial indexes such a reflection within the windows, and the matrix
// fitted to the others gives it the same indices, but further off than
// any reflection of a confirmation may lie.  It is the crystal's
// reflection, badly centred, not a stray spot.
// Such a reflection lies within BADLY_CENTRED_FARTHEST of the place its
// indices give it (misfit of direction and 2theta together, degrees): a
// spot further off is taken for a stray spot.
// On a large cell lattice points lie a degree or two apart, and a spot of
// no lattice point (an ice ring's, a twin's, a half wavelength's between
// lattice points) often lies within a degree of one: such a reflection
// takes the room of a badly centred one, but is named badly centred only
// where its fractional indices lie within BADLY_CENTRED_APART of those
// whole indices, each of them; otherwise it is named a stray spot.
constexpr int BADLY_CENTRED_MOST = 1;
constexpr double BADLY_CENTRED_FARTHEST = 1.0;
constexpr double BADLY_CENTRED_APART = 0.4;
// The reflections a list of NIPOINT may leave out of a confirmation: its
// stray spots and badly centred reflections, STRAY_CONFIRMING_LEAST left
// at the least.
inline int32_t outliers_allowed(int32_t nipoint) {
    return std::min(strays_allowed(nipoint) + BADLY_CENTRED_MOST, std::max(nipoint - STRAY_CONFIRMING_LEAST, 0));
}

// The count a trial must exceed to be worth scoring when the best trial so
// far fits as KEPT, of NIPOINT reflections: one fewer than its count, as a
// trial that indexes as many may fit better, and no more than one fewer
// than all but the stray spots the list may hold while the best is not
// confirmed, as a trial confirmed without them outranks it; 0 while there
// is none.
inline int32_t count_to_exceed(const trial_fit& kept, int32_t nipoint) {
    if (kept.matches <= 0) return 0;
    if (kept.confirmed) return kept.matches - 1;
    return std::min(kept.matches, nipoint - strays_allowed(nipoint)) - 1;
}

// The indices a trial gives each used reflection (nearest to its observed
// vector under the trial's inverse matrix, as HCALC and LSQ take them), and
// whether it indexes it.
struct trial_indexing {
    std::vector<std::array<float, 3>> h;
    std::vector<uint8_t> indexed;
    // Of a confirmed trial, 1 for each reflection left out as badly
    // centred (indexed 0); empty where there is none.
    std::vector<uint8_t> badly_centred;
};

// True when the reflections confirm the indices of a trial that indexes
// every one of them: the matrix that least squares fits to them (as LSQ
// fits it) leaves their misfits (as trial_fit counts them) within
// confirmed_rms_limit degrees root mean square, its cell agrees with the trial
// cell (lengths within 2 %, angles within a degree), and they are
// CONFIRMING_LEAST at least.  Indices that all lie in one plane confirm
// nothing: least squares fits other indices of that plane (the true ones
// under a map that is no operation of the lattice) as closely, with
// another cell, and the closer fit of the trials decides.  Centring leaves each
// angle some 0.02 degrees off, which such a fit leaves at 0.03-0.04
// degrees for the true indices whatever the trial cell's error; a wrong
// indexing, whose indices no one matrix fits, stays at a tenth of a
// degree or more.  Fewer reflections do not tell them apart: the nine
// elements of the matrix fit six reflections of a 100 A cell under a wrong
// indexing as closely as under the true one.
//
// Centring leaves some lists further off (weak reflections, a coarse
// centring): the limit follows the noise the list shows
// (confirmed_rms_limit), from CONFIRMED_RMS up to CONFIRMED_RMS_MOST.
//
// A list of more than STRAY_CONFIRMING_LEAST reflections may hold stray
// spots, none of the crystal's (strays_allowed): the trial may miss them,
// or take them in as the worst fitting of its reflections, off by more
// than CONFIRMED_WORST times the limit.  The others confirm it where they
// are STRAY_CONFIRMING_LEAST at least and, fitted without the spots, leave
// each spot further off than that under the indices nearest to it: a
// spot that the fitted matrix indexes within the noise is one of the
// crystal's reflections, indexed otherwise by the trial, which is then
// wrong at that reflection (an index one off).
constexpr double CONFIRMED_RMS = 0.08;  // degrees
constexpr double CONFIRMED_RMS_MOST = 0.15;
constexpr int CONFIRMING_LEAST = 10;
// The limit of the root mean square misfit within which the reflections OBS
// confirm an indexing.  Centred in bisecting settings, each reflection's
// omega is as far from 0 as centring left it: where every omega is within
// BISECTING_OMEGA of 0, their root mean square is the list's centring
// noise, of which the misfits of the true indices (a direction and a
// 2theta each) come to about twice, those of a wrong indexing to tenths of
// a degree whatever the noise (on a 100 A cell centred 0.05 degrees off, a
// wrong indexing of 17 reflections left 0.167, the true one 0.096).  The
// limit is CONFIRMED_NOISES times that noise, within CONFIRMED_RMS and
// CONFIRMED_RMS_MOST; in other settings CONFIRMED_RMS.  No single
// reflection may be off by more than CONFIRMED_WORST times the limit:
// among 35 reflections of a 60 A cell one index one off adds only
// 0.17-0.2 degrees to the root mean square, but leaves its own reflection
// a degree or more off.
constexpr double BISECTING_OMEGA = 0.5;  // degrees
constexpr double CONFIRMED_NOISES = 2.5;
constexpr double CONFIRMED_WORST = 3.0;
double confirmed_rms_limit(const std::vector<observed_reflection>& obs);
// True when the reflections OBS confirm INDEXING (of every one of them, or
// of all but stray spots and badly centred reflections); CONFIRMED := 1 for
// each reflection confirmed, 0 for each left out; with BADLY_CENTRED, that
// := 1 for each badly centred reflection left out, 0 for the others.
bool indexing_confirmed(const std::vector<observed_reflection>& obs, const trial_indexing& indexing, Mat3Cref GI,
                        std::vector<uint8_t>& confirmed, std::vector<uint8_t>* badly_centred = nullptr);
// The root mean square misfit (degrees, as trial_fit counts it) that the
// matrix least squares fits to the reflections INDEXING indexes, with its
// indices, leaves them, and with WORST the largest misfit of one of them;
// false where they do not fix a matrix.
bool refined_rms(const std::vector<observed_reflection>& obs, const trial_indexing& indexing, double& rms,
                 double* worst = nullptr);
// True where the reflections OBS do not bear out INDEXING, which they do
// not confirm: refined, they lie further off (RMS, degrees root mean
// square) than any one reflection of a confirmation may (CONFIRMED_WORST
// times the limit), or one of them does.  The true indices of a crystal
// leave them within the centring noise whether the reflections are enough
// to confirm them or not; a reflection refined in far off, unnamed, would
// spoil the cell without a word (among 16 reflections, a stray spot and a
// reflection 0.5 degrees off leave only one to be left out).
bool indexing_refuted(const std::vector<observed_reflection>& obs, const trial_indexing& indexing, double& rms);
bool indexing_confirmed(const std::vector<observed_reflection>& obs, const trial_indexing& indexing, Mat3Cref GI);
// True when the reflections of a trial that fits as FIT, of NIPOINT, are to
// be tested for a confirmation: it indexes every one of them, or all but
// the stray spots there may be and its own two as it put them.
bool may_be_confirmed(const trial_fit& fit, int32_t nipoint);
// True when a trial that indexes MATCHES of NIPOINT reflections with a root
// mean square misfit RMS (degrees) may be confirmed while the best so far
// fits as KEPT: where it indexes fewer than every reflection and than the
// best, only where it fits them as closely as the best fits its own, within
// FIT_RESOLUTION and CENTRING_NOISE.  Of a crystal with a stray spot or
// two, the trial of the crystal's indices fits the others some ten times
// more closely than one that takes the spots in; testing every trial that
// indexes all but two (at 100 A nearly every trial of a pair does) would
// take minutes.
bool confirming_pays(int32_t matches, double rms, const trial_fit& kept, int32_t nipoint);

// An operation on indices: 3 by 3 whole numbers, by columns.
using lattice_operation = std::array<int, 9>;

// The best trial so far as the search ranks it: how it fits the reflections
// (its count 0 while there is none), the indices it gives every reflection
// and whether the reflections confirm them.  With it, where it indexes every
// reflection, the rival: the trial that fits best of those with other
// indices (not the best's under an operation of the trial cell's lattice)
// that index every reflection too and fit within CENTRING_NOISE of the
// best, if there is one.
struct kept_fit {
    trial_fit fit;
    trial_indexing indices;
    bool confirmed = false;
    bool has_rival = false;
    trial_fit rival_fit;
    trial_indexing rival_indices;

    // Where the reflections do not confirm the best, they cannot decide
    // between it and its rival.
    bool ambiguous() const { return has_rival && !confirmed; }
    // The trial that fits as FIT (better, fits_better) with INDICES as the
    // best, CONFIRMED or not; its rival the old best or the old rival,
    // whichever fits better of those with other indices that are near
    // enough (any other trial with other indices fits worse than both).
    void take_best(const trial_fit& fit, trial_indexing indices, bool confirmed,
                   const std::vector<lattice_operation>& ops);
    // True when a trial that fits as FIT, no better than the best, may be
    // its rival: both index every reflection, it as it put them on its own
    // two, and it fits near enough and better than the rival there may be.
    // Its indices then decide (weigh_rival).
    bool may_rival(const trial_fit& fit) const;
    void weigh_rival(const trial_fit& fit, trial_indexing indices, const std::vector<lattice_operation>& ops);
};

// The operations of the lattice of the reciprocal metric GI on indices (3
// by 3 whole numbers by columns, each -1, 0 or 1, determinant +-1): those
// under which it keeps its metric, the identity among them, within what
// the reflections OBS can tell: an operation that moves no reflection's
// calculated 2theta (up to the largest of OBS) nor direction by more than
// CENTRING_NOISE gives indices the reflections cannot tell from the
// others, of the same lattice (a tetragonal crystal typed with b a few
// thousandths of an Angstrom longer).  With no reflections, a part in ten
// thousand of each element.
std::vector<lattice_operation> lattice_operations(Mat3Cref GI, const std::vector<observed_reflection>& obs = {});
// True when A and B index the same reflections, B's indices of each those
// of A under one of the operations OPS.
bool same_indexing(const trial_indexing& a, const trial_indexing& b, const std::vector<lattice_operation>& ops);

// The fit of UBCOM.UB (inverse UBINV), made from the triples H1 at
// reflection N1 and H2 at N2, as TESTREF tests each reflection: the plain
// measure that the search's shortcuts keep to (whether the reflections
// confirm it left to the caller).
// With COUNTED, only the reflections it marks are counted.
trial_fit testref_fit(RealsCref<2> TOL, Mat3Cref UBINV, Mat3Cref GI, int32_t NIPOINT, int N1, int N2,
                      const float h1[3], const float h2[3], const std::vector<uint8_t>* counted = nullptr);
// The indices UBCOM.UB (inverse UBINV) gives every reflection, as TESTREF
// tests each.
void testref_indexing(RealsCref<2> TOL, Mat3Cref UBINV, Mat3Cref GI, int32_t NIPOINT, trial_indexing& out);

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

    // The fit of the trial that put H1 on reflection N1 and H2 on N2,
    // every reflection counted; where it indexes fewer than every
    // reflection, its confirmation is tested only where its misfit is
    // RMS_WITHIN degrees root mean square at the most.
    trial_fit fit(const float* ubinv, const float* ub, int n1, int n2, const float h1[3], const float h2[3],
                  double rms_within) const;
    // The indices the trial gives every reflection.
    void indexing(const float* ubinv, const float* ub, trial_indexing& out) const;
    // The same, of a trial the reflections confirm (fit): the stray spots
    // the confirmation left out not indexed.
    void confirmed_indexing(const float* ubinv, const float* ub, trial_indexing& out) const;

private:
    // HH := the indices the trial gives R, V := UB times them; true when
    // it indexes R.
    bool matches(const observed_reflection& r, const float* m, const float* ub, float hh[3], float v[3]) const;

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
