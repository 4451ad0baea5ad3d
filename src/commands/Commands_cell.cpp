// CELL and OM: the orientation matrix set by hand, from a cell (U the
// identity) or as three typed rows.
#include <cmath>

#include "commands/Commands.h"
#include "commands/Commands_input.h"
#include "orientation/Unitcell.h"
#include "reflections/MATFILE.h"
#include "kit/DISPLAY.h"
#include "kit/FILES.h"
#include "kit/Graphics.h"
#include "kit/list_input.h"
#include "state/flowcontrol.h"
#include "state/kelvor.h"
#include "state/pending.h"
#include "state/reset.h"

namespace kelvor {

namespace {

// OM's typed matrix and the row asked for next.
float om_ubt[9] = {};
int om_row = 1;
[[maybe_unused]] const bool om_registered = register_reset([] {
    for (float& x : om_ubt) x = 0.0f;
    om_row = 1;
});

void om_prompt() { SET_PROMPT("OM: Input UB line " + std::to_string(om_row) + ">"); }

}  // namespace

void GETCELL() {
    auto& F = FLOWCOM;
    const char* prompt = "CELL: Input new cell>";
    if (F.PENDING_CMD != pending::CELL) {
        F.PENDING_CMD = pending::CELL;
        DISPLAY_CELL();
        SET_PROMPT(prompt);
        return;
    }

    float temp[6] = {};
    const ListReadResult r =
        list_read(F.STRINGIN, {&temp[0], &temp[1], &temp[2], &temp[3], &temp[4], &temp[5]});
    if (!r.ok()) {
        SET_PROMPT(prompt);
        return;
    }
    F.PENDING_CMD = 0;
    if (std::fabs(temp[0]) <= 0.001f) return;

    // Angles left out (or typed below 1 degree) are right angles.
    for (int i = 3; i < 6; ++i)
        if (std::fabs(temp[i]) < 1.0f) temp[i] = 90.0f;
    // A cell that cannot close keeps the orientation there is: CALCB's
    // message stands alone and nothing is saved.
    float b[9];
    if (!CALCB(temp, b)) return;
    for (int i = 1; i <= 6; ++i) UBCOM.CELL(i) = temp[i - 1];
    for (int n = 0; n < 9; ++n) UBCOM.B.data()[n] = UBCOM.UB.data()[n] = b[n];
    WRITE_MATFILE();
    OMTOB(0);
}

void ENTOM() {
    auto& F = FLOWCOM;
    if (F.PENDING_CMD != pending::OM) {
        F.PENDING_CMD = pending::OM;
        WRITE_OUT_CR(1);
        WRITE_OUT("Enter new UB on 3 lines:");
        WRITE_OUT_CR(1);
        om_row = 1;
        om_prompt();
        return;
    }

    float row[3];
    switch (commands::read_matrix_row(F.STRINGIN, row)) {
        case commands::RowAnswer::again:
            om_prompt();
            return;
        case commands::RowAnswer::ends:
            F.PENDING_CMD = 0;
            commands::say_matrix_unchanged();
            return;
        case commands::RowAnswer::accepted:
            break;
    }
    const Mat3Ref ubt(om_ubt);
    for (int j = 1; j <= 3; ++j) ubt(om_row, j) = row[j - 1];
    if (om_row < 3) {
        ++om_row;
        om_prompt();
        return;
    }
    F.PENDING_CMD = 0;
    // A matrix without a cell is refused: the one there was stays, unsaved.
    if (commands::take_new_ub(ubt, false)) WRITE_MATFILE();
}

}  // namespace kelvor
