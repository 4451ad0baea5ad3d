// Most trials of the INDC search index hardly any reflection besides the
// two they were made from.  Such a trial is given up without its matrix:
// with TC and TPHI orthonormal bases, the trial matrix is TPHI TC' B and its
// inverse B^-1 TC TPHI', so with no inversion each reflection's indices and
// deviation follow closely enough to tell a certain miss of the deviation
// test.  Whatever is not certain is left to the exact count.  Four or eight
// trials are worked out at once, in vectors of 4-byte reals.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "orientation/Unitcell_index_scoring.h"
#include "orientation/Unitcell_index_triples.h"
#include "state/real_views.h"

namespace kelvor::indexing {

// A vector of a trial's basis within one line of the cache.
struct alignas(32) lined_vector {
    basis_vector b;
};

// The vectors B H2 of a number of trials, by component: v[0..2] the
// vector, v[3..5] its unit vector, and [6] the trial's least misfit
// squared on its own two reflections, each trial at the same place in all
// seven.  Past the last trial the places up to the next multiple of eight
// repeat it.
struct trial_lanes {
    std::vector<float> c[7];
    // The vectors BY_PLACE[PLACES[0]] to BY_PLACE[PLACES[N - 1]], with
    // OWN[0] to OWN[N - 1] (0 without).
    void assign(const std::vector<lined_vector>& by_place, const uint32_t* places, size_t n, const float* own);
};

class trial_rejector {
public:
    // B is UBCOM.B; TOL(2) the angular window of the deviation test.
    trial_rejector(const std::vector<observed_reflection>& obs, const std::vector<int>& order, RealsCref<2> TOL);

    // A miss from now on a deviation beyond TOL2 degrees, at most the
    // tolerance the rejector was made with: where no trial that misses
    // that way can replace the best, more trials are given up.
    void set_miss_tolerance(float tol2);
    // The sum of a trial's least misfits squared that count_misses holds
    // against MOST leaves out the STRAYS largest of the reflections' (0 to
    // 2): a trial that matters may miss that many stray spots, whose
    // misfits its own fit does not count.
    void set_sum_excludes(int strays) { sum_excludes_ = std::clamp(strays, 0, 2); }

    // True when no trial that takes the triple H for the reflection R that
    // makes it (the first or the second of its pair) indexes R itself.
    // Such a trial takes R's direction to one in the plane of its two
    // triples, as far from B H as half the misfit of their angle, which the
    // angle test keeps below half the tolerance: the indices the count
    // rounds that to are those of the box around R's vector there, and
    // when each of them lies far enough from B H, R certainly fails the
    // deviation test.  Negated H gives the same answer (negation is exact).
    bool misses_own(const observed_reflection& r, const float h[3]) const;

    // The pair of reflections N1 and N2 with the basis TPHI of their
    // directions: the other reflections' directions in that frame, over d,
    // in the order that gives a trial up soonest.
    void set_pair(const float* tphi, int n1, int n2);

    // The number of the pair's other reflections that each trial of the
    // basis vector A with B[0] to B[N - 1] certainly does not index, in
    // MISSES[0] to MISSES[N - 1]; with MIRROR, also those of the trials of
    // the negated triples, whose bases are the trials' with their first
    // two columns negated (negation is exact, so those bases to the last
    // bit).  The trials' bases are those trial_basis makes; four or eight
    // trials are worked out at once, and the count of a group stops as
    // soon as each of its trials has misses enough to be no better than
    // TO_BEAT (its count is then that many at least, not all).  Below
    // MOST (infinite for none), the most that the misfits squared of a
    // trial that matters can add up to (trial_fit, degrees^2), a trial
    // whose misfits certainly add up to more, with those of its own two
    // reflections in its lanes, counts as missing every reflection.  REST
    // is room for the work.
    void count_misses(const basis_vector& a, const trial_lanes& b, size_t n, int* misses, int* mirror,
                      int32_t to_beat, float most, std::vector<uint32_t>& rest) const;

    // True when one certain miss makes a trial no better than `to_beat`,
    // and misses_own can tell one.
    bool one_miss_enough(int32_t to_beat) const {
        return own_usable_ && static_cast<int64_t>(obs_.size()) - to_beat <= 1;
    }

    // True when a trial with that many certain misses indexes no more than
    // `to_beat` reflections.
    bool no_better(int misses, int32_t to_beat) const { return usable_ && misses >= total_ - to_beat; }

private:
#if defined(__x86_64__)
    __attribute__((target("avx2"))) void count_trials_eight(const basis_vector& a, const trial_lanes& b, size_t n,
                                                            int* misses, int* mirror, int32_t to_beat, float most,
                                                            std::vector<uint32_t>& rest) const;
#endif
    // On lanes of reals R with flags F (four or eight of them).
    template <class R, class F, bool BOUNDED>
    void count_trials(const basis_vector& a, const trial_lanes& b, size_t n, int* misses, int* mirror,
                      int32_t to_beat, float most, std::vector<uint32_t>& rest) const;
    // What a group of trials has so far: the certain misses (negative) of
    // the trials and of their mirrors, and the least sums of their misfits
    // squared, without the largest reflections' left out (the tops).
    template <class R, class F>
    struct group_state {
        F own, mirrored;
        R own_sum, mirror_sum;
        R own_top[2], mirror_top[2];
    };
    template <class R, class F, bool BOUNDED>
    void count_group(const basis_vector& a, const R (&bv)[3], const R (&bu)[3], size_t from, size_t to,
                     int32_t needed, float most, bool mirror, group_state<R, F>& g) const;
    template <class R, class F, bool BOUNDED>
    void certain_misses(const R (&y)[3], F& acc, R& sum, R (&top)[2]) const;

    const std::vector<observed_reflection>& obs_;
    const std::vector<int>& order_;
    bool usable_ = false;
    bool frame_usable_ = false;  // B upper triangular and invertible
    bool wide_;
    // B^-1 and B, upper triangular, by rows: (1,1) (1,2) (1,3) (2,2) (2,3) (3,3).
    float binv_[6] = {};
    float b_[6] = {};
    float sin_miss_sq_ = 2.0f;  // above it a deviation certainly fails
    int sum_excludes_ = 0;      // the largest misfits a sum leaves out
    float lambda_sq_ = 0.0f;    // the wavelength squared
    // The test of a trial's own reflections (misses_own): the lengths of
    // the rows of B^-1, the greatest angle from B H of the direction a
    // trial takes the reflection to (radians), and the cosine with B H
    // below which any direction that near certainly fails.
    bool own_usable_ = false;
    double own_rows_[3] = {};
    double own_reach_ = 0.0;
    double own_cos_limit_ = 1.0;
    // The other reflections' directions in the pair's frame, over d.
    std::vector<std::array<float, 3>> w_;
    int total_ = 0;
};

}  // namespace kelvor::indexing
