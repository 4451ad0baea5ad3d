// Space-group symmetry of the crystal: interpretation of the symbol in
// SYMCOM.SPG into operators, centring vectors and the centric flag, and the
// systematic-absence tests that data collection applies to each reflection.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "state/real_views.h"

namespace kelvor {

// Lower-cases SYMCOM.SPG in place (a blank symbol becomes "p 1") and fills
// the rest of SYMCOM from it.  IERR is always 0.  A symbol that the
// interpreter cannot read as the operator meant it (parts run together,
// the glide letter e, no lattice letter, parts missing, lattice R outside
// the trigonal groups) brings a warning; it is interpreted all the same.
void SYMMETRY(int32_t& IERR);

// True when no centring vector forbids the reflection H (indices as reals).
bool LATABS(RealsCref<3> H);

// True when the operators of SYMCOM allow the reflection H; false when it is
// systematically absent by a screw axis or glide plane.  Callers test
// LATABS first.  With no operators (NSYM 0) nothing is absent.
bool ISPABS(RealsCref<3> H);

// Takes the operators of SYMCOM (SYM, TRANS, NSYM) as exact integers for
// ISPABS: rotations as they stand, translations in 24ths.  SYMMETRY calls it;
// every other routine that rewrites the operators calls it afterwards.
void hold_exact_operators();

// An operator that can forbid a reflection with whole-number indices, one
// whose translation is not a lattice vector: row j of rot dotted with h
// gives (h R)(j); t24 is the translation in 24ths.
struct phase_operator {
    int32_t rot[3][3];
    int32_t t24[3];
};

// The phase operators as ISPABS tests whole-number indices (up to 1e6 in
// size) with them: h is absent when an operator maps it onto itself (h R =
// h), or in a centric group onto -h, with h.t24 not a multiple of 24.  None
// when no space group is held.  The pointer is valid until the operators
// are taken again.
struct phase_operators {
    int32_t n = 0;
    const phase_operator* op = nullptr;
    bool centric = false;
};
phase_operators held_phase_operators();

// The centring vectors as LATABS tests whole-number indices with them, for
// indices up to CENTRING_EXACT_LIMIT in size: h is absent when h.v is not a
// multiple of 6 for one of the n vectors v, held in sixths.  Not exact (and
// then only LATABS can judge) when a component of a vector in use is not a
// whole number of sixths between -1 and 1.
struct centring_sixths {
    int32_t n = 0;
    int32_t v[4][3]{};
    bool exact = true;
};
inline constexpr int32_t CENTRING_EXACT_LIMIT = 4096;
centring_sixths held_centring_sixths();

// Why the symbol (already lower case) cannot be read as written; empty when
// it can.
std::string symbol_reading_doubt(std::string_view symbol);

}  // namespace kelvor
