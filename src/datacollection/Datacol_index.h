// Index generation over 2theta shells: the index ranges of a shell, the
// order in which the triples are visited, and the tests that accept a triple
// for the current shell and for the space-group filter.
//
// The ranges come from the shell's outer 2theta limit.  For each value of the
// slowest index the faster ranges cover the whole section of the limiting
// sphere at that value, also in oblique cells, where the section's centre
// lies off the axis; the shell test then makes the exact choice.
#pragma once

#include <cstdint>

#include "state/array1.h"

namespace kelvor {

using Triple = Arr1<int32_t, 3>;

// 2theta in degrees of the reflection whose scattering vector is in
// DCCOM.THPHI; 90.0 with IERR 1 when the wavelength cannot reach it.
float TTHETA(int32_t& IERR);

// IERR 0 when the triple lies in the current shell (lower limit taken, upper
// limit left out), 1 otherwise; 0 0 0 is always rejected.  FH := HKL, and
// THPHI := its scattering vector unless HKL is 0 0 0.
void INSHELL(const Triple& HKL, int32_t& IERR);

// IOK 1 when the reflection in FH is allowed by the lattice centring and by
// the space group, else 0.
void ALLOWED(int32_t& IOK);

// True when the reflection in FH passes the symmetry mode SCAN(8): above 0.5
// the absences are tested; above 1.5 only absent reflections pass, below it
// only allowed ones.
bool passes_symmetry_filter();

// Range of the slowest index for shell ICURSHELL, then SETINDEXFAST with its
// first value.
void SETINDEX();

// Ranges of the fastest and the medium index for the slowest index IVAL.
void SETINDEXFAST(int32_t IVAL);

// (HKL(j) - HKLINIT(j)) * (HKLEND(j) - HKL(j)): zero or more when index j
// lies in its range, whichever the direction of the range.
int64_t IRNGCHK(const Triple& HKL, int j);

// Step directions from the range selectors: +1 when HKLR(2j) - HKLR(2j-1)
// is zero or positive, else -1.
Triple index_directions();

// Moves HKL to the next triple of the shell (fastest index first); false
// when the shell is finished.
bool next_triple(Triple& HKL, const Triple& IDIRN);

// The first selected shell (lowest i of 1 to 5 with ISHELL(i) = 1), or 0.
int32_t first_shell();
// The next shell after ICURSHELL up to 5 that is selected and whose limits
// are not both below 0.001, or 0 when there is none.
int32_t next_shell(int32_t ICURSHELL);

}  // namespace kelvor
