// The INDC search of one pair of reflections after the other, keeping the
// best trial of all: the one that indexes the most reflections and, of
// those that index as many, fits them the most closely (fits_better).
//
// For each pair of reflections the triples whose 2theta matches either
// reflection are listed once, in the order of the box (h, then k, then l,
// each from +LIM down to -LIM); the trials are the pairs from the two lists
// whose angle matches the observed one, taken in the order that the nested
// walk through the box would take them.  Listing first keeps the search
// quadratic in the box edge instead of a sixth power, and bands of the
// second list's directions let each H1 look only at the H2 near the cone of
// the observed angle around it.
//
// The H1 look for their H2, and give up the trials that certainly miss a
// reflection, on all the threads of the calculation (the caller's alone
// for a box of a few tens of thousands of triples or less), ahead of the
// trials that are left, which are scored one by one in order on the
// caller's: the best trial is the one of the search on one thread,
// whatever the threads (of trials that fit alike, the first in that order).
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "orientation/Unitcell_index_rejector.h"
#include "orientation/Unitcell_index_scoring.h"
#include "orientation/Unitcell_index_triples.h"
#include "orientation/direction_bands.h"
#include "orientation/halt_watch.h"
#include "orientation/work_ahead.h"
#include "state/real_views.h"

namespace kelvor::indexing {

// The cosines for which |K acos(c) - AOBS| < TOL2 certainly holds, and
// those for which it certainly does not; between them it is worked out.
class angle_window {
public:
    angle_window() = default;  // everything worked out
    angle_window(float aobs, float tol2);
    bool passes(float c) const { return c > pass_lo_ && c < pass_hi_; }
    bool fails(float c) const { return c < fail_below_ || c > fail_above_; }

private:
    double pass_lo_ = 2.0, pass_hi_ = -2.0;      // empty: nothing passes for sure
    double fail_below_ = -3.0, fail_above_ = 3.0;  // nothing fails for sure
};

// Two indexings that fit every one of this many reflections as closely,
// neither confirmed, show windows that hold a lattice point near nearly
// every direction (a cell of 100 A at 1 degree): the trials of further
// pairs are more of the same, their search takes minutes, and the report
// says the choice is ambiguous.  Over the benchmark's grid this ends the
// searches of a 100 A cell 1 % off at 1 degree, where no trial of the true
// indices came in the first 17 to 42 pairs either, and no search that
// finds them.  Ten reflections are too few: there a trial of the true
// indices came in the 40th pair of 45, long after the first tie.
constexpr int32_t UNDECIDED_LEAST = 15;

// The pairs searched that share no reflection, counted as they come: where
// a list may hold STRAYS stray spots and badly centred reflections, one of
// STRAYS + 1 such pairs is of two of the crystal's reflections centred
// within the noise, whose trials hold the crystal's indexing, if the trial
// cell and the windows let it be found.  Until then
// a tie of two indexings that take a spot in decides nothing.
class disjoint_pairs {
public:
    disjoint_pairs(int32_t nipoint, int32_t strays)
        : taken_(static_cast<size_t>(std::max(nipoint, 0)) + 1, 0), strays_(strays) {}
    void add(int n1, int n2) {
        if (n1 < 1 || n2 < 1 || static_cast<size_t>(std::max(n1, n2)) >= taken_.size()) return;
        if (taken_[static_cast<size_t>(n1)] || taken_[static_cast<size_t>(n2)]) return;
        taken_[static_cast<size_t>(n1)] = taken_[static_cast<size_t>(n2)] = 1;
        ++count_;
    }
    bool enough() const { return count_ > strays_; }

private:
    std::vector<uint8_t> taken_;
    int32_t strays_;
    int32_t count_ = 0;
};

// A pair of the search's reflections, numbers N1 and N2, AOBS degrees
// apart, with 2theta T1 and T2 (their sizes) and the box of indices LIM.
struct reflection_pair {
    int n1, n2;
    float aobs;
    float t1, t2;
    int lim[3];
};

// The pairs of the search's reflections (numbers from FIRST, REFPICK's, on)
// more than 20 degrees apart, in the order they are searched, with their
// angles and 2theta: those of the lower 2theta first, each with far fewer
// trials than one of higher (the trials of a pair go with sin^2 theta of
// both), so that the reflections confirm an indexing soonest and a good
// best narrows the pairs of most trials; but past its first four pairs no
// reflection takes part in more than about half of them, so that a stray
// spot is not paired with every partner before two of the crystal's
// reflections come together.
// Otherwise in the order of the pairs' numbers (N1, then N2), which is
// also the order where a reflection's 2theta is 0.
std::vector<reflection_pair> pairs_in_turn(int32_t nipoint, int first);

// The best trial so far (kept_fit), and the triples H1 and H2 it put on
// reflections N1 and N2.
struct best_trial : kept_fit {
    float h1[3] = {}, h2[3] = {};
    int n1 = 0, n2 = 0;
};

// The H1 of a list of COUNT in the order they are tried, the K-th of them:
// in the order of the list, or, where the list is MIRRORED (with each
// triple its negative in the mirrored place), each of its first half
// followed by its negative, whose trials are the negatives of its own.
inline size_t h1_in_turn(size_t k, size_t count, bool mirrored) {
    if (!mirrored) return k;
    return k % 2 == 0 ? k / 2 : count - 1 - k / 2;
}
// True when the list holds with each triple its negative, the one in the
// mirrored place (as the box order gives them).
bool mirror_ordered(const std::vector<triple>& list);

class pair_search {
public:
    // GI the trial cell's reciprocal metric, TOL(1) and TOL(2) the windows
    // of 2theta and angle, NIPOINT the number of used reflections; the
    // reflections as observed, their scoring and the rejector of certain
    // misses.
    pair_search(Mat3Cref GI, RealsCref<2> TOL, int32_t nipoint, const std::vector<observed_reflection>& observed,
                const trial_scorer& scorer, trial_rejector& rejector);

    // The trials of PAIR, in order; the best of them, when better than the
    // best so far, in its place.
    void search(const reflection_pair& pair);
    const best_trial& best() const { return best_; }
    // WATCH looks at the window's events between the trials taken in order;
    // a halt ends the search of the pair at hand within a few H1 on every
    // thread, the best staying as it was then.
    void watch(halt_watch& watch) { watch_ = &watch; }
    bool halted() const { return watch_ && watch_->halted(); }
    // True once the reflections confirm the best trial's indices: no later
    // trial can improve on it in a way that matters, and the search ends.
    bool settled() const { return best_.confirmed; }
    // True once the search may end after a pair: the best is settled, or
    // UNDECIDED_LEAST reflections at the least cannot decide between it and
    // its rival (ambiguous), and one of the pairs searched was of two of the
    // crystal's reflections whatever stray spots the list holds
    // (undecided_after).
    bool done_after_pair() const {
        return settled() || (nipoint_ >= UNDECIDED_LEAST && best_.ambiguous() && disjoint_.enough());
    }

private:
    // What the angle test and the search need of a triple of the second
    // list, within one line of the cache.
    struct alignas(32) second_triple {
        float gh[3];
        float q;
        float h[3];
        uint32_t j;  // its position in the list
    };
    // A trial as a thread weighed it: the second list's triple (position)
    // and how the trial fits.
    struct weighed_trial {
        uint32_t j;
        trial_fit fit;
    };
    // What an H1 leaves to the caller: its trials and those of its mirror
    // that may replace the best or be its rival, as the best stood when
    // they were weighed, each in the order of the list.
    struct left_to_try {
        std::vector<weighed_trial> own, mirror;
        void clear();
    };
    // The best as the threads see it: its count (0 for none) and the
    // root mean square misfit within which a trial that indexes as many,
    // as it put them on its own reflections, may still replace it or be its
    // rival.
    struct best_seen {
        int32_t matches;
        float within;
    };
    // Room for one thread's work on the H1.
    struct looking_room {
        std::vector<uint32_t> candidates, next_candidates, angled, rest;
        trial_lanes lanes;
        std::vector<int> own_misses, mirror_misses;
        std::vector<float> own_squares;
        std::vector<weighed_trial> own_weighed, mirror_weighed;
    };

    // The threads that work on a pair with the box LIM.
    work_ahead& workers_for(const int lim[3]);
    // The count a trial must exceed to be worth trying.
    int32_t to_exceed() const { return count_to_exceed(best_.fit, nipoint_); }
    // Once the best indexes every reflection, as it put them on its own, the
    // most that the misfits squared of a trial that matters (that replaces
    // the best or is its rival) can add up to: those of a fit
    // FIT_RESOLUTION and CENTRING_NOISE worse than the best's; infinite
    // before.  A trial that misses stray spots matters only where the
    // reflections it indexes fit within that (confirming_pays).
    float fit_bound() const;
    // The pair's two lists; false when the first is empty.
    bool make_lists(const reflection_pair& pair);
    // OUT := the triples of the box whose 2theta fits TTH, in box order.
    void list_triples(const int lim[3], float tth, std::vector<triple>& out);
    // MISSING[k] := 1 when no trial with LIST[k] indexes reflection N.
    void mark_missing_own(const std::vector<triple>& list, int n, std::vector<uint8_t>& missing);
    // LIST without the triples with which no trial indexes reflection N.
    void drop_missing_own(std::vector<triple>& list, int n);
    // The windows of the angle test of the pair's observed angle.
    void set_angle_windows(float aobs);
    // The second list by place in its bands, and what its tests need.
    void place_second_list();
    // The trials of the H1 that look for their H2, each followed by the
    // mirrors of its trials.
    void search_trials();

    // What the H1 number I1 leaves to try, with its NFOUND candidates in
    // ROOM, worked out on any thread with the best count known then: a
    // trial given up with a lower count would be given up with the best's
    // when its turn comes (the best's count only grows), and the rest are
    // given up then.
    void look(size_t i1, size_t nfound, looking_room& room, left_to_try& left);
    // The angle test of X1 with the second list's triple at place P, and
    // the parallel or opposed triples, which span no plane and so give no
    // basis: no trial.
    bool angle_passes(const triple& x1, uint32_t p) const;
    // The H1 from FIRST to LAST - 1, on thread THREAD.
    void look_through(unsigned thread, size_t first_h1, size_t last_h1);
    // OUT := the places of the candidates of the H1 number I, their loads
    // asked for; their number.
    size_t find_candidates(size_t i, std::vector<uint32_t>& out) const;
    // UB := the matrix of the trial of the first list's triple I1 and the
    // second's J, INV := its inverse; false where there is none.
    bool trial_matrices(size_t i1, uint32_t j, float ub[9], float inv[9]) const;
    // TRIAL, with H1 number I1, when it may still replace the best or be its
    // rival as the best was seen: TO its place, with how it fits.
    void weigh(size_t i1, uint32_t j, const best_seen& seen, std::vector<weighed_trial>& to) const;
    // The weighed trial T of H1 number I1, as the best stands now: the best
    // in its place, or its rival; false once the best is settled.
    bool consider(size_t i1, const weighed_trial& t);
    // The trial that fits as FIT, with inverse matrix INV and matrix UB,
    // made from H1 and H2, as the best.
    void keep(const trial_fit& fit, const float* inv, const float* ub, const float h1[3], const float h2[3]);
    // The trials of H1 number I1 that may still matter, in box order, then
    // those of its mirror; false once the best is settled.
    bool take(size_t i1);
    // The best as the threads are to see it.
    void show_best();

    // The search's own.
    Mat3Cref gi_;
    float tol1_, tol2_;
    // The windows of the pair's own 2theta and angle tests: the operator's,
    // narrowed to what a trial that matters can have once the best indexes
    // every reflection.
    float pair_tol1_ = 0.0f, pair_tol2_ = 0.0f;
    int32_t nipoint_;
    const std::vector<observed_reflection>& observed_;
    const trial_scorer& scorer_;
    trial_rejector& rejector_;
    const reciprocal_frame frame_;
    const std::vector<lattice_operation> ops_;
    best_trial best_;
    halt_watch* watch_ = nullptr;
    disjoint_pairs disjoint_;

    // The pair's: its reflections and the basis of their directions; the
    // windows of the angle test (sure_ where it is certain) and whether
    // it goes before the certain misses; the bands of the second list's
    // directions (none when the metric has no Cartesian factor); the
    // first list's size, whether both lists are mirrored, and how many H1
    // look for their H2 themselves.
    int n1_ = 0, n2_ = 0;
    float aobs_ = 0.0f;
    float cos_obs_ = 0.0f, t2_ = 0.0f;
    float tphi_[9] = {};
    angle_window sure_;
    bool angles_first_ = false;
    double band_clo_ = 0.0, band_chi_ = 0.0;
    const direction_bands* bands_ = nullptr;
    size_t count1_ = 0;
    bool mirrored_ = false;
    size_t looking_ = 0;

    // Room for each pair's lists, kept from one pair to the next.
    std::vector<triple> list1_;
    int list1_of_ = 0, list1_lim_[3] = {};
    int list1_own_ = 0;  // its triples that miss their reflection: 0 kept, 1 marked, 2 left out
    float list1_tol1_ = 0.0f;
    std::vector<triple> list2_;
    std::vector<uint8_t> missing_;
    // The pair's triples that no trial indexes their reflection with, by
    // position in each list, when marked.
    bool marked_ = false;
    std::vector<uint8_t> missing1_, missing2_;
    std::vector<std::vector<triple>> row_parts_;
    std::vector<std::array<double, 3>> dirs2_;
    direction_bands bands2_;
    std::vector<uint32_t> at_place_, place_of_;
    std::vector<second_triple> seconds_;
    std::vector<lined_vector> second_vectors_;
    // The least misfit squared of the 2theta of each triple of the first
    // list, by position, and of the second, by place.
    std::vector<float> own_tth_squares1_, own_tth_squares2_;

    // The H1 look for their H2 on a few threads, ahead of the trials
    // taken in order; the count a trial must exceed, as they know it.  A pair whose box
    // is too small to gain from helpers is worked on the caller's thread
    // alone; the helpers start with the first pair that gains from them.
    work_ahead alone_{1};
    std::optional<work_ahead> shared_;
    work_ahead* workers_ = &alone_;
    std::vector<looking_room> rooms_;
    std::vector<left_to_try> left_over_;
    std::atomic<int32_t> to_exceed_so_far_{0};
    std::atomic<float> most_so_far_{0.0f};
    std::atomic<uint64_t> best_seen_{0};  // a best_seen, read whole
};

}  // namespace kelvor::indexing
