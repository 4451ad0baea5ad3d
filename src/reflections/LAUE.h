// Laue-group operators and the Laue-equivalents command INL.
//
// Choosing a Laue group builds its rotations in SYMCOM (SYM, TRANS, NSYM),
// in place of the space group's operators, until the space-group symbol is
// interpreted again; SPG, NLAT, ALAT and ICENT stay.  A stored matrix M acts
// on indices written as a row: h'(j) = sum_i M(i,j) h(i).
#pragma once

#include <cstdint>
#include <string>

#include "state/real_views.h"

namespace kelvor {

inline constexpr int LAUE_GROUPS = 12;
inline constexpr int LAUE_MAX_OPS = 48;

// The labels "-1", "2/M", "MMM", "4/M", "4/MMM", "-3", "-3M1", "-31M", "6/M",
// "6/MMM", "M3", "M3M" of groups 1 to 12, blank-padded to 5 characters.
const char* laue_label(int group);

// Upper-cases columns 1 to 10 of STRING in place and looks for a label in its
// first 80 columns (the label's trailing blanks must match too), from group
// 12 down.  IERR 0: the group is built in SYMCOM and LAUE_GROUP set.
// IERR 1: no label found, nothing changed.  IERR 2: the operators could not
// be built (reported through ERRORLOG); SYMCOM is left as it was.
void GET_LAUE_GROUP(std::string& STRING, int32_t& IERR);

// Starts a new pass over the operators.
void INIT_LAUE();

// The next equivalent HOUT of H and ISTAT: 1 when it is in the list, 2 when
// its Friedel mate is, else 0.  After the last operator LAUE_DONE is set and
// HOUT and ISTAT are left as they were.
void GET_LAUE_REFLECTION(RealsCref<3> H, RealsRef<3> HOUT, int32_t& ISTAT);

// Accepts (NOP + 1) or rejects (NOP unchanged) the candidate in operator
// slot NOP + 1.  A candidate with a known rotation but another translation
// adds the difference to the centring vectors (NLAT raised when new).
// IERR 1 when more than 48 operators or 4 centring vectors would result,
// reported through ERRORLOG.
void EQOP(int32_t& NOP, int32_t& NLAT, int32_t& IERR);

// Finds VEC2 among vectors 1..N of VEC1 (3 by MAX, by columns; N := its
// number) or appends it (N := N + 1).  IERR 1 when N would exceed MAX,
// reported through ERRORLOG, nothing appended.
void EQPOS(float* VEC1, const float* VEC2, int32_t& N, int32_t MAX, int32_t& IERR);

// R (N by L) := A (N by M) times B (M by L), all stored by columns.
void GMPRD(const float* A, const float* B, float* R, int N, int M, int L);

// Handler of INL (pending-input code 40).
void INSERT_LAUE();

}  // namespace kelvor
