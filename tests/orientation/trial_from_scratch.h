// The unit-cell search's trials made and scored from scratch, as the search
// did before its trials shared what does not change between them: for the
// indexing test that the search still finds the same best trial, and for
// the benchmark that sets the search beside its old form.  Reads the
// reflection list and its pointers as INDC leaves them.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

#include "orientation/UBCALCS.h"
#include "orientation/Unitcell.h"
#include "orientation/Unitcell_index.h"
#include "orientation/Unitcell_index_pairs.h"
#include "orientation/Unitcell_index_scoring.h"
#include "orientation/Unitcell_index_triples.h"
#include "state/all.h"

namespace kelvor::test {

inline constexpr float SCRATCH_K = 57.295f;

// The setting of the search's n-th reflection.
inline auto scratch_setting(int n) { return LISTCOM.ANGLST.col(IPOINTCOM.IPOINT(n)); }

// The box of indices searched for reflections at 2theta t1 and t2.
inline void scratch_box(Mat3Cref gi, float t1, float t2, int lim[3]) {
    const float thlim = std::max(t1, t2) / 2.0f + 1.0f;
    for (int i = 1; i <= 3; ++i)
        lim[i - 1] =
            static_cast<int>(2.0f * std::sin(thlim / SCRATCH_K) / (WAVECOM.WAVEL1 * std::sqrt(gi(i, i))) + 1.0f);
}

// The trial of x1 at reflection n1 and x2 at n2 (observed angle aobs): its
// matrix made, inverted and scored.  The number of reflections it indexes,
// or -1 when the pair makes no trial (its angle is outside the tolerance,
// the triples are parallel, or no matrix comes of them); when it indexes
// at least AT_LEAST, FIT := how it fits them (OBSERVED the reflections).
inline int32_t scratch_trial(const triple& x1, const triple& x2, float aobs, int n1, int n2, const float tol[2],
                             Mat3Cref gi, int nipoint, int32_t at_least,
                             const std::vector<indexing::observed_reflection>& observed,
                             const indexing::trial_fit& kept, indexing::trial_fit& fit) {
    const float cosine =
        (x1.h[0] * x2.gh[0] + x1.h[1] * x2.gh[1] + x1.h[2] * x2.gh[2]) / std::sqrt(x1.q * x2.q);
    if (!(std::fabs(SCRATCH_K * std::acos(cosine) - aobs) < tol[1])) return -1;
    if (x1.h[1] * x2.h[2] - x1.h[2] * x2.h[1] == 0.0f && x1.h[2] * x2.h[0] - x1.h[0] * x2.h[2] == 0.0f &&
        x1.h[0] * x2.h[1] - x1.h[1] * x2.h[0] == 0.0f)
        return -1;
    int32_t ierr = 0;
    MAKEUB(x1.h, x2.h, n1, n2, ierr);
    if (ierr != 0) return -1;
    float inv[9];
    float det = 0.0f;
    MINV(UBCOM.UB.data(), inv, 3, 3, det, ierr);
    int32_t nmatch = 0;
    TESTREF(tol, inv, gi, nipoint, nmatch);
    if (nmatch < at_least) return nmatch;
    fit = indexing::testref_fit(tol, inv, gi, nipoint, n1, n2, x1.h, x2.h);
    fit.raw_matches = fit.matches;
    fit.raw_rms = indexing::raw_rms_of(fit, nipoint);
    if (indexing::may_be_confirmed(fit, nipoint) && indexing::confirming_pays(fit.matches, fit.raw_rms, kept, nipoint)) {
        indexing::trial_indexing indices;
        indexing::testref_indexing(tol, inv, gi, nipoint, indices);
        std::vector<uint8_t> confirmed;
        if (indexing::indexing_confirmed(observed, indices, gi, confirmed)) {
            // Stray spots taken in are left out of the count.
            if (confirmed != indices.indexed) {
                const indexing::trial_fit raw = fit;
                fit = indexing::testref_fit(tol, inv, gi, nipoint, n1, n2, x1.h, x2.h, &confirmed);
                fit.raw_matches = raw.raw_matches;
                fit.raw_rms = raw.raw_rms;
            }
            fit.confirmed = true;
        }
    }
    return nmatch;
}

// The best trial of the search, found by making and scoring every trial
// from scratch, in the search's order (pairs_in_turn, h1_in_turn): the one
// the reflections confirm (all, or all but stray spots), or else that indexes
// the most reflections and fits them the most closely (fits_better), with
// its rival, the search ending once the reflections confirm its indices,
// or after a pair where they cannot decide between it and its rival.
// With EVERY_PAIR each H1 is tried with every H2 of the second list, as the
// search did before it shared anything between trials; otherwise with the
// H2 that the direction tree finds near the cone of the observed angle
// around it (every H2 whose angle can pass is among them).  Reads the list
// and its pointers as INDC leaves them; sets B from the trial cell.
struct scratch_best {
    int best = 0;
    indexing::kept_fit kept;
    float h1[3] = {}, h2[3] = {};
    int n1 = 0, n2 = 0;
    int best_before = 0;  // the best when the pair of the best trial came
};

inline scratch_best search_from_scratch(Mat3Cref gi, int nipoint, const float tol[2], bool every_pair = false) {
    MAKEB(UBCOM.CELL, gi, UBCOM.B);
    int32_t first = 0, second = 0;
    float a = 0.0f;
    REFPICK(nipoint, first, second, a);
    scratch_best found;
    std::vector<indexing::observed_reflection> observed;
    for (int n = 1; n <= nipoint; ++n) observed.push_back(indexing::observe(n));
    const auto ops = indexing::lattice_operations(gi, observed);
    const auto settled = [&] { return found.kept.confirmed; };
    // Between pairs the search also ends where enough reflections cannot
    // decide between the best and its rival, once a pair of two of the
    // crystal's reflections came whatever stray spots there are.
    indexing::disjoint_pairs disjoint(nipoint, indexing::outliers_allowed(nipoint));
    const auto done_after_pair = [&] {
        return settled() || (nipoint >= indexing::UNDECIDED_LEAST && found.kept.ambiguous() && disjoint.enough());
    };
    for (const indexing::reflection_pair& pair : indexing::pairs_in_turn(nipoint, first)) {
        if (done_after_pair()) break;
        const int n1 = pair.n1, n2 = pair.n2;
        const float aobs = pair.aobs, t1 = pair.t1, t2 = pair.t2;
        int lim[3];
        scratch_box(gi, t1, t2, lim);
        const auto list1 = matching_triples(gi, lim, t1, tol[0]);
        if (list1.empty()) continue;
        disjoint.add(n1, n2);
        const auto list2 = matching_triples(gi, lim, t2, tol[0]);
        const double a_lo = std::clamp(static_cast<double>(aobs) - std::fabs(tol[1]), 0.0, 180.0);
        const double a_hi = std::clamp(static_cast<double>(aobs) + std::fabs(tol[1]), 0.0, 180.0);
        const double cos_hi = std::cos(a_lo / SCRATCH_K) + 1.0e-4, cos_lo = std::cos(a_hi / SCRATCH_K) - 1.0e-4;
        const auto tree = every_pair ? std::nullopt : triple_directions(gi, list2);
        const double band_lo = std::acos(std::min(1.0, cos_hi + 1.0e-4));
        const double band_hi = std::acos(std::max(-1.0, cos_lo - 1.0e-4));
        std::vector<uint32_t> candidates;
        const int before = found.best;
        const bool mirrored = reciprocal_frame(gi).usable() && indexing::mirror_ordered(list1) &&
                              indexing::mirror_ordered(list2);
        for (size_t k = 0; k < list1.size(); ++k) {
            const triple& x1 = list1[indexing::h1_in_turn(k, list1.size(), mirrored)];
            if (every_pair) {
                candidates.resize(list2.size());
                for (uint32_t j = 0; j < list2.size(); ++j) candidates[j] = j;
            } else {
                std::array<double, 3> dir1{};
                if (!cartesian_direction(gi, x1.h, dir1)) continue;
                tree->near_band(dir1.data(), band_lo, band_hi, candidates);
            }
            std::sort(candidates.begin(), candidates.end());
            for (const uint32_t j : candidates) {
                const triple& x2 = list2[j];
                indexing::trial_fit fit;
                // A trial that indexes all but the stray spots there may be
                // is measured too: the reflections may confirm it.
                const int32_t least =
                    std::max(std::min(found.best, nipoint - indexing::strays_allowed(nipoint)), 1);
                const int32_t nmatch = scratch_trial(x1, x2, aobs, n1, n2, tol, gi, nipoint, least, observed, found.kept.fit, fit);
                if (nmatch < least || (nmatch < std::max(found.best, 1) && !fit.confirmed)) continue;
                const bool better = indexing::fits_better(fit, found.kept.fit);
                if (!better && !found.kept.may_rival(fit)) continue;
                float inv[9];
                float det = 0.0f;
                int32_t ierr = 0;
                MINV(UBCOM.UB.data(), inv, 3, 3, det, ierr);
                indexing::trial_indexing indices;
                indexing::testref_indexing(tol, inv, gi, nipoint, indices);
                std::vector<uint8_t> confirmed;
                if (fit.confirmed && indexing::indexing_confirmed(observed, indices, gi, confirmed))
                    indices.indexed = confirmed;
                if (!better) {
                    found.kept.weigh_rival(fit, std::move(indices), ops);
                    continue;
                }
                found.kept.take_best(fit, std::move(indices), fit.confirmed, ops);
                found.best = fit.matches;
                std::copy(x1.h, x1.h + 3, found.h1);
                std::copy(x2.h, x2.h + 3, found.h2);
                found.n1 = n1;
                found.n2 = n2;
                found.best_before = before;
                if (settled()) break;
            }
            if (settled()) break;
        }
    }
    return found;
}

}  // namespace kelvor::test
