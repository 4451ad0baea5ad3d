// Unit cell, metric tensors, the B matrix and the transformation of the
// orientation matrix.
//
// A cell is a, b, c (Angstrom), alpha, beta, gamma (degrees) and, in CELL,
// the volume.  The cosine form replaces the three angles by their cosines.
// B is upper triangular: a* along x, b* in the xy plane, B(3,3) = 1/c.
#pragma once

#include <cstdint>

#include "state/real_views.h"

namespace kelvor {

// CELL(1..7) and B from UB.  IQUIET 0 shows the cell.  A UB that gives no
// cell (singular or not finite) is refused with " Invalid Orientation
// Matrix - Use COM" and CELL and B keep their values; false then.
bool OMTOB(int32_t IQUIET);

// B := the B matrix of the cell (a, b, c, alpha, beta, gamma).  A cell that
// cannot close is reported (" Error in Cell: Determinant of G = ...") and B
// is left as it was; false then.
bool CALCB(RealsCref<6> CELL, Mat3Ref B);

// UB := UB times the inverse of T, cell and B derived and shown, the list's
// indices := T times indices, experiment file rewritten.  A singular T is
// reported and changes nothing.
void TRANS(Mat3Cref T);

// GSTAR := reciprocal metric tensor of the cell; DET := determinant of the
// metric tensor (the square of the volume).
void METR(RealsCref<6> CELL, Mat3Ref GSTAR, float& DET);

// B matrix from the reciprocal metric tensor and the direct c and alpha.
void MAKEB(RealsCref<6> CELL, Mat3Cref GSTAR, Mat3Ref B);

// B matrix from a cell and its reciprocal, both in cosine form.
void BCALC(Mat3Ref B, RealsCref<6> CELL_COS, RealsCref<6> RCELL_COS);

// Direct cell to reciprocal cell or back, both in cosine form: Y from X,
// VOL the volume of X and RVOL its inverse.
void RECIP(RealsCref<6> X, float& VOL, RealsRef<6> Y, float& RVOL);

// C := M times V.
void MULTMV(Mat3Cref M, RealsCref<3> V, RealsRef<3> C);
// S := U dotted with (M times V).
void MULTVMV(RealsCref<3> U, Mat3Cref M, RealsCref<3> V, float& S);
// L := length of V.
void RLENGTH(RealsCref<3> V, float& L);
// True when M is finite and its columns are clearly independent: its
// determinant measured against the product of its column lengths exceeds
// LIMIT (1 for orthogonal columns).
bool independent_columns(Mat3Cref M, double LIMIT);
// The LIMIT below which OMTOB, CALCB and TRANS take columns as dependent.
// No crystal comes anywhere near it (its cell would have a volume under a
// thousandth of a b c), while 4-byte rounding leaves a singular matrix, or
// angles that just fail to close (120, 120, 120 through 57.2958), a few
// millionths above zero.
inline constexpr double SINGULAR_NORMALISED_DET = 1.0e-5;
// The number of reflection-list entries held, NREFLN kept within 0 to the
// list's size so that no count read from a file can index past the list.
int list_entries_held();
// AT := the transpose of A.
void transpose3(Mat3Cref A, Mat3Ref AT);

// The experiment-file writer, which TRANS, the refinements and the indexing
// call, and the status panel, whose indices follow the matrix in use (OMTOB
// tells it of every matrix it takes); both live in later units.  The
// installer fills them at start; an empty link does nothing.  Tests install
// recorders.
struct unitcell_links_t {
    void (*write_matfile)() = nullptr;  // WRITE_MATFILE
    void (*matrix_in_use_changed)() = nullptr;
};
extern unitcell_links_t unitcell_links;

inline void save_experiment() {
    if (unitcell_links.write_matfile) unitcell_links.write_matfile();
}

}  // namespace kelvor
