// Command CLSQ: the choice of crystal system, as argument or from the menu,
// for the constrained refinement of orientation/Unitcell_clsq.

#include <string>

#include "commands/Commands.h"
#include "orientation/Unitcell.h"
#include "orientation/Unitcell_constrained.h"
#include "kit/FILES.h"
#include "kit/Graphics.h"
#include "kit/list_input.h"
#include "state/flowcontrol.h"
#include "state/kelvor.h"
#include "state/pending.h"

namespace kelvor {

// A line whose first five characters are blank, or which is shorter than that, opens the menu when
// nothing is pending and closes it when something is. Any other line is read as the crystal
// system's number, whether it comes with the command or answers the menu.
void RUN_LSVEC() {
    const std::string& text = FLOWCOM.STRINGIN;
    const bool blank_start = text.substr(0, 5).find_first_not_of(' ') == std::string::npos;

    if (blank_start) {
        // A blank line while the menu is waiting ends CLSQ without refining.
        if (FLOWCOM.PENDING_CMD != 0) {
            FLOWCOM.PENDING_CMD = 0;
        } else {
            // The use flags of the held entries are added up, and their sum must reach 3 before
            // the menu is offered. For example, flags 1, 1, 0 and 1 sum to 3 and are enough.
            long long flags = 0;
            const int nrefln = list_entries_held();
            for (int i = 1; i <= nrefln; ++i) flags += LISTCOM.IUSE(i);
            if (flags < 3) {
                WRITE_OUT(std::string("Too Few Reflections with use ") + "flags set for Least Squares");
            } else {
                FLOWCOM.PENDING_CMD = pending::CLSQ;
                WRITE_OUT_CR(1);
                WRITE_OUT(std::string("Crystal Systems: 1-Monoclinic (B-unique)") + ", 2-Monoclinic (C-unique)");
                WRITE_OUT(std::string("3-Orthorhombic, 4-Tetragonal,") + " 5-Hexagonal, 6-Cubic, 7-Rhombohedral");
            }
        }
    } else {
        int32_t choice = 0;
        const ListReadResult r = list_read(text, {&choice});
        // A line that does not read as exactly one value changes nothing, so a waiting menu asks
        // again. A choice outside 1 to 7 is reported, and it ends CLSQ just as a valid choice
        // does.
        if (r.ok() && r.taken == 1) {
            if (choice >= 1 && choice <= 7)
                LSVEC(choice);
            else
                WRITE_OUT(" INVALID INPUT");
            WRITE_OUT_CR(1);
            FLOWCOM.PENDING_CMD = 0;
        }
    }

    // The prompt is set only while the menu still waits for a choice.
    if (FLOWCOM.PENDING_CMD == pending::CLSQ) SET_PROMPT("CLSQ: Input choice>");
}

}  // namespace kelvor
