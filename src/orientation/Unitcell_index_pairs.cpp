#include "orientation/Unitcell_index_pairs.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "orientation/UBCALCS.h"
#include "orientation/Unitcell.h"
#include "orientation/Unitcell_index.h"
#include "state/kelvor.h"

namespace kelvor::indexing {

namespace {

// The H1 are taken RUN at a time by a thread, at most AHEAD ahead of the
// one whose trials are being tried.
constexpr size_t RUN = 16;
constexpr size_t AHEAD = 1024;
// What a pair needs of each triple of its lists is worked out SHARE
// triples at a time by a thread.
constexpr size_t SHARE = 2048;
// A pair whose box holds fewer triples takes about a millisecond or less
// on one thread, of which helpers, woken for each of the pair's few steps,
// save little or nothing.
constexpr size_t SHARED_BOX = 50000;

// Degrees taken off each least misfit of a trial's own reflections, and
// added to the windows that follow from them, for the rounding of the
// trial's matrix and the exact count's own arithmetic.
constexpr float OWN_ROUNDING = 2.0e-3f;

// The least the misfit of the 2theta of the triple X from the observed T
// can be, squared.
float own_tth_square(const triple& x, float t) {
    const float sine = std::min(1.0f, WAVECOM.WAVEL1 * std::sqrt(std::max(x.q, 0.0f)) / 2.0f);
    const float off = std::fabs(2.0f * K * std::asin(sine) - t) - OWN_ROUNDING;
    return off > 0.0f ? off * off : 0.0f;
}

// B times a triple, as a vector of a trial's basis.
basis_vector b_times(const float h[3]) {
    float v[3];
    MULTMV(UBCOM.B, h, v);
    return basis_vector_of(v);
}

}  // namespace

bool mirror_ordered(const std::vector<triple>& list) {
    const size_t n = list.size();
    for (size_t i = 0; i < n; ++i) {
        const triple& a = list[i];
        const triple& b = list[n - 1 - i];
        if (a.h[0] != -b.h[0] || a.h[1] != -b.h[1] || a.h[2] != -b.h[2]) return false;
    }
    return true;
}

angle_window::angle_window(float aobs, float tol2) {
    constexpr double MARGIN = 1.0e-5;
    const double a = aobs, t = tol2;
    if (!(t > 0.0) || !std::isfinite(a) || !std::isfinite(t)) return;  // all worked out
    const double lo = a - t, hi = a + t;  // the angles that pass, open interval
    const double k = K;
    // Cosines of the angles, clamped where the interval leaves 0 to 180.
    const double c_at_lo = lo <= 0.0 ? 1.0 : std::cos(lo / k);
    const double c_at_hi = hi >= 180.0 ? -1.0 : std::cos(hi / k);
    pass_lo_ = c_at_hi + MARGIN;
    pass_hi_ = c_at_lo - MARGIN;
    fail_below_ = hi >= 180.0 ? -2.0 : c_at_hi - MARGIN;
    fail_above_ = lo <= 0.0 ? 2.0 : c_at_lo + MARGIN;
    if (lo <= 0.0) pass_hi_ = std::min(pass_hi_, 1.0 - MARGIN);
    if (hi >= 180.0) pass_lo_ = std::max(pass_lo_, -1.0 + MARGIN);
}

void pair_search::left_to_try::clear() {
    // What an H1 leaves is mostly a few trials: room that a rare one took
    // for many is given back.
    constexpr size_t MOST_KEPT = 1024;
    for (std::vector<weighed_trial>* v : {&own, &mirror}) {
        if (v->capacity() > MOST_KEPT) std::vector<weighed_trial>().swap(*v);
        v->clear();
    }
}

pair_search::pair_search(Mat3Cref GI, RealsCref<2> TOL, int32_t nipoint,
                         const std::vector<observed_reflection>& observed, const trial_scorer& scorer,
                         trial_rejector& rejector)
    : gi_(GI),
      tol1_(TOL(1)),
      tol2_(TOL(2)),
      nipoint_(nipoint),
      observed_(observed),
      scorer_(scorer),
      rejector_(rejector),
      frame_(GI),
      ops_(lattice_operations(GI, observed)),
      disjoint_(nipoint, outliers_allowed(nipoint)),
      bands2_(dirs2_),
      rooms_(1),
      left_over_(AHEAD) {
    // A trial that misses stray spots matters where the reflections it
    // indexes fit within the bound (confirming_pays): the spots' misfits
    // are not held against it.
    rejector_.set_sum_excludes(strays_allowed(nipoint));
}

work_ahead& pair_search::workers_for(const int lim[3]) {
    size_t box = 1;
    for (int i = 0; i < 3; ++i) box *= 2 * static_cast<size_t>(lim[i]) + 1;
    const unsigned threads = calculation_threads(box, SHARED_BOX);
    if (threads <= 1) return alone_;
    if (!shared_) {
        shared_.emplace(threads);
        rooms_.resize(shared_->threads());
    }
    return *shared_;
}

void pair_search::search(const reflection_pair& pair) {
    // Once the best indexes every reflection, a trial that matters (one
    // that replaces it or is its rival) fits within FIT_RESOLUTION and
    // CENTRING_NOISE of it at the most (fit_bound), and so misses no
    // reflection's direction by more than the root of the sum of squares of
    // such a fit: a reflection beyond is a miss.
    // Its own two reflections, which it must index as it put them, miss
    // their 2theta by the misfits of its triples and their directions by
    // half the misfit of its angle each: it is not tried where a triple's
    // misfit is beyond that root, nor the angle's by more than root 2
    // times it (and a few thousandths of a degree for the rounding).
    pair_tol1_ = tol1_;
    pair_tol2_ = tol2_;
    const float most = fit_bound();
    if (most < std::numeric_limits<float>::infinity()) {
        const double root = std::sqrt(static_cast<double>(most));
        rejector_.set_miss_tolerance(std::min(tol2_, static_cast<float>(root)));
        pair_tol1_ = std::min(tol1_, static_cast<float>(root + OWN_ROUNDING));
        pair_tol2_ = std::min(tol2_, static_cast<float>(root * std::sqrt(2.0) + OWN_ROUNDING));
    }
    workers_ = &workers_for(pair.lim);
    if (halted() || !make_lists(pair) || halted()) return;
    disjoint_.add(pair.n1, pair.n2);
    n1_ = pair.n1;
    n2_ = pair.n2;
    aobs_ = pair.aobs;
    cos_obs_ = static_cast<float>(std::cos(static_cast<double>(aobs_) / K));
    t2_ = pair.t2;
    MAKEBASIS(observed_[static_cast<size_t>(n1_ - 1)].u, observed_[static_cast<size_t>(n2_ - 1)].u, tphi_);
    rejector_.set_pair(tphi_, n1_, n2_);
    set_angle_windows(aobs_);
    place_second_list();
    if (halted()) return;
    search_trials();
}

bool pair_search::make_lists(const reflection_pair& pair) {
    // Once the best indexes all reflections but one at the least, a triple
    // with which no trial indexes the reflection it stands for makes no
    // trial worth trying (such a trial can neither index more nor replace
    // the best with as many, see fits_better): it is left out of its list
    // (and its negative with it, so that the lists keep their mirrored
    // order).
    // Before that, once there is a best, such triples are only marked: a
    // trial of one must index more reflections than the best.
    const bool own_tests = rejector_.one_miss_enough(best_.fit.matches);
    marked_ = !own_tests && best_.fit.matches > 0;
    const int own_use = own_tests ? 2 : marked_ ? 1 : 0;
    // The first list stays as it is while its reflection and box do.
    const int* lim = pair.lim;
    if (list1_of_ != pair.n1 || !std::equal(lim, lim + 3, list1_lim_) || list1_own_ != own_use ||
        list1_tol1_ != pair_tol1_) {
        list_triples(lim, pair.t1, list1_);
        if (own_tests) drop_missing_own(list1_, pair.n1);
        if (marked_) mark_missing_own(list1_, pair.n1, missing1_);
        list1_of_ = pair.n1;
        std::copy(lim, lim + 3, list1_lim_);
        list1_own_ = own_use;
        list1_tol1_ = pair_tol1_;
        own_tth_squares1_.resize(list1_.size());
        workers_->for_each(list1_.size(), SHARE, [&](unsigned, size_t first_k, size_t last_k) {
            for (size_t k = first_k; k < last_k; ++k) own_tth_squares1_[k] = own_tth_square(list1_[k], pair.t1);
        });
    }
    if (list1_.empty()) return false;
    list_triples(lim, pair.t2, list2_);
    if (own_tests) drop_missing_own(list2_, pair.n2);
    if (marked_) mark_missing_own(list2_, pair.n2, missing2_);
    return true;
}

void pair_search::list_triples(const int lim[3], float tth, std::vector<triple>& out) {
    // The rows of h shared among the threads.
    const size_t rows = 2 * static_cast<size_t>(lim[0]) + 1;
    const size_t parts = std::min(rows, size_t{4} * workers_->threads());
    row_parts_.resize(parts);
    workers_->for_each(parts, 1, [&](unsigned, size_t first_k, size_t last_k) {
        for (size_t k = first_k; k < last_k; ++k) {
            const int from = lim[0] - static_cast<int>(rows * k / parts);
            const int to = lim[0] - static_cast<int>(rows * (k + 1) / parts) + 1;
            matching_triples(gi_, lim, tth, pair_tol1_, from, to, row_parts_[k]);
        }
    });
    size_t total = 0;
    for (size_t k = 0; k < parts; ++k) total += row_parts_[k].size();
    out.clear();
    out.reserve(total);
    // The parts given back: what the search holds goes with the pair's
    // lists, not with the largest ever made.
    for (size_t k = 0; k < parts; ++k) {
        out.insert(out.end(), row_parts_[k].begin(), row_parts_[k].end());
        std::vector<triple>().swap(row_parts_[k]);
    }
}

void pair_search::mark_missing_own(const std::vector<triple>& list, int n, std::vector<uint8_t>& missing) {
    const observed_reflection& r = observed_[static_cast<size_t>(n - 1)];
    missing.resize(list.size());
    workers_->for_each(list.size(), SHARE, [&](unsigned, size_t first_k, size_t last_k) {
        for (size_t k = first_k; k < last_k; ++k) missing[k] = rejector_.misses_own(r, list[k].h);
    });
}

void pair_search::drop_missing_own(std::vector<triple>& list, int n) {
    mark_missing_own(list, n, missing_);
    size_t kept_count = 0;
    for (size_t k = 0; k < list.size(); ++k)
        if (!missing_[k]) list[kept_count++] = list[k];
    list.resize(kept_count);
}

void pair_search::set_angle_windows(float aobs) {
    // Cosine window of the angle test, widened: only a cheap
    // pre-selection, the exact test follows.
    const double a_lo = std::clamp(static_cast<double>(aobs) - std::fabs(pair_tol2_), 0.0, 180.0);
    const double a_hi = std::clamp(static_cast<double>(aobs) + std::fabs(pair_tol2_), 0.0, 180.0);
    const double cos_hi = std::cos(a_lo / K) + 1.0e-4, cos_lo = std::cos(a_hi / K) - 1.0e-4;
    // Within this narrower window the exact test certainly passes,
    // and it certainly fails outside the wider one: the arc cosine
    // is taken only near the window's edges.  The margins are many
    // times the rounding of the test's single-precision cosine.
    sure_ = angle_window(aobs, pair_tol2_);
    // Where most candidates fail the angle test (a narrow window
    // beside the widening of the bands'), it goes first; where
    // most pass, the certain misses do.
    const double window = std::cos(a_lo / K) - std::cos(a_hi / K);
    angles_first_ = !(window > 0.8 * (cos_hi - cos_lo));
    band_clo_ = std::max(-1.0, cos_lo);
    band_chi_ = std::min(1.0, cos_hi);
}

void pair_search::place_second_list() {
    // The H2 near the cone of the observed angle around each H1 come
    // from bands of their directions, whose cosines with H1 lie in
    // the widened window.  They come in no order, as places in the
    // bands; what their tests need is held by place, so that the
    // candidates of a band are found together in memory.
    const size_t n2count = list2_.size();
    const bool banded = frame_.usable();
    if (banded) {
        dirs2_.resize(n2count);
        workers_->for_each(n2count, SHARE, [&](unsigned, size_t first_j, size_t last_j) {
            const double nan = std::nan("");
            for (size_t j = first_j; j < last_j; ++j)
                if (!frame_.direction(list2_[j].h, dirs2_[j])) dirs2_[j] = {nan, nan, nan};  // never found
        });
        bands2_.assign(dirs2_);
        std::vector<std::array<double, 3>>().swap(dirs2_);
    }
    bands_ = banded ? &bands2_ : nullptr;
    if (bands_) {
        at_place_ = bands_->indices();
    } else {
        at_place_.resize(n2count);
        for (size_t j = 0; j < n2count; ++j) at_place_[j] = static_cast<uint32_t>(j);
    }
    place_of_.assign(n2count, 0);
    seconds_.resize(at_place_.size());
    own_tth_squares2_.resize(at_place_.size());
    // B times each triple of the second list, by place: made once
    // for the pair, not once for each trial that takes the triple.
    second_vectors_.resize(at_place_.size());
    workers_->for_each(at_place_.size(), SHARE, [&](unsigned, size_t first_p, size_t last_p) {
        for (size_t p = first_p; p < last_p; ++p) {
            const uint32_t j = at_place_[p];
            const triple& x2 = list2_[j];
            place_of_[j] = static_cast<uint32_t>(p);
            seconds_[p] = {{x2.gh[0], x2.gh[1], x2.gh[2]}, x2.q, {x2.h[0], x2.h[1], x2.h[2]}, j};
            second_vectors_[p].b = b_times(x2.h);
            own_tth_squares2_[p] = own_tth_square(x2, t2_);
        }
    });
}

void pair_search::search_trials() {
    // Both lists hold -h with h, in reverse order, and the angle
    // test of -H1 with -H2 is that of H1 with H2 to the last bit
    // (negation is exact): the H2 that pass it with -H1 are those
    // that pass with H1, negated, found once for both, and the trials
    // of -H1 are tried right after those of H1.
    count1_ = list1_.size();
    mirrored_ = bands_ && mirror_ordered(list1_) && mirror_ordered(list2_);
    // The H1 that look for their H2 themselves: all, or the first half
    // and the middle of a mirrored list.
    looking_ = mirrored_ ? (count1_ + 1) / 2 : count1_;
    show_best();
    workers_->run(
        looking_, RUN, AHEAD,
        [this](unsigned thread, size_t first_h1, size_t last_h1) { look_through(thread, first_h1, last_h1); },
        [this](size_t i1) { return take(i1); });
}

void pair_search::look(size_t i1, size_t nfound, looking_room& room, left_to_try& left) {
    left.clear();
    const triple& x1 = list1_[i1];
    const int32_t to_beat = to_exceed_so_far_.load(std::memory_order_relaxed);
    const bool first_of_mirrored = mirrored_ && i1 < count1_ - 1 - i1;
    // Once the best indexes every reflection, a trial matters only with
    // misfits that add up to MOST at the most (fit_bound); its own two
    // reflections, which it must index as it put them, add the misfits of
    // their triples' 2theta and half the misfit of its angle each.  The
    // mirror's are the same (negation is exact).
    const float most = most_so_far_.load(std::memory_order_relaxed);
    const bool bounded = most < std::numeric_limits<float>::infinity();
    if (bounded && !(own_tth_squares1_[i1] < most)) return;
    float v1[3];
    MULTMV(UBCOM.B, x1.h, v1);
    const basis_vector bh1 = basis_vector_of(v1);
    // The candidates found, or every one, by place, when there
    // are no bands.
    const uint32_t* found = room.candidates.data();
    if (!bands_) {
        found = at_place_.data();
        nfound = at_place_.size();
    }
    // The certain misses of the trials and of their mirrors
    // (-H1, -H2), and the angle test: the cheaper first on all,
    // the other on what it leaves.  A trial given up by either
    // is given up by both together.
    const uint32_t* places = found;
    size_t nplaces = nfound;
    if (angles_first_) {
        room.angled.clear();
        for (size_t c = 0; c < nfound; ++c)
            if (angle_passes(x1, found[c])) room.angled.push_back(found[c]);
        places = room.angled.data();
        nplaces = room.angled.size();
    }
    const float* own_squares = nullptr;
    if (bounded) {
        // The misfit of the angle in degrees is at least K times that of
        // its cosine, less the rounding.
        room.own_squares.resize(nplaces);
        for (size_t c = 0; c < nplaces; ++c) {
            const second_triple& x2 = seconds_[places[c]];
            const float cosine = dot3(x1.h, x2.gh) / std::sqrt(x1.q * x2.q);
            const float angle_off = K * std::fabs(cosine - cos_obs_) - OWN_ROUNDING;
            const float halves = angle_off > 0.0f ? angle_off * angle_off / 2.0f : 0.0f;
            room.own_squares[c] = own_tth_squares1_[i1] + own_tth_squares2_[places[c]] + halves;
        }
        own_squares = room.own_squares.data();
    }
    room.lanes.assign(second_vectors_, places, nplaces, own_squares);
    room.own_misses.resize(nplaces);
    room.mirror_misses.resize(nplaces);
    rejector_.count_misses(bh1, room.lanes, nplaces, room.own_misses.data(),
                           first_of_mirrored ? room.mirror_misses.data() : nullptr, to_beat, most, room.rest);
    // The trials left are scored here, each against the best as it was
    // seen: what is left to the caller is few.
    const uint64_t packed = best_seen_.load(std::memory_order_relaxed);
    best_seen seen;
    std::memcpy(&seen, &packed, sizeof seen);
    if (marked_) {
        // A trial of a marked triple misses its own reflection, and so
        // can neither be confirmed without stray spots nor replace the best
        // with as many: it must index more, which its misses, one more than
        // they are with the own ones (and as many more as the count to
        // exceed is below one fewer than the best's), measure against the
        // count a trial must exceed.  Its mirror's triples are marked alike
        // (negation is exact).
        const int below = std::max(0, static_cast<int>(seen.matches) - 1 - static_cast<int>(to_beat));
        for (size_t c = 0; c < nplaces; ++c) {
            const int own = missing1_[i1] + missing2_[seconds_[places[c]].j];
            if (own == 0) continue;
            room.own_misses[c] += own + 1 + below;
            room.mirror_misses[c] += own + 1 + below;
        }
    }
    const size_t m = count1_ - 1 - i1;
    const uint32_t last2 = static_cast<uint32_t>(list2_.size() - 1);
    for (size_t c = 0; c < nplaces; ++c) {
        const bool own_open = !rejector_.no_better(room.own_misses[c], to_beat);
        const bool mirror_open = first_of_mirrored && !rejector_.no_better(room.mirror_misses[c], to_beat);
        if (!own_open && !mirror_open) continue;
        const uint32_t p = places[c];
        if (!angles_first_ && !angle_passes(x1, p)) continue;
        const uint32_t j = seconds_[p].j;
        if (own_open) weigh(i1, j, seen, room.own_weighed);
        if (mirror_open) weigh(m, last2 - j, seen, room.mirror_weighed);
    }
    // In the order the caller takes them: by the turn of a trial, the best
    // indexes as many as any earlier one at the least; and where an earlier
    // one indexes as many as the best, as it put them on its own
    // reflections, so does the best, and it fits within FIT_RESOLUTION of
    // it at the most.  A trial that indexes fewer than an earlier one, or
    // as many and not its own as it put them, or fits worse than such an
    // earlier one by more than FIT_RESOLUTION (and CENTRING_NOISE, where
    // both index every reflection and it may be a rival), cannot matter,
    // unless the reflections confirm it.
    const auto by_position = [](const weighed_trial& a, const weighed_trial& b) { return a.j < b.j; };
    std::pair<std::vector<weighed_trial>*, std::vector<weighed_trial>*> lists[2] = {
        {&room.own_weighed, &left.own}, {&room.mirror_weighed, &left.mirror}};
    for (auto [from, to] : lists) {
        std::sort(from->begin(), from->end(), by_position);
        for (const weighed_trial& t : *from) {
            const int32_t matches = t.fit.matches;
            const double rms = rms_of(t.fit);
            if (!t.fit.confirmed &&
                (matches < seen.matches || (matches == seen.matches && !(t.fit.own_indexed && rms <= seen.within))))
                continue;
            to->push_back(t);
            const float within = std::nextafter(
                static_cast<float>(rms + FIT_RESOLUTION + (matches == nipoint_ ? CENTRING_NOISE : 0.0)),
                std::numeric_limits<float>::infinity());
            if (matches > seen.matches) {
                seen.matches = matches;
                seen.within = t.fit.own_indexed ? within : std::numeric_limits<float>::infinity();
            } else if (matches == seen.matches && within < seen.within) {
                seen.within = within;
            }
        }
        from->clear();
    }
}

bool pair_search::trial_matrices(size_t i1, uint32_t j, float ub[9], float inv[9]) const {
    float v1[3];
    MULTMV(UBCOM.B, list1_[i1].h, v1);
    float tc[9];
    trial_basis(basis_vector_of(v1), second_vectors_[place_of_[j]].b, tc);
    int32_t ierr = 0;
    trial_matrix(tphi_, tc, ub, ierr);
    if (ierr != 0) return false;
    float det = 0.0f;
    MINV(ub, inv, 3, 3, det, ierr);
    return true;
}

void pair_search::weigh(size_t i1, uint32_t j, const best_seen& seen, std::vector<weighed_trial>& to) const {
    float ub[9], inv[9];
    if (!trial_matrices(i1, j, ub, inv)) return;
    // Only a trial that indexes as many reflections as the best at the
    // least, or all but the stray spots the list may hold, is measured by
    // its misfits.
    const int32_t least = std::max(std::min(seen.matches, nipoint_ - strays_allowed(nipoint_)), 1);
    if (scorer_.count(inv, ub, n1_, n2_, least - 1) < least) return;
    // Once the best indexes every reflection, later bests fit within
    // FIT_RESOLUTION of it at the most: a trial of fewer that fits worse
    // than that is not worth confirming when its turn comes either
    // (confirming_pays, consider).
    const double rms_within = seen.matches == nipoint_ ? static_cast<double>(seen.within) + FIT_RESOLUTION
                                                       : std::numeric_limits<double>::infinity();
    const trial_fit fit = scorer_.fit(inv, ub, n1_, n2_, list1_[i1].h, list2_[j].h, rms_within);
    if (!fit.confirmed && (fit.matches < seen.matches ||
                           (fit.matches == seen.matches && !(fit.own_indexed && rms_of(fit) <= seen.within))))
        return;
    to.push_back({j, fit});
}

bool pair_search::angle_passes(const triple& x1, uint32_t p) const {
    const second_triple& x2 = seconds_[p];
    const float cosine = dot3(x1.h, x2.gh) / std::sqrt(x1.q * x2.q);
    if (!sure_.passes(cosine)) {
        if (sure_.fails(cosine)) return false;
        const float acalc = K * std::acos(cosine);
        if (!(std::fabs(acalc - aobs_) < pair_tol2_)) return false;
    }
    return !(x1.h[1] * x2.h[2] - x1.h[2] * x2.h[1] == 0.0f && x1.h[2] * x2.h[0] - x1.h[0] * x2.h[2] == 0.0f &&
             x1.h[0] * x2.h[1] - x1.h[1] * x2.h[0] == 0.0f);
}

void pair_search::look_through(unsigned thread, size_t first_h1, size_t last_h1) {
    // The candidates of each H1 are found one H1 ahead, and their loads
    // asked for, so that the loads arrive while the H1 before is tried.
    looking_room& room = rooms_[thread];
    size_t next = bands_ ? find_candidates(first_h1, room.next_candidates) : 0;
    for (size_t i1 = first_h1; i1 < last_h1; ++i1) {
        // The caller's thread looks at the window's events here too.
        if (thread == 0 && watch_) watch_->look();
        if (halted()) {
            // The caller stops at its next take; what is left is never taken.
            left_over_[i1 % AHEAD].clear();
            continue;
        }
        size_t now = 0;
        if (bands_) {
            std::swap(room.candidates, room.next_candidates);
            now = next;
            if (i1 + 1 < last_h1) next = find_candidates(i1 + 1, room.next_candidates);
        }
        look(i1, now, room, left_over_[i1 % AHEAD]);
    }
}

size_t pair_search::find_candidates(size_t i, std::vector<uint32_t>& out) const {
    std::array<double, 3> dir1{};
    if (!frame_.direction(list1_[i].h, dir1)) return 0;  // the zero triple: no angle
    // Once the best indexes every reflection, a trial of this H1 matters
    // only where half its angle's misfit squared, twice over, and its
    // triples' 2theta misfits squared add up to no more than the bound
    // (fit_bound): the H2 are looked for in that narrower cone.
    double clo = band_clo_, chi = band_chi_;
    const float most = most_so_far_.load(std::memory_order_relaxed);
    if (most < std::numeric_limits<float>::infinity()) {
        const double left = std::max(0.0, static_cast<double>(most) - own_tth_squares1_[i]);
        const double t = std::min(static_cast<double>(std::fabs(pair_tol2_)), std::sqrt(2.0 * left) + OWN_ROUNDING);
        const double a_lo = std::clamp(static_cast<double>(aobs_) - t, 0.0, 180.0);
        const double a_hi = std::clamp(static_cast<double>(aobs_) + t, 0.0, 180.0);
        clo = std::max(clo, std::cos(a_hi / K) - 1.0e-4);
        chi = std::min(chi, std::cos(a_lo / K) + 1.0e-4);
    }
    const size_t count = bands_->places_within_cosines(dir1.data(), clo, chi, out);
    for (size_t c = 0; c < count; ++c) __builtin_prefetch(&second_vectors_[out[c]]);
    return count;
}

bool pair_search::consider(size_t i1, const weighed_trial& t) {
    // A trial weighed against an older best: the best only gets better.
    // One of fewer reflections confirmed then is not worth confirming
    // against the best as it stands, and indexes fewer.
    if (t.fit.confirmed && !confirming_pays(t.fit.raw_matches, t.fit.raw_rms, best_.fit, nipoint_)) return true;
    // The count of a confirmed trial leaves out a badly centred reflection
    // it indexes: the count it is weighed by is that of all it indexes.
    if ((t.fit.confirmed ? t.fit.raw_matches : t.fit.matches) <= to_exceed()) return true;
    const bool better = fits_better(t.fit, best_.fit);
    if (!better && !best_.may_rival(t.fit)) return true;
    float ub[9], inv[9];
    if (!trial_matrices(i1, t.j, ub, inv)) return true;
    if (!better) {
        trial_indexing indices;
        scorer_.indexing(inv, ub, indices);
        best_.weigh_rival(t.fit, std::move(indices), ops_);
        return true;
    }
    keep(t.fit, inv, ub, list1_[i1].h, list2_[t.j].h);
    return !settled();
}

float pair_search::fit_bound() const {
    if (best_.fit.matches != nipoint_ || !best_.fit.own_indexed) return std::numeric_limits<float>::infinity();
    const double rms = rms_of(best_.fit) + FIT_RESOLUTION + CENTRING_NOISE;
    return std::nextafter(static_cast<float>(nipoint_ * rms * rms), std::numeric_limits<float>::infinity());
}

void pair_search::keep(const trial_fit& fit, const float* inv, const float* ub, const float h1[3],
                       const float h2[3]) {
    trial_indexing indices;
    if (fit.confirmed)
        scorer_.confirmed_indexing(inv, ub, indices);
    else
        scorer_.indexing(inv, ub, indices);
    best_.take_best(fit, std::move(indices), fit.confirmed, ops_);
    std::copy(h1, h1 + 3, best_.h1);
    std::copy(h2, h2 + 3, best_.h2);
    best_.n1 = n1_;
    best_.n2 = n2_;
    show_best();
}

void pair_search::show_best() {
    to_exceed_so_far_.store(to_exceed(), std::memory_order_relaxed);
    most_so_far_.store(fit_bound(), std::memory_order_relaxed);
    // A trial that indexes as many as the best replaces it only as it put
    // them on its own reflections, and then, where the best did too, with
    // a misfit within FIT_RESOLUTION of the best's at the most; it is its
    // rival within CENTRING_NOISE where both index every reflection.
    const double within =
        rms_of(best_.fit) + FIT_RESOLUTION + (best_.fit.matches == nipoint_ ? CENTRING_NOISE : 0.0);
    const best_seen seen{best_.fit.matches,
                         best_.fit.matches > 0 && best_.fit.own_indexed
                             ? std::nextafter(static_cast<float>(within), std::numeric_limits<float>::infinity())
                             : std::numeric_limits<float>::infinity()};
    uint64_t packed = 0;
    std::memcpy(&packed, &seen, sizeof seen);
    best_seen_.store(packed, std::memory_order_relaxed);
}

bool pair_search::take(size_t i1) {
    if (watch_ && watch_->look()) return false;
    const left_to_try& left = left_over_[i1 % AHEAD];
    for (const weighed_trial& t : left.own)
        if (!consider(i1, t)) return false;
    // The trials of -H1: the negatives of the H2 of H1's.
    const size_t m = count1_ - 1 - i1;
    for (const weighed_trial& t : left.mirror)
        if (!consider(m, t)) return false;
    return true;
}

}  // namespace kelvor::indexing
