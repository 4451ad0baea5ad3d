// The row walk of one 2theta shell: the reflections of the current shell in
// the order of the index generation, taken a stretch of a row at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "datacollection/Datacol_index.h"

namespace kelvor {

// The reflections of the current shell in the visiting order, from a start
// triple on (the start itself included): exactly the triples that INSHELL
// and the symmetry filter accept among those that the walk of next_triple
// visits, in the same order.  The walk takes the matrix, the wavelength, the
// shell, the ranges, the order and the symmetry as they are when it is
// made; it sets the ranges of every plane it enters (SETINDEXFAST) as the
// triple-by-triple walk does.  FH and THPHI are left to the caller (INSHELL
// of the reflection sets them).
//
// Whole stretches of a row that lie clearly inside the shell and that the
// symmetry filter passes as a whole are handed out by next() inline without
// a test: in a centred lattice, and along a row on which an operator's
// condition holds throughout, every value, every second, third, ... of the
// fastest index, as the centring and those conditions select it.  Triples
// near a limit of the shell, and rows whose filtering is not simple, are
// tested one by one.
class shell_walk {
public:
    shell_walk(const Triple& start, const Triple& idirn);

    // The next reflection into hkl; false when the shell is finished.
    bool next(Triple& hkl) {
        if (left_ > 0) {
            // Element by element: a whole copy after a store to one element
            // would wait for the store.
            --left_;
            for (int j = 0; j < 3; ++j) {
                cur_.v[j] += step_[j];
                hkl.v[j] = cur_.v[j];
            }
            return true;
        }
        return next_piece(hkl);
    }

    // Largest number of symmetry cases a row is checked against (each
    // phase operator, and in a centric group its inversion image).
    static constexpr int MAX_CASES = 2 * 49;

private:
    // A stretch of the current row, values lo..hi of the fastest index of
    // the row's class (row_class_), from lo on in steps of its stride.
    struct piece {
        int32_t lo, hi;
        bool run;  // every triple taken without a test, else each tested
    };
    // The values f = residue modulo stride of the fastest index; stride 0:
    // none, -1: the values are no such class.
    struct congruence {
        int32_t stride, residue;
    };
    // One symmetry case: h is fixed when alpha*f + beta = 0 in all three
    // components, beta = dm*m + ds*s; then absent when h.t24 is not a
    // multiple of 24.
    struct sym_case {
        int32_t alpha[3], dm[3], ds[3], t24[3];
        int order[3];  // the components with alpha 0 first
    };

    // Of one row: the reach of the outer limit a..b within the range of the
    // fastest index, the core cl..ch clearly below the outer limit, and
    // whether the row comes near the inner limit.
    struct row_span {
        int64_t a, b, cl, ch;
        bool low;
        bool whole;  // not empty, all of it in the core, not near the inner limit
        bool fast;   // whole, the plane's rows run over the full range, and no symmetry case in the row
        // Of a fast row: the first and last value of a..b that the centring
        // allows (first > last: none), and its class.
        int64_t first, last;
        congruence cls;
    };

    // What the spans of the rows of one plane are computed from.
    struct plane_geometry {
        double gff, inv_gff, gfm, gfs_ds, gmm, gms2, gss_ds2, ds;
        double reach, in_hi, low_level;
        int64_t f_lo, f_hi;
    };

    bool next_piece(Triple& hkl);
    plane_geometry geometry() const;
    [[gnu::always_inline]] static inline void span_into(const plane_geometry& pg, int64_t vm, row_span& sp);
    row_span span_of(int64_t vm) const;
    void plane_cases();
    bool next_row();
    void take_ranges();
    void enter_plane(int32_t vs);
    void plane_reach();
    void build_row(int32_t first_f);
    bool tested(int32_t f);
    void emit(int32_t f, Triple& hkl);
    void add_piece(int64_t lo, int64_t hi, bool run);
    static congruence congruence_of(uint32_t mask, int32_t period);
    static bool clip(int64_t& lo, int64_t& hi, congruence c);

    // The fast part of next().
    Triple cur_;
    int32_t step_[3]{};  // along the fastest index
    int64_t left_ = 0;

    // Walk order and ranges.
    int f_ = 0, m_ = 1, s_ = 2;  // axes, 0-based
    int32_t dir_[3]{};
    int32_t s_lo_ = 0, s_hi_ = 0;  // range of the slowest index
    int32_t m_lo_ = 0, m_hi_ = 0, m_init_ = 0;
    int32_t f_lo_ = 0, f_hi_ = 0, f_init_ = 0;
    Triple start_;
    bool started_ = false;
    int32_t vs_ = 0, vm_ = 0;
    bool plane_small_ = false;  // every index of the plane within 1e6 in size
    bool rows_fast_ = false;    // rows of the plane may be taken from their span alone

    // The sphere and the shell in d*-squared (when usable_): the reciprocal
    // metric, the reach of the outer limit and the limits of the clearly
    // inside region.
    bool usable_ = false;
    double g_[3][3]{};
    double inv_gff_ = 0.0;
    double reach_ = 0.0, in_hi_ = 0.0, in_lo_ = 0.0;
    bool plane_any_ = false;
    int64_t plane_lo_ = 0, plane_hi_ = 0;
    std::vector<row_span> spans_;        // of the rows of the plane from spans_m0_ on
    int64_t spans_m0_ = 0;

    // Symmetry filter: 0 every reflection, 1 allowed ones, 2 absent ones;
    // simple_ when the filter of a row follows from the cases and the
    // centring alone, plane_simple_ when it does in the current plane.
    int mode_ = 0;
    bool simple_ = true;
    bool plane_simple_ = false;
    // The centring vectors in sixths (held when only allowed reflections are
    // wanted), and the values of the fastest index they allow in the rows of
    // the current plane, by the medium index modulo 6.
    int nlat_ = 0;
    int32_t lat_[4][3]{};
    congruence plane_lat_[6]{{1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}};
    // The values of the fastest index the current row's pieces hold.
    congruence row_class_{1, 0};
    int ncases_ = 0;
    sym_case cases_[MAX_CASES]{};
    // The cases that can hold in the current plane: in every row, or in one.
    struct plane_case {
        int n;
        int any_row;
        int64_t row;
    };
    int nplane_cases_ = 0;
    plane_case plane_cases_[MAX_CASES]{};

    // Pieces of the current row, in walk order from piece_i_ on; a tested
    // piece is walked from next_f_ with count_ triples left.
    static constexpr int MAX_PIECES = 2 * MAX_CASES + 8;
    piece pieces_[MAX_PIECES]{};
    int npieces_ = 0, piece_i_ = 0;
    int64_t next_f_ = 0;
    int64_t count_ = -1;
    bool plain_ = false;  // tested triple by triple along next_triple
};

}  // namespace kelvor
