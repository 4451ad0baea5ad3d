/*
 * Helpers shared by the cell and matrix dialogues, working on the shared blocks FLOWCOM, TRANCOM
 * and UBCOM. The line readers parse one typed line with list_read and write nothing back when it
 * is refused. blank_line_toggles flips PENDING_CMD so that a command typed alone starts to wait
 * and a later blank line ends it; prompt_while_pending then sets the prompt again only while that
 * code still waits. take_new_ub checks a matrix, installs it and has OMTOB validate it, putting
 * the old state back when it is refused.
 */
#include "commands/Commands_input.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "orientation/Unitcell.h"
#include "reflections/MATFILE.h"
#include "kit/DISPLAY.h"
#include "kit/FILES.h"
#include "kit/fortran_format.h"
#include "kit/Graphics.h"
#include "kit/list_input.h"
#include "kit/option_words.h"
#include "kit/text_util.h"
#include "state/flowcontrol.h"
#include "state/kelvor.h"

namespace kelvor::commands {

namespace {

// A value below this in magnitude counts as zero: 5e-7 in each column ends the dialogue, while
// 1e-5 in any one column is an accepted row.
constexpr float ZERO_ROW = 1.0e-6f;
// Names are padded to this width so the listed lines line up whatever the lengths of the stored
// names.
constexpr std::size_t PRESET_NAME_LENGTH = 40;

}  // namespace

bool blank_line(std::string_view s) { return s.find_first_not_of(' ') == std::string_view::npos; }

RowAnswer read_matrix_row(std::string_view line, float row[3]) {
    float v[3] = {0.0f, 0.0f, 0.0f};
    const ListReadResult r = list_read(line, {&v[0], &v[1], &v[2]});
    // The caller's row is left untouched on a refused line, so it keeps whatever it held before.
    if (!r.ok() || r.taken < 3) return RowAnswer::again;
    if (std::fabs(v[0]) < ZERO_ROW && std::fabs(v[1]) < ZERO_ROW && std::fabs(v[2]) < ZERO_ROW)
        return RowAnswer::ends;
    for (int k = 0; k < 3; ++k) row[k] = v[k];
    return RowAnswer::accepted;
}

void say_matrix_unchanged() { WRITE_OUT(" Orientation Matrix not changed"); }

bool blank_line_toggles(int32_t code) {
    auto& F = FLOWCOM;
    if (!first_five_blank(F.STRINGIN)) return false;
    // Another command that is waiting is replaced by CODE, not ended.
    F.PENDING_CMD = F.PENDING_CMD == code ? 0 : code;
    return true;
}

void prompt_while_pending(int32_t code, std::string_view prompt) {
    if (FLOWCOM.PENDING_CMD == code) SET_PROMPT(prompt);
}

char answer_char(std::string_view line) {
    std::string word;
    const ListReadResult r = list_read(line, {&word});
    if (!r.ok() || word.empty()) return ' ';
    return word[0];
}


void list_presets(std::string_view zero_line) {
    WRITE_OUT(zero_line);
    // The count is clamped so that it never indexes past the name table; a negative count lists
    // only the zero line.
    const int n = std::clamp(TRANCOM.NTRANUB, 0, NTRANUB_MAX);
    for (int k = 1; k <= n; ++k)
        WRITE_OUT(Line().i(k, 5).a(":").a(pad_right(TRANCOM.TRANUB_NAME(k), PRESET_NAME_LENGTH)).str());
}

bool take_new_ub(Mat3Cref M, bool show_matrix) {
    // Each element is written with six decimals in ten columns: one the
    // experiment file cannot hold would be lost at its next reading.
    for (int n = 0; n < 9; ++n)
        if (!fits_f(M.data()[n], 10, 6)) {
            report_unstorable();
            return false;
        }
    UBCOM_t& U = UBCOM;
    // The copies are taken before the write, so whatever OMTOB leaves in UB, B and CELL when it
    // refuses the matrix can be undone.
    const auto ub = U.UB;
    const auto b = U.B;
    const auto cell = U.CELL;
    for (int n = 0; n < 9; ++n) U.UB.data()[n] = M.data()[n];
    if (show_matrix) DISPLAY_UB();
    // OMTOB(0) true means the cell was derived and shown, so the new matrix stays.
    if (OMTOB(0)) return true;
    U.UB = ub;
    U.B = b;
    U.CELL = cell;
    return false;
}

}  // namespace kelvor::commands
