// A dialog built from a template, asked on a console: page by page, each
// control in template order with its current value; a blank answer keeps
// the value.  A radio group is one question (a number or a caption), a check
// box a Y/N question, an edit (with the edits joined to it) a line of values.
// A choice typed is passed to the model also when it is the one shown.
// Disabled controls are not asked.  Buttons and boxes act on the model at
// once through its callbacks, as clicks in a window do, so the questions
// that follow see their effect.  At the end: OK, Cancel, or a page to go
// over again.  A question nobody can answer any more cancels the dialog.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dialogs.h"

namespace kelvor::platform {

struct FormIo {
    // Asks the question and reads the answer; false when no answer can come.
    std::function<bool(std::string_view question, std::string& answer)> ask;
    // Writes one line.
    std::function<void(std::string_view line)> say;
};

// Runs the form of a dialog that has a template; returns DIALOG_OK or
// DIALOG_CANCEL.
int run_console_form(DialogModel& dialog, const FormIo& io);

// The values of one answer: separated by blanks or by a comma with optional
// blanks around it; an empty value (two commas in a row, or a comma first)
// is returned as none.
std::vector<std::optional<std::string>> split_values(std::string_view answer);

}  // namespace kelvor::platform
