// UBIM and UBEX: orientation matrices brought in from, and shown for, another
// axis convention through the preset transformations of the profile.
#include <string>

#include "commands/Commands.h"
#include "commands/Commands_input.h"
#include "orientation/UBCALCS.h"
#include "orientation/Unitcell.h"
#include "reflections/MATFILE.h"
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

constexpr const char* CHOICE_PROMPT = " Input choice of matrix>";

// UBIM: 1 typing rows, 2 choosing the preset.
int ubim_step = 0;
int ubim_row = 1;
float ubim_ubt[9] = {};
[[maybe_unused]] const bool ubim_registered = register_reset([] {
    ubim_step = 0;
    ubim_row = 1;
    for (float& x : ubim_ubt) x = 0.0f;
});

void ubim_row_prompt() { SET_PROMPT("UBIM: Input UB line " + std::to_string(ubim_row) + ">"); }

void copy_preset(int n, Mat3Ref AT) {
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) AT(i, j) = TRANCOM.TRANUB(n, i, j);
}

// The answer to " Input choice of matrix>": the preset number (0 for none,
// also for a blank line or a negative number), or -1 when the line must be
// asked again (unreadable, or beyond the presets loaded).
int read_choice() {
    int32_t n = 0;
    if (!list_read(FLOWCOM.STRINGIN, {&n}).ok()) {
        SET_PROMPT(CHOICE_PROMPT);
        return -1;
    }
    if (n < 0) n = 0;
    if (n > TRANCOM.NTRANUB) {
        SET_PROMPT("Invalid choice, try again:");
        return -1;
    }
    return n;
}

void ubim_rows() {
    auto& F = FLOWCOM;
    float row[3];
    // A blank line ends the import, as a row of zeros does.
    const commands::RowAnswer answer =
        commands::blank_line(F.STRINGIN) ? commands::RowAnswer::ends : commands::read_matrix_row(F.STRINGIN, row);
    switch (answer) {
        case commands::RowAnswer::again:
            ubim_row_prompt();
            return;
        case commands::RowAnswer::ends:
            F.PENDING_CMD = 0;
            ubim_step = 0;
            commands::say_matrix_unchanged();
            return;
        case commands::RowAnswer::accepted:
            break;
    }
    const Mat3Ref ubt(ubim_ubt);
    for (int j = 1; j <= 3; ++j) ubt(ubim_row, j) = row[j - 1];
    if (++ubim_row <= 3) {
        ubim_row_prompt();
        return;
    }
    ubim_step = 2;
    WRITE_OUT_CR(1);
    WRITE_OUT("     The preloaded transformation matrices are:");
    commands::list_presets("    0: No transformation");
    WRITE_OUT_CR(1);
    SET_PROMPT(CHOICE_PROMPT);
}

void ubim_choice() {
    const int n = read_choice();
    if (n < 0) return;
    FLOWCOM.PENDING_CMD = 0;
    ubim_step = 0;
    float ub[9];
    if (n == 0) {
        for (int k = 0; k < 9; ++k) ub[k] = ubim_ubt[k];
    } else {
        float at[9];
        copy_preset(n, at);
        LWMATMUL(at, ubim_ubt, ub);
    }
    // A matrix without a cell is refused: the one there was stays, unsaved.
    if (commands::take_new_ub(ub, true)) WRITE_MATFILE();
}

}  // namespace

void UBIMPORT() {
    auto& F = FLOWCOM;
    if (F.PENDING_CMD != pending::UBIM) {
        F.PENDING_CMD = pending::UBIM;
        ubim_step = 1;
        ubim_row = 1;
        for (float& v : ubim_ubt) v = 0.0f;
        WRITE_OUT("     Import Utility for UB matrices");
        WRITE_OUT("Enter UB on 3 lines (0,0,0 exits):");
        WRITE_OUT_CR(1);
        ubim_row_prompt();
        return;
    }
    if (ubim_step == 2)
        ubim_choice();
    else
        ubim_rows();
}

void UBEXPORT() {
    auto& F = FLOWCOM;
    if (F.PENDING_CMD != pending::UBEX) {
        F.PENDING_CMD = pending::UBEX;
        WRITE_OUT("     Export Utility for UB matrices");
        WRITE_OUT("     The preloaded transformation matrices are:");
        commands::list_presets("  0: No transformation");
        WRITE_OUT_CR(1);
        SET_PROMPT(CHOICE_PROMPT);
        return;
    }

    const int n = read_choice();
    if (n < 0) return;
    F.PENDING_CMD = 0;
    float ubt[9];
    if (n == 0) {
        for (int k = 0; k < 9; ++k) ubt[k] = UBCOM.UB.data()[k];
    } else {
        float at[9];
        copy_preset(n, at);
        float det = 0.0f;
        int32_t ierr = 0;
        // MINV reports a preset with a zero row itself; one whose rows are
        // dependent otherwise would give an inverse of rounding noise.
        const bool dependent = !independent_columns(at, SINGULAR_NORMALISED_DET);
        MINV(at, at, 3, 3, det, ierr);
        if (ierr != 0) return;
        if (dependent) {
            WRITE_OUT("  Singular matrix.");
            return;
        }
        LWMATMUL(at, UBCOM.UB, ubt);
    }
    WRITE_OUT("   The transformed matrix is:");
    const Mat3Cref T(ubt);
    for (int i = 1; i <= 3; ++i) WRITE_OUT(Line().x(5).f(T(i, 1), 10, 5).f(T(i, 2), 10, 5).f(T(i, 3), 10, 5).str());
    WRITE_OUT_CR(1);
}

}  // namespace kelvor
