// INL: adds to the reflection list every symmetry equivalent of typed indices
// under a chosen Laue group that is new (neither it nor its Friedel mate in
// the list) and reachable, while there is room.
#include <cmath>
#include <string>
#include <string_view>

#include "orientation/UBCALCS.h"
#include "reflections/LAUE.h"
#include "reflections/MATFILE.h"
#include "reflections/REFLECTION_LIST.h"
#include "kit/FILES.h"
#include "kit/Graphics.h"
#include "kit/fortran_format.h"
#include "kit/list_input.h"
#include "kit/text_util.h"
#include "state/LAUECOM.h"
#include "state/flowcontrol.h"
#include "state/kelvor.h"
#include "state/pending.h"

namespace kelvor {


namespace {

enum { STAGE_GROUP = 0, STAGE_INDICES = 1 };
enum { OUTCOME_NONE = 0, OUTCOME_NOTHING_NEW = 1, OUTCOME_NEW = 2 };

void report(const float (&h)[3], std::string_view what) {
    WRITE_OUT(Line(" REFLECTION ").i(nint(h[0]), 4).i(nint(h[1]), 4).i(nint(h[2]), 4).a(what).str());
}

// Reads the group from the argument or answer text; false ends the command.
bool choose_group(int32_t& IERR) {
    GET_LAUE_GROUP(FLOWCOM.STRINGIN, IERR);
    if (IERR != 0) {
        FLOWCOM.PENDING_CMD = 0;
        return false;
    }
    LAUECOM.INL_STAGE = STAGE_INDICES;
    return true;
}

// One index line: every equivalent reported, the new reachable ones added.
// Returns true when the line was processed (not dropped, not the end).
bool take_indices() {
    const std::string& text = FLOWCOM.STRINGIN;
    if (first_five_blank(text)) {
        FLOWCOM.PENDING_CMD = 0;
        return false;
    }
    float h = 0.0f, k = 0.0f, l = 0.0f;
    const ListReadResult r = list_read(text, {&h, &k, &l});
    if (!r.ok() || r.taken < 3) return false;  // dropped; the prompt comes again
    ANGCOM.FH(1) = h;
    ANGCOM.FH(2) = k;
    ANGCOM.FH(3) = l;
    if (std::fabs(h) + std::fabs(k) + std::fabs(l) <= 0.001f) {
        FLOWCOM.PENDING_CMD = 0;
        return false;
    }

    INIT_LAUE();
    LAUECOM.INL_OUTCOME = OUTCOME_NOTHING_NEW;
    LAUECOM.INL_LAST_COUNT = LISTCOM.NREFLN;
    for (;;) {
        float eq[3] = {0.0f, 0.0f, 0.0f};
        int32_t verdict = 0;
        GET_LAUE_REFLECTION(ANGCOM.FH, eq, verdict);
        if (LAUECOM.LAUE_DONE != 0) break;
        if (verdict == 1) {
            report(eq, " ALREADY IN THE LIST");
            continue;
        }
        if (verdict == 2) {
            report(eq, " FRIEDEL MATE ALREADY IN THE LIST");
            continue;
        }
        LAUECOM.INL_OUTCOME = OUTCOME_NEW;
        float hphi[3];
        float angl[4];
        int32_t ierr = 0;
        CALPHI(eq, hphi);
        CALCA(hphi, angl, ierr);
        if (ierr != 0) {
            report(eq, " OUT-OF-BOUNDS");
        } else if (!list_entry_storable(eq, angl, 0, 1, 0)) {
            report_unstorable();
        } else if (!append_list_entry(eq, angl, 0, 1, 0)) {
            WRITE_OUT("REFLECTION LIST FULL");
        } else {
            WRITE_MATFILE();
            report(eq, " ADDED TO LIST");
        }
    }
    return true;
}

}  // namespace

void INSERT_LAUE() {
    bool processed_line = false;
    if (FLOWCOM.PENDING_CMD == 0) {
        FLOWCOM.PENDING_CMD = pending::INL;
        LAUECOM.INL_OUTCOME = OUTCOME_NONE;
        if (first_five_blank(FLOWCOM.STRINGIN)) {
            LAUECOM.INL_STAGE = STAGE_GROUP;
        } else {
            int32_t ierr = 0;
            if (!choose_group(ierr) && ierr == 2) return;  // halted by the error report
        }
    } else if (LAUECOM.INL_STAGE == STAGE_GROUP) {
        if (first_five_blank(FLOWCOM.STRINGIN)) {
            FLOWCOM.PENDING_CMD = 0;
        } else {
            int32_t ierr = 0;
            if (!choose_group(ierr) && ierr == 2) return;
        }
    } else {
        processed_line = take_indices();
    }

    // Closing step.
    if (LISTCOM.NREFLN > LAUECOM.INL_LAST_COUNT) {
        const int n = LISTCOM.NREFLN;
        WRITE_OUT(Line("     There are now ").i(n, n >= 100 ? 3 : 2).a(" reflections in the list").str());
        LAUECOM.INL_LAST_COUNT = n;
    }
    if (FLOWCOM.PENDING_CMD == pending::INL) {
        if (LAUECOM.INL_STAGE == STAGE_GROUP) {
            SET_PROMPT("INL: Enter Laue group>");
        } else {
            if (processed_line && LAUECOM.INL_OUTCOME == OUTCOME_NOTHING_NEW)
                WRITE_OUT(" ALL EQUIVALENTS ALREADY IN LIST");
            SET_PROMPT("INL: Enter h,k,l>");
        }
    } else {
        DISPLAY_LIST();
    }
}

}  // namespace kelvor
