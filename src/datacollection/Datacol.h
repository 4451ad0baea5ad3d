// Data collection: the commands DC S, DC T, DC I, DC P and DC L and the
// parameter listing.
//
// Every front end takes no arguments and reads FLOWCOM.STRINGIN: the first
// call prints the parameter listing and asks "Continue with these
// parameters <Y/N>?"; the following calls take the answers.  A whole run
// happens inside the call that received its last answer; no command line is
// read until it ends, and a halt (IFATAL) ends it at once.
#pragma once

#include <cstdint>

#include "datacollection/Datacol_index.h"
#include "datacollection/Datacol_scan.h"

namespace kelvor {

// --- the parameter listing
// MODE 1 everything (DC S, DC T, SHOW DATA, the dialog); 2 without the index
// ranges, order, shells and symmetry mode (DC I, DC L); 3 as 2 and without
// the psi line (DC P).
void LISTSCAN(int32_t MODE);

// --- shell by shell (DC S) and the test run (DC T)
void RUN_INTALL();    // DC S, pending code 32
void RUN_DCTEST();    // DC T, pending code 53
// MODE 0 measures, 1 lists the reflections and their settings only.
void INTALL(int32_t MODE);

// --- typed indices (DC I) and psi series (DC P)
void RUN_INTEGR();    // DC I, pending code 33
void INTEGR();        // the reflection in FH at psi 0
void RUN_PSI();       // DC P, pending code 35
void PSISCAN(float PSIMIN, float PSIMAX, float PSISTEP);

// --- from a list file or the reflection list (DC L)
void RUN_INTLIST();   // DC L, pending code 34
// MODE 1 the reflections of the open list file, 0 the reflection list's
// entries that are flagged for use.
void INTLIST(int32_t MODE);

// Each front end's own dialogue back to its start (the dialogue was dropped
// from outside).
void reset_intall_dialogue();
void reset_dctest_dialogue();
void reset_integr_dialogue();
void reset_psi_dialogue();
void reset_intlist_dialogue();

}  // namespace kelvor
