// Pieces shared by the cell and matrix commands: typed matrix rows, one-letter
// answers, the preset list and the taking over of a new orientation matrix.
#pragma once

#include <cstdint>
#include <string_view>

#include "state/real_views.h"

namespace kelvor::commands {

// A row of a typed matrix.  A blank line holds fewer than three values: it
// asks for the row again (a dialogue that ends on a blank line tests for it
// before).
enum class RowAnswer {
    accepted,    // three readable values, not all zero
    again,       // unreadable, or fewer than three values: ask for the row again
    ends,        // a row of three zeros (each below 1e-6 in magnitude)
};
RowAnswer read_matrix_row(std::string_view line, float row[3]);

// True when the line holds nothing but blanks.
bool blank_line(std::string_view s);

// The line written when a matrix dialogue ends without a new matrix.
void say_matrix_unchanged();

// The blank answer of a command that acts on one line after the other: when
// columns 1 to 5 of STRINGIN are blank, the command typed alone starts to
// wait under CODE, and a command that waits ends.  True when the line was
// blank (and so has been dealt with).
bool blank_line_toggles(int32_t code);

// PROMPT is set again while CODE is still pending.
void prompt_while_pending(int32_t code, std::string_view prompt);

// The first character of the first free-format value of the line, or a blank
// when the line holds none (an empty line) or cannot be read.
char answer_char(std::string_view line);

// The preset transformations of the profile, one line each, after the line
// for choice 0 (whose indent differs between import and export).
void list_presets(std::string_view zero_line);

// UB := M (stored by columns) and the cell derived from it and shown; with
// show_matrix the new matrix is shown first.  A matrix that gives no cell is
// refused with OMTOB's message: UB, B and CELL are put back and false
// returned.  So is a matrix with an element the experiment file cannot
// hold, with the message of such values.  Saves nothing.
bool take_new_ub(Mat3Cref M, bool show_matrix);

}  // namespace kelvor::commands
