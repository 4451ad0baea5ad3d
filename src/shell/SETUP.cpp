#include "shell/SETUP.h"

#include <string>

#include "datacollection/run_data_dialog.h"
#include "reflections/MATFILE.h"
#include "kit/DISPLAY.h"
#include "kit/FILES.h"
#include "shell/SETUP_dialogues.h"
#include "kit/option_words.h"
#include "state/files.h"
#include "state/flowcontrol.h"
#include "state/pending.h"
#include "state/reset.h"

namespace kelvor {

namespace {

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
[[maybe_unused]] const bool set_registered = register_reset([] {
    remembered = NONE;
    matfile_name.clear();
});

Option find_option(std::string& text) {
    upper_case_in_place(text);
    for (const Key& k : KEYS)
        if (contains(text, k.text)) return k.option;
    return NONE;
}

// One call of the option's routine.
void run_option(Option o) {
    switch (o) {
        case TITLE: return SET_TITLE();
        case WAVE: return SET_WAVE();
        case CENT: return SET_CENTER();
        case DEV: return SET_DEVICE();
        case MAT: {
            int32_t ierr = 0;
            MATFILE(0, matfile_name, ierr);
            FLOWCOM.PENDING_CMD = 0;
            return;
        }
        case DATF: return SET_DATFILE();
        case LOG: return SET_LOG();
        case DATA:
            RUN_DATA_DIALOG();
            FLOWCOM.PENDING_CMD = 0;
            return;
        case FIT: return SET_FIT();
        case NONE: return;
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
    } else if (remembered == NONE || F.PENDING_CMD != pending::SET) {
        // A new SET command.  A dialogue dropped from outside counts as
        // ended, and the new one starts from its first question.
        reset_set_dialogue();
        F.PENDING_CMD = pending::SET;
        remembered = find_option(F.STRINGIN);
        if (remembered == NONE) {
            WRITE_OUT(" OPTION NOT RECOGNISED");
            F.PENDING_CMD = 0;
        } else {
            run_option(remembered);
        }
    } else {
        run_option(remembered);
    }
    if (F.PENDING_CMD == 0) {
        remembered = NONE;
        // Without an experiment (the choice was given up) there is nothing to save.
        if (FILECOM.MATFILE_OPEN != 0) WRITE_MATFILE();
    }
}

void reset_set_dialogue() {
    remembered = NONE;
    reset_set_dialogues();
}

}  // namespace kelvor
