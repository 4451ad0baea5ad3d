// REF: the questions before the whole list is centred again.
#include <algorithm>
#include <string>

#include "centering/CENTER.h"
#include "commands/Commands.h"
#include "kit/DISPLAY.h"
#include "kit/FILES.h"
#include "kit/Graphics.h"
#include "kit/fortran_format.h"
#include "kit/list_input.h"
#include "state/flowcontrol.h"
#include "state/kelvor.h"
#include "state/pending.h"
#include "state/reset.h"

namespace kelvor {

namespace {

// 0 means no dialogue; 1 confirms the centring parameters, 3 the count of used reflections, and 4
// asks how to centre. There is no step 2.
int ref_step = 0;
[[maybe_unused]] const bool ref_registered = register_reset([] { ref_step = 0; });

void end_ref() {
    ref_step = 0;
    FLOWCOM.PENDING_CMD = 0;
}

}  // namespace

void RUN_REFINE() {
    if (FLOWCOM.PENDING_CMD != pending::REF) ref_step = 0;
    if (ref_step == 0) {
        // With an empty list nothing waits and PENDING_CMD is left as it was.
        if (LISTCOM.NREFLN <= 0) {
            WRITE_OUT(" Reflection List Empty, REFINE Aborted.");
            return;
        }
        FLOWCOM.PENDING_CMD = pending::REF;
        PRINT_MATFILE();
        DISPLAY_CENTER_PARMS();
        SET_PROMPT("Continue with these parameters <Y/N>?");
        ref_step = 1;
        return;
    }

    // One character, read free-format: the first of the first value.
    std::string word;
    // An unreadable line keeps the step and asks again.
    if (!list_read(FLOWCOM.STRINGIN, {&word}).ok()) {
        SET_PROMPT("Error on input, try again:");
        return;
    }
    const char c = word.empty() ? ' ' : word[0];
    switch (ref_step) {
        case 1: {
            if (c != 'Y' && c != 'y') {
                WRITE_OUT(" Use SETUP to change these parameters");
                return end_ref();
            }
            int used = 0;
            // The count stops at NLST even when NREFLN is larger.
            for (int i = 1; i <= std::min(LISTCOM.NREFLN, NLST); ++i)
                if (LISTCOM.IUSE(i) != 0) ++used;
            if (used == 0) {
                WRITE_OUT("There are NO reflections with the USE flag set");
                return end_ref();
            }
            WRITE_OUT(Line(" There are").i(used, 3).a(" reflections with the USE flag set").str());
            SET_PROMPT("Continue (Y,N)<Y>:");
            ref_step = 3;
            return;
        }
        case 3:
            // Only N ends here; a blank answer takes the default Y.
            if (c == 'N' || c == 'n') return end_ref();
            SET_PROMPT("Do you want centering on calc positions or list angles? (C,A)<C>:");
            ref_step = 4;
            return;
        default: {
            end_ref();
            int32_t result = 0;
            // A means list angles (0). Any other answer, blank included, centres on calculated
            // positions (1).
            REFINE(c == 'A' || c == 'a' ? 0 : 1, result);
            return;
        }
    }
}

void reset_refine_dialogue() { ref_step = 0; }

}  // namespace kelvor
