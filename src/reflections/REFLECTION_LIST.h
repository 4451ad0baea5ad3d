// The reflection list (LISTCOM) and the commands that show and edit it.
//
// Command handlers take no arguments: they read FLOWCOM.STRINGIN, the
// argument text of the command (columns 5 to 80 of the typed line) or, while
// their pending-input code is set, the whole answer line.
//
//   code  word  handler
//     7   INH   INSERT_HKL          entry by indices, angles calculated
//     8   INA   INSERT_ANGLES       entry by angles, indices calculated
//     9   IND   INSERT_HKL_ANGLES   entry by indices and angles
//    10   DEL   DELETE_LIST
//    11   USE   USE_LIST
//    12   OMIT  OMIT_LIST
//  13,14  INDL  INDEX_LIST
//    49   SORT  SORT_LIST
//    52   EQUI  RUN_EQUI            (changes flags in memory only)
//     -   LIST  DISPLAY_LIST
//     -   DELT  DISPLAY_DELTAD
#pragma once

#include <cstdint>
#include <string_view>

#include "state/real_views.h"

namespace kelvor {

// Listings.
void DISPLAY_LIST();
void DISPLAY_DELTAD();

// Entering reflections.
void INSERT_HKL();
void INSERT_ANGLES();
void INSERT_HKL_ANGLES();

// Editing flags and entries.
void DELETE_LIST();
void USE_LIST();
void OMIT_LIST();
void RUN_EQUI();

// Sorting and indexing.
void SORT_LIST();
void INDEX_LIST();

// Appends one entry at NREFLN + 1 with all six fields; false (and nothing
// changed) when the list already holds NLST entries.  Saves nothing.
bool append_list_entry(RealsCref<3> H, RealsCref<4> ANGL, int32_t IREF, int32_t IUSE, int32_t LSTCOUNT);

// True when the first five characters of the text are blank (a text shorter
// than five characters counts as blank-padded): the sign, in the
// argument-or-prompt handlers, that no values came with the line.
bool first_five_blank(std::string_view text);

}  // namespace kelvor
