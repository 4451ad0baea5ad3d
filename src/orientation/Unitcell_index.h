// Indexing from a trial cell (command INDC): an orientation matrix for the
// reflection list when the cell is known approximately and the orientation
// not at all.
//
// The used list entries are numbered 1 to NIPOINT in the search through
// IPOINTCOM.IPOINT.  Angles here convert with 57.295 degrees per radian.
#pragma once

#include <cstdint>
#include <vector>

#include "state/real_views.h"

namespace kelvor {

// The search over pairs of used reflections and pairs of index triples, and
// the report of the best trial.  B := B matrix of CELL (through GI, the
// reciprocal metric tensor of CELL); UB := the best trial's matrix.
// TOL(1): 2theta window, TOL(2): angular window, degrees.  IERR 0 found,
// 1 failed, 2 halted by the operator (halt icon, Ctrl-C on the terminal):
// then nothing is reported and UB is as it was.
void GENUB(Mat3Cref GI, int32_t NIPOINT, RealsCref<2> TOL, int32_t& IERR);

// The search's reflections (numbers 1 to NIPOINT, ascending) that the last
// GENUB found to be stray spots, none of the crystal's reflections: the
// best trial, which the others confirm, does not index them.  Empty where
// there are none, or the search failed.
const std::vector<int32_t>& SEARCH_STRAYS();
// The same of the reflections it found badly centred: the crystal's, which
// the best trial indexes within the windows, but far from the places their
// indices give them, left out of the confirmation as the spots are.
const std::vector<int32_t>& SEARCH_BADLY_CENTRED();
// The same of the reflections the best trial does not index where the
// reflections do not confirm it (where they do, the stray spots are those
// it does not index).
const std::vector<int32_t>& SEARCH_UNINDEXED();

// The first pair of used reflections more than 20 degrees apart, with its
// angle; N1 = N2 = 0 when there is none.
void REFPICK(int32_t NIPOINT, int32_t& N1, int32_t& N2, float& ANGLE);

// UB := the matrix that puts the indices H1 on reflection N1 and H2 on
// reflection N2, sharing the angular misfit between the two.  IERR 1 when the
// basis of the two calculated vectors is singular.
void MAKEUB(RealsCref<3> H1, RealsCref<3> H2, int32_t N1, int32_t N2, int32_t& IERR);

// Columns of T := the unit bisector of V1 and V2, the vector completing the
// right-handed frame, the unit normal of V1 and V2.
void MAKEBASIS(RealsCref<3> V1, RealsCref<3> V2, Mat3Ref T);

// NMATCH := the number of used reflections that UB (inverse UBINV) indexes
// within 1 degree of 2theta and TOL(2) degrees of direction.
void TESTREF(RealsCref<2> TOL, Mat3Cref UBINV, Mat3Cref GI, int32_t NIPOINT, int32_t& NMATCH);

// H := the indices of the search's reflection N under UB, as the report of
// the best trial works them out (from its direction and its 2theta), not
// rounded: they round to the indices the report prints.
void SEARCH_INDICES(int32_t N, RealsRef<3> H);

// U := the unit direction of the scattering vector at the setting ANGL
// (omega, chi, phi with the rotation senses; 2theta does not enter).
void ICALCH(RealsCref<4> ANGL, RealsRef<3> U);

}  // namespace kelvor
