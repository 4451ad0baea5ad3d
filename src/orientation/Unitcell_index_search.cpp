// The search of INDC over the pairs of used reflections, and the routines
// it is made of: the observed directions, the basis of a pair, the matrix
// that puts two index triples on two reflections, the count of the
// reflections a matrix indexes and the report of the best trial.  The
// search of one pair is pair_search's; these plain routines stay the
// measure the tests hold its shortcuts to.

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "orientation/UBCALCS.h"
#include "orientation/Unitcell.h"
#include "orientation/Unitcell_index.h"
#include "orientation/Unitcell_index_pairs.h"
#include "orientation/Unitcell_index_rejector.h"
#include "orientation/Unitcell_index_scoring.h"
#include "orientation/Unitcell_index_triples.h"
#include "orientation/Unitcell_lsq.h"
#include "orientation/halt_watch.h"
#include "kit/FILES.h"
#include "kit/fortran_format.h"
#include "state/IPOINTCOM.h"
#include "state/kelvor.h"

namespace kelvor {

using indexing::K;
using indexing::SCORE_TTH_WINDOW;
using indexing::dot3;
using indexing::setting_of;
using indexing::trial_matrix;

namespace {

constexpr float PAIR_MIN_ANGLE = 20.0f;  // degrees between the directions of a usable pair
constexpr int PAIRS_FREE = 4;            // of a reflection, searched by size alone (pairs_in_turn)

std::vector<int32_t> strays;         // of the last search
std::vector<int32_t> badly_centred;  // of the last search
std::vector<int32_t> unindexed;      // of the last search, its best not confirmed

// Angle between the observed directions of reflections n1 and n2 (NaN when
// rounding carries the cosine past 1).
float observed_angle(int n1, int n2) {
    float u1[3], u2[3];
    ICALCH(setting_of(n1), u1);
    UNITL(u1);
    ICALCH(setting_of(n2), u2);
    UNITL(u2);
    return K * std::acos(dot3(u1, u2));
}

// The indices of the observed vector of reflection n under the inverse
// matrix, unrounded; also its direction and 2theta.
void observed_vector_indices(int n, Mat3Cref UBINV, float u[3], float x[3], float& s) {
    ICALCH(setting_of(n), u);
    s = setting_of(n)(1);
    const float d = WAVECOM.WAVEL1 / (2.0f * std::sin(s / 2.0f / K));
    MULTMV(UBINV, u, x);
    for (int i = 0; i < 3; ++i) x[i] = x[i] / d;
}

// Indices nearest to the observed vector of reflection n under the inverse
// matrix; also its direction and 2theta.
void observed_indices(int n, Mat3Cref UBINV, float u[3], float hh[3], float& s) {
    float x[3];
    observed_vector_indices(n, UBINV, u, x, s);
    for (int i = 0; i < 3; ++i) hh[i] = nearest_index(x[i]);
}

std::string real_field(float v, int w, int d) {
    return std::isfinite(v) ? fmt_f(v, w, d) : std::string(static_cast<size_t>(w), '*');
}

std::string index_field(float v, int w) {
    if (!std::isfinite(v) || std::fabs(v) > 1.0e9f) return std::string(static_cast<size_t>(w), '*');
    return fmt_i(static_cast<long long>(v), w);
}

// The line LEAD followed by the list entries of the search's reflections
// NUMBERS.
void entries_line(const char* lead, const std::vector<int32_t>& numbers) {
    if (numbers.empty()) return;
    Line line(lead);
    line.a(numbers.size() == 1 ? "y" : "ies");
    for (const int32_t n : numbers) line.i(IPOINTCOM.IPOINT(n), 4);
    WRITE_OUT(line.str());
}

// What the report says under its table: whether the reflections cannot
// decide between the best trial and one with other indices, or refute it
// (refined to them, its indices leave them REFUTED_RMS degrees root mean
// square off; NaN where they do not), and the search's numbers of the
// stray spots and badly centred reflections left out.
struct report_notes {
    bool ambiguous = false;
    double refuted_rms = std::numeric_limits<double>::quiet_NaN();
    std::vector<int32_t> strays, badly_centred;
};

// The report of the best trial; false when its matrix cannot be rebuilt.
bool report(Mat3Cref GI, int32_t NIPOINT, int best, const float h1[3], const float h2[3], int n1, int n2,
            const report_notes& notes) {
    WRITE_OUT_CR(1);
    WRITE_OUT(Line(" The best solution matches").i(best, 3).a(" of").i(NIPOINT, 3).a(" reflections, as follows:").str());
    WRITE_OUT_CR(1);
    WRITE_OUT(Line().x(59).a("angular").x(6).a("calc").str());
    WRITE_OUT(std::string("    h    k    l    2theta") + "     omega      chi      phi     deviation" + "    2theta");
    WRITE_OUT_CR(1);

    int32_t ierr = 0;
    MAKEUB(h1, h2, n1, n2, ierr);
    if (ierr != 0) return false;
    float inv[9];
    float det = 0.0f;
    MINV(UBCOM.UB.data(), inv, 3, 3, det, ierr);

    for (int n = 1; n <= NIPOINT; ++n) {
        float u[3], hh[3], s;
        observed_indices(n, inv, u, hh, s);
        float v[3];
        MULTMV(UBCOM.UB, hh, v);
        UNITL(u);
        UNITL(v);
        const float c = std::clamp(dot3(u, v), -1.0f, 1.0f);
        const float deviation = K * std::acos(c);
        Line row;
        for (float x : hh) row.a(index_field(x, 5));
        const RealsRef<4> a = setting_of(n);
        for (int i = 1; i <= 4; ++i) row.a(real_field(a(i), 10, 3));
        row.a(real_field(deviation, 10, 3)).x(2).a(real_field(triple_tth(GI, hh), 10, 2));
        WRITE_OUT(row.str());
    }
    if (notes.ambiguous) WRITE_OUT(" The choice is ambiguous: another indexing fits these reflections as well");
    if (!std::isnan(notes.refuted_rms)) {
        WRITE_OUT(" The reflections do not confirm this indexing");
        WRITE_OUT(Line(" Refined to them, it leaves them").f(static_cast<float>(notes.refuted_rms), 7, 3)
                      .a(" degrees off (root mean square)")
                      .str());
    }
    entries_line(" Not indexed (stray spot), left out of the refinement: list entr", notes.strays);
    entries_line(" Badly centred, left out of the refinement: list entr", notes.badly_centred);
    return true;
}

}  // namespace

const std::vector<int32_t>& SEARCH_STRAYS() { return strays; }
const std::vector<int32_t>& SEARCH_BADLY_CENTRED() { return badly_centred; }
const std::vector<int32_t>& SEARCH_UNINDEXED() { return unindexed; }

void SEARCH_INDICES(int32_t N, RealsRef<3> H) {
    float inv[9];
    float det = 0.0f;
    int32_t ierr = 0;
    MINV(UBCOM.UB.data(), inv, 3, 3, det, ierr);
    float u[3], x[3], s;
    observed_vector_indices(N, inv, u, x, s);
    for (int i = 1; i <= 3; ++i) H(i) = x[i - 1];
}

void ICALCH(RealsCref<4> ANGL, RealsRef<3> U) {
    // The same rotation senses as the angle routines, so that the matrix
    // found here indexes the list through them.
    const Arr1<float, 4>& P = ANGCOM.PARITY;
    const float w = ANGL(2) / K, c = ANGL(3) / K, p = ANGL(4) / K;
    const float cw = std::cos(w), cc = std::cos(c), cp = std::cos(p);
    const float sw = P(2) * std::sin(w), sc = P(3) * std::sin(c), sp = P(4) * std::sin(p);
    U(1) = cw * cc * cp - sw * sp;
    U(2) = cw * cc * sp + sw * cp;
    U(3) = cw * sc;
}

void MAKEBASIS(RealsCref<3> V1, RealsCref<3> V2, Mat3Ref T) {
    float l1 = 0.0f, l2 = 0.0f;
    RLENGTH(V1, l1);
    RLENGTH(V2, l2);
    float t1[3], t2[3], t3[3];
    for (int i = 1; i <= 3; ++i) t1[i - 1] = V1(i) / l1 + V2(i) / l2;
    UNITL(t1);
    VCROSS(V1, V2, t3);
    UNITL(t3);
    VCROSS(t3, t1, t2);
    for (int i = 1; i <= 3; ++i) {
        T(i, 1) = t1[i - 1];
        T(i, 2) = t2[i - 1];
        T(i, 3) = t3[i - 1];
    }
}

void MAKEUB(RealsCref<3> H1, RealsCref<3> H2, int32_t N1, int32_t N2, int32_t& IERR) {
    IERR = 0;
    if (N1 < 1 || N1 > NLST || N2 < 1 || N2 > NLST) {
        WRITE_OUT(Line(" INDEXING HAS FAILED, n1 and n2 are").i(N1, 3).i(N2, 3).str());
        return;
    }
    const int32_t p1 = IPOINTCOM.IPOINT(N1), p2 = IPOINTCOM.IPOINT(N2);
    if (p1 < 1 || p1 > NLST || p2 < 1 || p2 > NLST) {
        WRITE_OUT(Line(" INDEXING HAS FAILED, ipoint(n1) and ipoint(n2) are").i(p1, 3).i(p2, 3).str());
        return;
    }

    float c1[3], c2[3];
    MULTMV(UBCOM.B, H1, c1);
    MULTMV(UBCOM.B, H2, c2);

    float u1[3], u2[3];
    ICALCH(LISTCOM.ANGLST.col(p1), u1);
    ICALCH(LISTCOM.ANGLST.col(p2), u2);
    float tphi[9];
    MAKEBASIS(u1, u2, tphi);

    float tc[9];
    MAKEBASIS(c1, c2, tc);
    float ub[9];
    trial_matrix(tphi, tc, ub, IERR);
    for (int k = 0; k < 9; ++k) UBCOM.UB.data()[k] = ub[k];
}

namespace {

// True when UB (inverse UBINV) indexes the search's reflection N, as
// TESTREF tests it; U := its observed direction, HH := its indices, S := its
// 2theta, V := UB times its indices.
bool testref_matches(int n, RealsCref<2> TOL, Mat3Cref UBINV, Mat3Cref GI, float u[3], float hh[3], float& s,
                     float v[3]) {
    observed_indices(n, UBINV, u, hh, s);
    if (!(std::fabs(triple_tth(GI, hh) - s) <= SCORE_TTH_WINDOW)) return false;
    MULTMV(UBCOM.UB, hh, v);
    float len = 0.0f;
    RLENGTH(v, len);
    float c = dot3(u, v) / len;
    if (c > 1.0f) c = 1.0f;
    const float deviation = K * std::acos(c);
    return deviation <= TOL(2);
}

}  // namespace

void TESTREF(RealsCref<2> TOL, Mat3Cref UBINV, Mat3Cref GI, int32_t NIPOINT, int32_t& NMATCH) {
    NMATCH = 0;
    for (int n = 1; n <= NIPOINT; ++n) {
        float u[3], hh[3], s, v[3];
        if (testref_matches(n, TOL, UBINV, GI, u, hh, s, v)) ++NMATCH;
    }
}

namespace indexing {

trial_fit testref_fit(RealsCref<2> TOL, Mat3Cref UBINV, Mat3Cref GI, int32_t NIPOINT, int N1, int N2,
                      const float h1[3], const float h2[3], const std::vector<uint8_t>* counted) {
    trial_fit f = placed(N1, N2, h1, h2);
    int own = 0;
    for (int n = 1; n <= NIPOINT; ++n) {
        float u[3], hh[3], s, v[3];
        if (counted && !(*counted)[static_cast<size_t>(n - 1)]) continue;
        if (!testref_matches(n, TOL, UBINV, GI, u, hh, s, v)) continue;
        add_to_fit(f, deviation_of(u, v), tth_misfit(GI, hh, s));
        if (n == N1 && std::equal(hh, hh + 3, h1)) ++own;
        if (n == N2 && std::equal(hh, hh + 3, h2)) ++own;
    }
    f.own_indexed = own == 2;
    return f;
}

void testref_indexing(RealsCref<2> TOL, Mat3Cref UBINV, Mat3Cref GI, int32_t NIPOINT, trial_indexing& out) {
    out.h.resize(static_cast<size_t>(NIPOINT));
    out.indexed.resize(static_cast<size_t>(NIPOINT));
    for (int n = 1; n <= NIPOINT; ++n) {
        float u[3], s, v[3];
        const size_t k = static_cast<size_t>(n - 1);
        out.indexed[k] = testref_matches(n, TOL, UBINV, GI, u, out.h[k].data(), s, v);
    }
}

std::vector<reflection_pair> pairs_in_turn(int32_t NIPOINT, int first) {
    std::vector<reflection_pair> pairs;
    std::vector<double> sizes;
    bool zero = false;
    for (int n1 = first; n1 <= NIPOINT - 1; ++n1)
        for (int n2 = n1 + 1; n2 <= NIPOINT; ++n2) {
            reflection_pair pair{n1, n2, observed_angle(n1, n2), std::fabs(setting_of(n1)(1)),
                                 std::fabs(setting_of(n2)(1)), {}};
            if (!(pair.aobs > PAIR_MIN_ANGLE)) continue;
            zero = zero || std::max(pair.t1, pair.t2) == 0.0f;
            // The triples of a 2theta lie on a shell whose area goes with
            // sin^2 theta, and so does the share of each that an H1 takes.
            const double s1 = std::sin(pair.t1 / 2.0 / K), s2 = std::sin(pair.t2 / 2.0 / K);
            pairs.push_back(pair);
            sizes.push_back(s1 * s1 * s2 * s2);
        }
    if (zero) return pairs;
    // A pair comes by its size, but once a reflection took part in
    // PAIRS_FREE pairs, no more than in half of the pairs searched before
    // it, while there are pairs left without the reflections held back.
    // Taken by size alone, a stray spot at low 2theta, whose pairs are the
    // smallest, is searched with every partner before two of the crystal's
    // reflections come together; held to half, it leaves the other half to
    // the smallest pairs of the rest.  The first few pairs of a reflection
    // stay in their order: where one of them confirms the indexing, as in
    // most lists, the search is as quick as by size alone.
    std::vector<size_t> by_size(pairs.size());
    for (size_t k = 0; k < by_size.size(); ++k) by_size[k] = k;
    std::stable_sort(by_size.begin(), by_size.end(), [&](size_t a, size_t b) { return sizes[a] < sizes[b]; });
    std::vector<int> uses(static_cast<size_t>(NIPOINT) + 1, 0);
    std::vector<uint8_t> taken(pairs.size(), 0);
    std::vector<reflection_pair> turn;
    turn.reserve(pairs.size());
    size_t first_left = 0;  // in by_size
    while (turn.size() < pairs.size()) {
        while (taken[first_left]) ++first_left;
        const int most = std::max(PAIRS_FREE - 1, static_cast<int>(turn.size()) / 2);
        size_t pick = first_left;
        for (size_t r = first_left; r < by_size.size(); ++r) {
            const reflection_pair& p = pairs[by_size[r]];
            if (taken[r] || uses[static_cast<size_t>(p.n1)] > most || uses[static_cast<size_t>(p.n2)] > most) continue;
            pick = r;
            break;
        }
        taken[pick] = 1;
        const reflection_pair& p = pairs[by_size[pick]];
        turn.push_back(p);
        ++uses[static_cast<size_t>(p.n1)];
        ++uses[static_cast<size_t>(p.n2)];
    }
    return turn;
}

}  // namespace indexing

void REFPICK(int32_t NIPOINT, int32_t& N1, int32_t& N2, float& ANGLE) {
    for (int n1 = 1; n1 <= NIPOINT - 1; ++n1)
        for (int n2 = n1 + 1; n2 <= NIPOINT; ++n2) {
            const float a = observed_angle(n1, n2);
            if (a > PAIR_MIN_ANGLE) {
                N1 = n1;
                N2 = n2;
                ANGLE = a;
                return;
            }
        }
    N1 = N2 = 0;
}

void GENUB(Mat3Cref GI, int32_t NIPOINT, RealsCref<2> TOL, int32_t& IERR) {
    IERR = 1;
    strays.clear();
    badly_centred.clear();
    unindexed.clear();
    MAKEB(UBCOM.CELL, GI, UBCOM.B);

    int32_t first = 0, second = 0;
    float angle = 0.0f;
    REFPICK(NIPOINT, first, second, angle);
    if (first == 0) {
        WRITE_OUT(std::string(" ") + " Error in Picking Two Reflections - Job aborted.");
        return;
    }
    // Without a usable wavelength no box of indices can be formed.
    if (!(WAVECOM.WAVEL1 > 0.0f) || !std::isfinite(WAVECOM.WAVEL1)) return;

    // What does not change from one trial to the next is taken once: the
    // observed reflections, for each pair the basis of its two directions,
    // for each triple B times it.
    std::vector<indexing::observed_reflection> observed;
    for (int n = 1; n <= NIPOINT; ++n) observed.push_back(indexing::observe(n));
    const std::vector<int> order = indexing::selective_order(observed);
    const indexing::trial_scorer scorer(observed, order, GI, TOL);
    indexing::trial_rejector rejector(observed, order, TOL);
    indexing::pair_search search(GI, TOL, NIPOINT, observed, scorer, rejector);
    const indexing::best_trial& best = search.best();

    // The search goes on after a trial that indexes every reflection, as
    // a later one may fit them more closely, until the reflections confirm
    // the indices of the best (indexing_confirmed: all of them, or all
    // but stray spots), or after a pair where they cannot decide between it
    // and its rival (done_after_pair).  The
    // operator may halt it.
    halt_watch watch;
    search.watch(watch);
    for (indexing::reflection_pair pair : indexing::pairs_in_turn(NIPOINT, first)) {
        if (search.done_after_pair() || watch.look()) break;
        const float tmax = std::max(pair.t1, pair.t2);
        if (tmax == 0.0f) {
            WRITE_OUT_CR(1);
            WRITE_OUT(" Maximum 2Theta is ZERO.  Job aborted.");
            return;
        }
        const float thlim = tmax / 2.0f + 1.0f;
        for (int i = 1; i <= 3; ++i) {
            const float x = 2.0f * std::sin(thlim / K) / (WAVECOM.WAVEL1 * std::sqrt(GI(i, i))) + 1.0f;
            if (!(x >= 0.0f && x < 1.0e6f)) return;  // no cell to search
            pair.lim[i - 1] = static_cast<int>(x);
        }
        search.search(pair);
    }
    if (watch.halted()) {
        IERR = 2;
        return;
    }

    if (best.fit.matches == 0) return;
    // The reflections that confirm the best leave out the stray spots and
    // badly centred reflections; a best they do not confirm keeps every
    // reflection in use, indexed or not, and where least squares leaves
    // those it indexes far off under its indices (or one of them), the
    // report says that they do not confirm it, so that the operator keeps
    // the previous matrix.  The reflections it does not index are left
    // out of the refinement: the cell offered is the one its own give.
    std::vector<int32_t> missed;
    report_notes notes;
    notes.ambiguous = best.ambiguous();
    if (best.confirmed) {
        for (int n = 1; n <= NIPOINT; ++n) {
            const size_t k = static_cast<size_t>(n - 1);
            if (best.indices.indexed[k]) continue;
            const bool badly = !best.indices.badly_centred.empty() && best.indices.badly_centred[k];
            (badly ? notes.badly_centred : notes.strays).push_back(n);
        }
    } else {
        double rms = 0.0;
        if (indexing::indexing_refuted(observed, best.indices, rms)) notes.refuted_rms = rms;
        for (int n = 1; n <= NIPOINT && best.fit.matches >= 3; ++n)
            if (!best.indices.indexed[static_cast<size_t>(n - 1)]) missed.push_back(n);
    }
    if (!report(GI, NIPOINT, best.fit.matches, best.h1, best.h2, best.n1, best.n2, notes)) return;
    strays = std::move(notes.strays);
    badly_centred = std::move(notes.badly_centred);
    unindexed = std::move(missed);
    IERR = 0;
}

}  // namespace kelvor
