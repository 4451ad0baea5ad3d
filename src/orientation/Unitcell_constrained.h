// Constrained refinement of the cell and the orientation matrix: the
// constraint rows that keep a refined matrix in the form of a crystal system,
// the solver of the bordered normal equations, the cell of a refined matrix,
// and the command CLSQ.
//
// Crystal systems (ICRSTP): 0 none, 1 monoclinic b unique, 2 monoclinic c
// unique, 3 orthorhombic, 4 tetragonal, 5 hexagonal, 6 cubic.  The command's
// choice 7, rhombohedral, is refined as 5 in the hexagonal (obverse) setting.
//
// The refinement solves for D in refined = start * D; its nine parameters are
// D taken row by row.  Work is shared through LSQCOM.
#pragma once

#include <cstdint>

#include "state/real_views.h"

namespace kelvor {

// A2, A1 (direct cell, then the three angles in degrees), VOL and RVOL from
// the matrix LSQCOM.X, its reciprocal cell forced into the form of ICRSTP.
void PARAMS(int32_t ICRSTP);

// Forces a reciprocal cell (a*, b*, c*, cos alpha*, cos beta*, cos gamma*)
// into the exact form of the system ICRSTP (0: unchanged).
void SYMFIXA(RealsRef<6> CELL, int32_t ICRSTP);

// Adds the constraint rows of ICRSTP (coefficients from LSQCOM.A2) to the
// normal matrix XA(1..9,1..9) and solves for XB(1..9).  IERR 0 solved, 1 the
// bordered system is rank-deficient (XB unchanged), 2 ICRSTP outside 1 to 6.
// NPARM := the number of free parameters.
void CONSTR(int32_t ICRSTP, int32_t& IERR, int32_t& NPARM);

// Gauss-Jordan elimination with complete pivoting, in place.  A holds the N
// by N matrix (leading dimension NDIM, by columns) followed by NRHS
// right-hand sides; on success A's leading block is the inverse, the further
// columns the solutions, DET the determinant and IRANK = N.  A pivot below TOL
// in magnitude stops it with IRANK = the steps completed.  NTEMP: N integers.
void MXLNEQ(float* A, int N, int NDIM, float& DET, int32_t& IRANK, float TOL, int32_t* NTEMP, int NRHS);

// The refinement for the menu choice 1 to 7, with its report.
void LSVEC(int32_t ICHOICE);

}  // namespace kelvor
