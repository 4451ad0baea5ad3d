// CEN8: eight-position centering of the reflection at the current position.
#include "centering/Zref_dialogues.h"
#include "instrument/Drive_positions.h"
#include "orientation/UBCALCS.h"
#include "reflections/MATFILE.h"
#include "kit/FILES.h"
#include "kit/Graphics.h"
#include "kit/text_util.h"
#include "state/device.h"
#include "state/flowcontrol.h"
#include "state/kelvor.h"
#include "state/pending.h"
#include "state/reset.h"

namespace kelvor {

namespace {

// Holds the CEN8 dialogue between input lines. step says what the next line answers: 1 the
// parameters, 3 continuing after failures, 4 the chi order, 6 adding to the list. The centring's
// results wait here until the add answer arrives.
struct Cen8Dialogue {
    int32_t step = 0;   // 0 idle, 1 parameters, 3 continue after failures, 4 chi order, 6 add to the list
    int32_t ICONT = 0, ICHI_ORDER = 0;
    std::string prompt;
    // The centering's results, kept for the add question.
    RESULTS_t RESULTS;
    float PHI = 0.0f;
    int32_t NSET = 0;
    float COUNTS = 0.0f;
};

// One instance for the program. The reset it registers once puts every field back to its default.
Cen8Dialogue& cen8() {
    static Cen8Dialogue d;
    [[maybe_unused]] static const bool registered = register_reset([] { d = {}; });
    return d;
}


// Clearing PENDING_CMD stops later input lines from being routed back to RUN_CEN8.
void finish(Cen8Dialogue& d) {
    FLOWCOM.PENDING_CMD = 0;
    d.step = 0;
}

// Centres the reflection where the instrument stands; the add question after
// a success, otherwise the end of the command.
void centre_here(Cen8Dialogue& d) {
    // Setting 1 is where the motors stand now. IERR starts at 1, so a halt that skips the centring
    // still counts as a failure.
    Arr1<float, 4> ANGL;
    RDALLMTR(ANGL);
    int32_t IERR = 1;
    if (FLOWCOM.IFATAL == 0) zref_engines().centre8(ANGL, d.ICONT, d.ICHI_ORDER, d.RESULTS, d.PHI, d.NSET, d.COUNTS, IERR);
    // A halt and a refused or failed centring both end the command without the add question.
    if (FLOWCOM.IFATAL != 0 || IERR != 0) {
        WRITE_OUT_CR(1);
        finish(d);
        return;
    }
    d.prompt = "Add to Reflection List<Y,N>,<Y>? ";
    d.step = 6;
    SET_PROMPT(d.prompt);
}

void add_to_list(const Cen8Dialogue& d) {
    const std::string& line = FLOWCOM.STRINGIN;
    // An empty line becomes ' ', which is not N, so it adds: the default Y of the prompt.
    const char answer = line.empty() ? ' ' : line[0];
    if (answer == 'N' || answer == 'n') {
        WRITE_OUT_CR(1);
        return;
    }
    // The list holds at most NLST entries; with the list full nothing is written or saved.
    if (LISTCOM.NREFLN >= NLST) {
        WRITE_OUT(" Maximum Number of List Items, Not Added.");
        return;
    }
    // The pre-increment gives the new entry's 1-based index. For example, 12 entries make the new
    // one entry 13.
    const int32_t e = ++LISTCOM.NREFLN;
    Arr1<float, 4> ANGL;
    // The stored setting is the true 2theta, omega and chi with PHI beside them, as the centring
    // left them.
    for (int j = 1; j <= 3; ++j) ANGL(j) = d.RESULTS(j);
    ANGL(4) = d.PHI;
    for (int j = 1; j <= 4; ++j) LISTCOM.ANGLST(j, e) = ANGL(j);
    Arr1<float, 3> H;
    // The entry's indices are derived from its stored setting through HCALC rather than kept from
    // anywhere else.
    HCALC(ANGL, H);
    for (int j = 1; j <= 3; ++j) LISTCOM.IHLST(j, e) = H(j);
    LISTCOM.IREF(e) = d.NSET;
    LISTCOM.IUSE(e) = 1;
    LISTCOM.LSTCOUNT(e) = int_part(d.COUNTS);
    // The experiment is saved as soon as the entry is in place.
    WRITE_MATFILE();
    WRITE_OUT_CR(1);
}

}  // namespace

// Returns only step to idle; the other fields keep their values until the next start overwrites
// them.
void reset_cen8_dialogue() { cen8().step = 0; }

void RUN_CEN8() {
    Cen8Dialogue& d = cen8();
    // Any call while CEN8 is not pending starts the dialogue afresh: it shows the centring
    // settings and asks whether to go on.
    if (FLOWCOM.PENDING_CMD != pending::CEN8) {
        d.step = 0;
        FLOWCOM.PENDING_CMD = pending::CEN8;
        d.ICONT = 0;
        d.ICHI_ORDER = 0;
        int32_t IABORT = 0;
        REPORT_ZREF_SETTINGS(0, IABORT);
        WRITE_OUT_CR(1);
        if (IABORT != 0) return finish(d);
        d.prompt = "  Continue with these parameters <Y/N>?";
        d.step = 1;
        SET_PROMPT(d.prompt);
        return;
    }

    // The add answer is taken from STRINGIN as it stands, without read_answer_character, so even
    // an empty line is accepted.
    if (d.step == 6) {
        finish(d);
        add_to_list(d);
        return;
    }
    char answer = ' ';
    if (!read_answer_character(answer)) {
        d.prompt = "Error on input, try again:";
        SET_PROMPT(d.prompt);
        return;
    }
    switch (d.step) {
        case 1:
            if (!is_yes(answer)) {
                WRITE_OUT_CR(1);
                WRITE_OUT("  Use SETUP to change these parameters");
                WRITE_OUT_CR(2);
                return finish(d);
            }
            // With RANGE_LIMITED 1 the run always continues past failures (ICONT 1), and the
            // question about continuing is skipped.
            if (DEVCOM.RANGE_LIMITED == 1) {
                d.ICONT = 1;
                ZREF_QUESTION(3, d.prompt);
                d.step = 4;
            } else {
                ZREF_QUESTION(2, d.prompt);
                d.step = 3;
            }
            break;
        case 3:
            if (is_yes(answer)) d.ICONT = 1;
            ZREF_QUESTION(3, d.prompt);
            d.step = 4;
            break;
        case 4:
            if (is_yes(answer)) d.ICHI_ORDER = 1;
            // Centres straight away; whatever centre_here sets up replaces the prompt below.
            return centre_here(d);
        // Any other step ends the command.
        default:
            return finish(d);
    }
    SET_PROMPT(d.prompt);
}

}  // namespace kelvor
