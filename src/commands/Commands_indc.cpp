// Command INDC: the dialogue around the search of orientation/Unitcell_index.

#include <string>

#include "commands/Commands.h"
#include "orientation/UBCALCS.h"
#include "orientation/Unitcell.h"
#include "orientation/Unitcell_index.h"
#include "orientation/Unitcell_lsq.h"
#include "kit/DISPLAY.h"
#include "kit/FILES.h"
#include "kit/Graphics.h"
#include "kit/list_input.h"
#include "kit/text_util.h"
#include "state/IPOINTCOM.h"
#include "state/flowcontrol.h"
#include "state/kelvor.h"
#include "state/pending.h"
#include "state/reset.h"

namespace kelvor {

namespace {

const char* const HALTED_LINE = " INDC halted by user: matrix, indices and experiment file are as before INDC";

// The dialogue's state from one line to the next.
struct indc_state {
    int step = 1;                    // 1 tolerances awaited, 2 keep answer awaited
    int32_t nipoint = 0;
    Arr2<float, 3, 3> gstar;         // reciprocal metric tensor of the trial cell
    Arr2<float, 3, 3> ub_copy;       // matrix and indices before INDC, for the restore
    Arr2<float, 3, NLST> ihlst_copy;
    Arr1<int32_t, NLST> iuse_copy;   // the entries in use before the stray spots were left out
    std::string prompt;
};
indc_state st;
[[maybe_unused]] const bool indc_registered = register_reset([] { st = {}; });

void start() {
    st.ub_copy = UBCOM.UB;
    st.ihlst_copy = LISTCOM.IHLST;
    st.iuse_copy = LISTCOM.IUSE;

    st.nipoint = 0;
    const int nrefln = list_entries_held();
    for (int i = 1; i <= nrefln; ++i)
        if (LISTCOM.IUSE(i) != 0) IPOINTCOM.IPOINT(++st.nipoint) = i;
    if (st.nipoint < 3) {
        WRITE_OUT("Number of Reflections is too small for INDC");
        return;
    }

    float det = 0.0f;
    METR(UBCOM.CELL, st.gstar, det);

    FLOWCOM.PENDING_CMD = pending::INDC;
    WRITE_OUT("For indexing to succeed, unit-cell parameters must be close to the correct ones");
    WRITE_OUT("If indexing fails, change the unit-cell parameters with the CELL command");
    WRITE_OUT_CR(1);
    st.prompt = std::string("Tolerance for 2Theta and Eulerian angles ") + " <1.0,1.0>: ";
    st.step = 1;
    SET_PROMPT(st.prompt);
}

void tolerances() {
    float tol[2] = {0.0f, 0.0f};
    if (!list_read(FLOWCOM.STRINGIN, {&tol[0], &tol[1]}).ok()) {
        SET_PROMPT(st.prompt);
        return;
    }
    for (float& t : tol)
        if (t == 0.0f) t = 1.0f;

    int32_t ierr = 0;
    GENUB(st.gstar, st.nipoint, tol, ierr);
    if (ierr == 2) {
        // Halted: nothing of the search is kept, nothing saved; the halt
        // ends a macro as every halt does.
        WRITE_OUT(HALTED_LINE);
        WRITE_OUT_CR(1);
        UBCOM.UB = st.ub_copy;
        LISTCOM.IHLST = st.ihlst_copy;
        FLOWCOM.IFATAL = 1;
        FLOWCOM.PENDING_CMD = 0;
        return;
    }
    if (ierr != 0) {
        WRITE_OUT("INDEXING HAS FAILED");
        WRITE_OUT("Try improving the unit-cell parameters with the CELL command");
        WRITE_OUT_CR(1);
        UBCOM.UB = st.ub_copy;
        FLOWCOM.PENDING_CMD = 0;
        return;
    }

    // Every entry, used or not, takes the indices of the new matrix as
    // calculated; the refinement rounds those it uses.  A used entry takes
    // them as the report worked them out, so that they round to the
    // indices it printed: from the setting's angles the two calculations
    // differ in the last digits, which near a half between two indices
    // would give the refinement another index than the operator was shown.
    const int nrefln = list_entries_held();
    for (int i = 1; i <= nrefln; ++i) HCALC(LISTCOM.ANGLST.col(i), LISTCOM.IHLST.col(i));
    // The stray spots the report named are none of the crystal's
    // reflections, and the badly centred reflections it named lie too far
    // off to serve: out of use, they stay out of the refinement, and keep
    // HCALC's indices as the other unused entries do.
    for (const int32_t n : SEARCH_STRAYS()) LISTCOM.IUSE(IPOINTCOM.IPOINT(n)) = 0;
    for (const int32_t n : SEARCH_BADLY_CENTRED()) LISTCOM.IUSE(IPOINTCOM.IPOINT(n)) = 0;
    for (int n = 1; n <= st.nipoint; ++n)
        if (LISTCOM.IUSE(IPOINTCOM.IPOINT(n)) != 0) SEARCH_INDICES(n, LISTCOM.IHLST.col(IPOINTCOM.IPOINT(n)));
    // The reflections an indexing the others do not confirm leaves
    // unindexed stay in use, but out of its refinement: refined under the
    // indices nearest to them (a degree or more off), they would spoil the
    // cell it offers.
    const Arr1<int32_t, NLST> in_use = LISTCOM.IUSE;
    for (const int32_t n : SEARCH_UNINDEXED()) LISTCOM.IUSE(IPOINTCOM.IPOINT(n)) = 0;
    LSQ(1);
    for (const int32_t n : SEARCH_UNINDEXED()) LISTCOM.IUSE(IPOINTCOM.IPOINT(n)) = in_use(IPOINTCOM.IPOINT(n));
    DISPLAY_CELL();
    DISPLAY_CELL_ESD();
    WRITE_OUT_CR(1);

    st.prompt = "Do you want to keep this cell? (Y/N)<N>?";
    st.step = 2;
    SET_PROMPT(st.prompt);
}

void keep_answer() {
    const std::string& a = FLOWCOM.STRINGIN;
    const size_t first = a.find_first_not_of(' ');
    const bool yes = first != std::string::npos && is_yes(a[first]);
    if (yes) {
        save_experiment();
    } else {
        UBCOM.UB = st.ub_copy;
        LISTCOM.IHLST = st.ihlst_copy;
        LISTCOM.IUSE = st.iuse_copy;
        WRITE_OUT_CR(1);
        WRITE_OUT("   Previous unit cell and UB has been restored, cell now is:");
        OMTOB(0);
        save_experiment();
    }
    FLOWCOM.PENDING_CMD = 0;
}

}  // namespace

void INDXC() {
    if (FLOWCOM.PENDING_CMD != pending::INDC)
        start();
    else if (st.step == 1)
        tolerances();
    else
        keep_answer();
}

}  // namespace kelvor
