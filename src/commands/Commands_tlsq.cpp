// Command TLSQ: the choice of crystal system from the menu, for the
// refinement of the cell to 2theta values of symmetry/REFINE.

#include <string>

#include "commands/Commands.h"
#include "kit/FILES.h"
#include "kit/Graphics.h"
#include "kit/list_input.h"
#include "state/flowcontrol.h"
#include "state/pending.h"
#include "symmetry/REFINE.h"

namespace kelvor {

namespace {

void menu() {
    WRITE_OUT(std::string("Crystal Systems:  0 - Triclinic 1-Monoclinic (B-unique)") + ", 2-Monoclinic (C-unique)");
    WRITE_OUT(std::string("3-Orthorhombic, 4-Tetragonal,") + " 5-Hexagonal, 6-Cubic");
}

}  // namespace

void RUN_TTHREFINE() {
    const std::string& text = FLOWCOM.STRINGIN;
    // Only the first five characters are tested; a line whose first five are blank counts as no
    // answer and reprints the menu.
    const bool blank_start = text.substr(0, 5).find_first_not_of(' ') == std::string::npos;

    if (blank_start) {
        // The heading is shown only on the call that opens the dialogue; later blank lines reprint
        // just the menu.
        if (FLOWCOM.PENDING_CMD == 0) {
            FLOWCOM.PENDING_CMD = pending::TLSQ;
            WRITE_OUT_CR(1);
            WRITE_OUT(" Unit-cell refinement to 2Theta only");
        }
        menu();
    } else {
        int32_t choice = 0;
        const ListReadResult r = list_read(text, {&choice});
        // An unreadable line leaves the command pending and re-prompts. A readable one ends it,
        // running TTHREFINE only for exactly one value from 0 to 6.
        if (r.ok()) {
            FLOWCOM.PENDING_CMD = 0;
            if (r.taken == 1 && choice >= 0 && choice <= 6)
                TTHREFINE(choice);
            else
                WRITE_OUT("INVALID INPUT");
        }
    }

    // The prompt is set only while the command still pends.
    if (FLOWCOM.PENDING_CMD == pending::TLSQ) SET_PROMPT("TLSQ: Input choice>");
}

}  // namespace kelvor
