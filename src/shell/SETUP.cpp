#include "shell/SETUP.h"

#include <string>

#include "reflections/MATFILE.h"
#include "shell/FILES.h"
#include "shell/text_util.h"
#include "state/flowcontrol.h"

namespace kelvor {

namespace {

constexpr int32_t CODE_SET = 24;

// Option numbers as SET remembers them between the lines of a dialogue.
enum Option : int32_t { NONE = 0, TITLE = 1, WAVE = 2, CENT = 3, DEV = 4, DATF = 5, MAT = 6, LOG = 8, DATA = 9, FIT = 10 };

struct Key {
    const char* text;
    Option option;
};

// Searched in this order; the first key found anywhere in the text wins,
// also inside a longer word.
constexpr Key KEYS[] = {{"TITLE", TITLE}, {"WAVE", WAVE}, {"CENT", CENT}, {"DEV", DEV}, {"MAT", MAT},
                        {"DATF", DATF},   {"LOG", LOG},   {"DATA", DATA}, {"FIT", FIT}};

Option remembered = NONE;
std::string matfile_name;   // the experiment name the browser offered last

bool first_five_blank(const std::string& s) {
    const std::string p = pad_right(s, 5);
    return p.find_first_not_of(' ') >= 5;
}

Option find_option(std::string text) {
    text = pad_right(text, 80);
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    for (const Key& k : KEYS)
        if (text.find(k.text) != std::string::npos) return k.option;
    return NONE;
}

// Runs one call of the option's routine; false when the option is not
// part of the program yet.
bool run_option(Option o) {
    switch (o) {
        case MAT: {
            int32_t ierr = 0;
            MATFILE(0, matfile_name, ierr);
            FLOWCOM.PENDING_CMD = 0;
            return true;
        }
        case DATF:
            SET_DATFILE();
            return true;
        default:
            return false;
    }
}

}  // namespace

void RUN_SET() {
    FLOWCOM_t& F = FLOWCOM;
    if (F.PENDING_CMD == 0 && first_five_blank(F.STRINGIN)) {
        WRITE_OUT_CR(1);
        WRITE_OUT(" OPTIONS FOR THE SET COMMAND ARE: ");
        WRITE_OUT_CR(1);
        WRITE_OUT("TITLE  WAVE  CENTRE (or CENTER)  DEVICE  DATA  MATFILE  DATFILE  LOG     FIT");
    } else if (remembered == NONE || F.PENDING_CMD != CODE_SET) {
        // A new SET command (a dialogue dropped from outside counts as ended).
        F.PENDING_CMD = CODE_SET;
        remembered = find_option(F.STRINGIN);
        if (!run_option(remembered)) {
            WRITE_OUT(" OPTION NOT RECOGNISED");
            remembered = NONE;
            F.PENDING_CMD = 0;
        }
    } else {
        run_option(remembered);
    }
    if (F.PENDING_CMD == 0) {
        remembered = NONE;
        WRITE_MATFILE();
    }
}

void reset_set_dialogue() { remembered = NONE; }

}  // namespace kelvor
