// NOTE and TEST: free text for the experiment log, and the size of the text
// in the scan plot.
#include <cmath>
#include <string>

#include "commands/Commands.h"
#include "kit/FILES.h"
#include "kit/Graphics.h"
#include "kit/fortran_format.h"
#include "kit/list_input.h"
#include "state/flowcontrol.h"
#include "state/graphics.h"
#include "state/pending.h"

namespace kelvor {

namespace {

constexpr const char* TEST_PROMPT = "     Enter width and height of chars: ";

}  // namespace

// The note's lines reach the experiment log as the dispatcher records every
// typed line behind its prompt; the handler only watches for the end.
void RUN_NOTE() {
    auto& F = FLOWCOM;
    if (F.PENDING_CMD != pending::NOTE) {
        F.PENDING_CMD = pending::NOTE;
        WRITE_OUT_CR(1);
        WRITE_OUT(std::string(20, '*') + "NOTE" + std::string(20, '*'));
        WRITE_OUT(" type EXIT to exit");
        SET_PROMPT("NOTE >");
        return;
    }
    // The word in the first four characters: "exited" begins with exit.
    std::string word;
    const ListReadResult r = list_read(std::string_view(F.STRINGIN).substr(0, 4), {&word});
    if (!r.ok() || word == "exit" || word == "EXIT") {
        F.PENDING_CMD = 0;
        return;
    }
    SET_PROMPT("NOTE >");
}

void TEST() {
    auto& F = FLOWCOM;
    if (F.PENDING_CMD != pending::TEST) {
        F.PENDING_CMD = pending::TEST;
        SET_PROMPT(TEST_PROMPT);
        return;
    }
    float w = 0.0f, h = 0.0f;
    list_read(F.STRINGIN, {&w, &h});   // what cannot be read stays 0
    auto& size = CHARCOM.PLOT_CHARSIZE;
    if (std::fabs(w) + std::fabs(h) > 0.01f) {
        size(1) = w;
        size(2) = h;
        SET_PROMPT(TEST_PROMPT);
        return;
    }
    F.PENDING_CMD = 0;
    WRITE_OUT(Line("    The text size is now: ").f(size(1), 6, 2).f(size(2), 6, 2).str());
}

}  // namespace kelvor
