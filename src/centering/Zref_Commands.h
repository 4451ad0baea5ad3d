// The eight equivalent settings of a reflection, and what centring a
// reflection at several of them gives: the true setting angles free of the
// instrument's zero errors, the zeroes themselves, the crystal's offsets from
// the goniometer centre and the height error delta-H.
//
// (The eight settings themselves: orientation/equivalent_settings.h.)
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "orientation/equivalent_settings.h"
#include "kit/fortran_format.h"
#include "state/RESULTS.h"
#include "state/array1.h"
#include "state/real_views.h"

namespace kelvor {

// Row s: setting s as 2theta, omega, chi, phi (degrees).
using ZrefAngles = Arr2<float, 8, 4>;
// Flag of each setting: 1 centred (its row is valid), 0 not.
using ZrefFlags = Arr1<int32_t, 8>;

// The true angles and zeroes from the centred settings of ANGLES (ISET), and
// with all eight the crystal offsets and delta-H.  PARITY: the rotation
// senses of 2theta, omega, chi and phi (the 2theta sense is not used: the
// omega sense says on which side the beam comes in); D1, D2: the distances of the source
// and of the detector aperture from the goniometer centre (the offsets and
// delta-H come in their unit).
//   8 settings: everything.  4 to 7: the first complete group of 1-2-3-4
//   (no chi zero), 1-2-7-8 (no omega zero) or 1-4-5-8 (the chi zero only;
//   no setting at negative 2theta, so its 2theta is the mean of the four as
//   measured, its own zero included); otherwise, and with 2 or 3, the first
//   complete pair (true angles of its member at positive 2theta, the 2theta
//   zero only).  What a set cannot give stays 0, and on return ISET keeps
//   only the settings used.
// IERR: 0; -1 fewer than two settings, or neither a group nor a pair; 1 the
// 2theta of a pair not of opposite signs; 2 the omega of a pair of different
// signs (beyond 1 degree); 3 the chi of a pair more than 5 apart; 4 a phi off
// its reference (settings 5 to 8: half a turn from it) by more than 0.01;
// 30 a chi that one turn cannot bring into line.  On an error RESULTS is all
// zeros and ISET unchanged.  Goniometer distances that are not positive give
// no offsets (RESULTS 7 to 10 stay 0; see offsets_computable).  With
// LOG_ZREF 1 the intermediate quantities of the offsets are written.
void CALC_OFFSETS(const ZrefAngles& ANGLES, RealsCref<4> PARITY, float D1, float D2, RESULTS_t& RESULTS,
                  ZrefFlags& ISET, int32_t& IERR);

// Whether CALC_OFFSETS can give crystal offsets with these distances: both
// positive (and finite).
bool offsets_computable(float D1, float D2);

// Which of RESULTS(4) to RESULTS(10) (element 0 of the answer is RESULTS(4))
// a successful CALC_OFFSETS gave, from the settings it used (its ISET on
// return) and the goniometer distances.  A group of 1-4-5-8 measures no
// omega zero (its formula comes out 0 by construction) and gives the chi
// zero only.
std::array<bool, 7> results_given(const ZrefFlags& ISET, float D1, float D2);

// The first three of those: whether the settings used gave the 2theta, the
// omega and the chi zero.
using ZeroesGiven = std::array<bool, 3>;
ZeroesGiven zeroes_given(const ZrefFlags& ISET);

// Whether the settings used (ISET as CALC_OFFSETS left it) include none at
// negative 2theta, so that the 2theta they give keeps the 2theta zero.
bool tth_with_zero(const ZrefFlags& ISET);

// The setting under which a reflection evaluated by a successful
// CALC_OFFSETS (ANGLES, its ISET on return, RESULTS) is stored: its true
// angles with the phi of the first setting used, which is setting 1 of the
// reflection's indices when the rows of ANGLES are numbered from setting 1
// of those indices (GEN_ZREF, or compose_settings for settings that start
// elsewhere).  A pair's true angles are those of its member at
// positive 2theta; settings 4 and 8 diffract at the setting 1 of the
// opposite indices, so the pairs 3-4 and 7-8 are brought back to setting 1
// (omega and chi of the pair 3-4 turned, chi and phi of the pair 7-8),
// chi and phi then in (-180, 180].  The pair 5-6 keeps setting 5, which
// diffracts as setting 1 does.
Arr1<float, 4> zref_entry_setting(const ZrefAngles& ANGLES, const ZrefFlags& ISET, const RESULTS_t& RESULTS);

// --- report

// XSUM(1..4): sums of the count rate, peak width, goodness of fit and eta
// over N centred settings; XSUM(5..8): the sums of their squares.  With N of
// 2 or more: XSUM(1..4) become the means and XSUM(5..8) the relative
// standard deviations, and three lines (means, standard deviations, relative
// standard deviations) are written under the settings' columns.  N of 1 or
// less: nothing written, XSUM unchanged.
void GET_ZREF_AVERAGES(Arr1<float, 8>& XSUM, int32_t N);

// The outcome of CALC_OFFSETS: for IERR 0 the true angles (PHI beside them)
// and the zeroes, and with NSET 8 the crystal offsets and delta-H; for any
// other code the line that names it.  OFFSETS_GIVEN false (goniometer
// distances that are not positive) replaces the offsets and delta-H by the
// line that says why they are missing; TTH_WITH_ZERO (no setting at negative
// 2theta, tth_with_zero) adds under the zeroes the line that says the 2theta
// keeps its zero.  A zero that ZEROES_GIVEN (zeroes_given) says the settings
// could not give leaves its field blank, and the line ends by naming it as
// not determined, so that no 0 stands for a zero nobody measured.
void WRITE_OFFSETS(int32_t IERR, const RESULTS_t& RESULTS, float PHI, int32_t NSET, bool OFFSETS_GIVEN = true,
                   bool TTH_WITH_ZERO = false, const ZeroesGiven& ZEROES_GIVEN = {true, true, true});

// That line.
extern const char* const TTH_WITH_ZERO_TEXT;

// The line WRITE_OFFSETS writes for a non-zero code of CALC_OFFSETS.
const char* calc_offsets_text(int32_t IERR);

// Values in fields of width W with D decimals, each one that GIVEN says was
// not determined left blank; the line then ends "  NOT DETERMINED", followed
// by ": " and the NAMES of those missing where names are given.
Line& values_or_not_determined(Line& l, const float* values, const bool* given, const char* const* names, int n,
                               int w, int d);

// Columns 39 to 66 of a setting's line and of the averages: count rate
// (integer), peak width, goodness of fit (integer), eta.
Line& zref_quantities(Line& l, float rate, float width, float chi2, float eta);

// --- centring in the eight settings

// The heading over the lines of a reflection's centred settings, and the line
// of one setting: its angles, count rate, peak width, goodness of fit and eta,
// with LOG_ZREF 1 also 2theta/2 + omega, with FIT_RATIO_REFINE 1 also the
// alpha2/alpha1 ratio.
std::string zref_setting_heading();
std::string zref_setting_line(const Arr1<float, 4>& a, float rate, float width, float chi2, float eta, float ratio);

// The eight settings of the reflection that diffracts at ANGL, chi and phi
// each folded by whole turns into its motor's limits (limits beyond +-180
// taken as +-180); an angle that no turn brings within them stays unfolded.
// ANGL is setting 1, or at negative 2theta setting 3 (whose setting 1 then
// leads the eight), so that a result stored at setting 1 indexes as the
// reflection at ANGL.
void GEN_ZREF(RealsCref<4> ANGL, ZrefAngles& ANGLESET);

// Centres the reflection that diffracts at ANGL (setting 1, or at negative
// 2theta setting 3: GEN_ZREF) in each reachable one of its eight settings
// (one-sided centring at the setting's own 2theta), in the order 1 to 8 or,
// with ICHI_ORDER not 0, in ascending chi; counts 5 s at each, writes a line
// per setting, the averages, and the outcome of CALC_OFFSETS.  The omega of
// a centred setting is the final profile fit's unrounded position (the omega
// read back after a parabola fit).  ICONT 0 stops at the first setting out
// of bounds or not found.
// On return IERR: 0 when CALC_OFFSETS succeeded, 1 when it refused the
// settings; otherwise (fewer than two centred, or stopped early) 1 for a
// setting out of bounds plus one for each not found, never 0.  NSET: the
// settings used (centred, when fewer than two).  RESULTS, PHI (the phi of the
// first setting used) and COUNTS (the mean count rate) are written only when
// CALC_OFFSETS ran; USED, when given, then takes the settings it used.  When
// it succeeded, RESULTS(1 to 3) and PHI are, after the report, the setting to
// store for the reflection (zref_entry_setting), not a pair's member.  A
// halt returns at once, with no further line.  The instrument stays at the
// last setting, shutter closed.
void CENTER8(RealsCref<4> ANGL, int32_t ICONT, int32_t ICHI_ORDER, RESULTS_t& RESULTS, float& PHI, int32_t& NSET,
             float& COUNTS, int32_t& IERR, ZrefFlags* USED = nullptr);

// --- the reflection list in its eight settings

// Centres every list entry in use (IUSE not 0), in list order, in its eight
// settings (CENTER8 with ICONT), setting 1 from the list angles (ICALC 0, or
// indices summing to less than 1 in size) or from the indices.  Motorised
// slits go to their centring apertures first; the final omega scans of the
// run go to the centring-scan file.  An entry is cleared when taken up and,
// when centred, takes the true angles, IUSE 1, IREF the settings used and
// LSTCOUNT the mean count rate; the experiment is saved after each success.
// With two or more reflections of 4 or 8 settings the zeroes, offsets and
// delta-H are averaged, each over the reflections that gave it.  At the end
// the experiment is saved and the circles are driven to their park angles
// unless these are outside the limits.  IERR: the code of that last limit
// test or drive.  A halt ends the run at once: the entry being centred keeps
// its flags, the scan logging its earlier switch, the instrument its place.
void ZREF(int32_t ICONT, int32_t ICALC, int32_t& IERR);

}  // namespace kelvor
