// The ZREF command and what the eight-position commands share: the count of
// flagged entries, the settings report and the questions.
#include <cmath>

#include "centering/CENTER.h"
#include "centering/Zref_Commands.h"
#include "centering/Zref_dialogues.h"
#include "centering/Zref_order.h"
#include "instrument/Drive_positions.h"
#include "kit/DISPLAY.h"
#include "kit/FILES.h"
#include "kit/Graphics.h"
#include "kit/fortran_format.h"
#include "kit/list_input.h"
#include "kit/text_util.h"
#include "state/device.h"
#include "state/flowcontrol.h"
#include "state/kelvor.h"
#include "state/newdif.h"
#include "state/pending.h"
#include "state/reset.h"

namespace kelvor {

namespace {

// The first question, asked once the settings report has been written; only a yes goes on to
// question 1.
constexpr const char* PROMPT_CONTINUE = "  Continue with these parameters <Y/N>?";

// State kept between calls of RUN_ZREF while its code is pending. ZREF_STEP is the step whose
// answer is awaited (0 none, 1 the continue question, 2 to 5 as ZREF_ANSWER takes them); ICALC,
// ICONT and ORDER_MODE collect the answers handed to the engines.
struct ZrefDialogue {
    int32_t ZREF_STEP = 0;
    int32_t NFLAGGED = 0;
    int32_t ICALC = 0, ICONT = 0, ORDER_MODE = 0;
    std::string prompt;
};

// One dialogue for the program, built on the first call; the reset registered then puts every
// field back to its default.
ZrefDialogue& zref() {
    static ZrefDialogue d;
    [[maybe_unused]] static const bool registered = register_reset([] { d = {}; });
    return d;
}


// ORDER_MODE 0 runs the series in list order, the only engine given ICONT; 1 or 2 runs the
// optimised order. PENDING_CMD is cleared again after the engine returns, so the dialogue ends
// closed whatever the engine left in it.
void run_series(ZrefDialogue& d) {
    d.ZREF_STEP = 0;
    FLOWCOM.PENDING_CMD = 0;   // no line is read while the series runs
    int32_t IERR = 0;
    if (d.ORDER_MODE == 0)
        zref_engines().list_order(d.ICONT, d.ICALC, IERR);
    else
        zref_engines().ordered(d.ICALC, d.ORDER_MODE, IERR);
    FLOWCOM.PENDING_CMD = 0;
}

// Hands its arguments to CENTER8 as they are, giving the engine table a function of exactly the
// pointer's type.
void centre8(RealsCref<4> ANGL, int32_t ICONT, int32_t ICHI_ORDER, RESULTS_t& RESULTS, float& PHI, int32_t& NSET,
             float& COUNTS, int32_t& IERR) {
    CENTER8(ANGL, ICONT, ICHI_ORDER, RESULTS, PHI, NSET, COUNTS, IERR);
}

constexpr ZrefEngines PROGRAM_ENGINES{ZREF, ZREF_ORDER, centre8};

}  // namespace

// Copied from PROGRAM_ENGINES on the first call; the registered reset copies them back, so
// pointers put in their place last only until a reset.
ZrefEngines& zref_engines() {
    static ZrefEngines e = PROGRAM_ENGINES;
    [[maybe_unused]] static const bool registered = register_reset([] { e = PROGRAM_ENGINES; });
    return e;
}

// Only the first character counts, so "YES" and "Y" give the same answer.
bool read_answer_character(char& answer) {
    answer = ' ';
    std::string word;
    if (!list_read(FLOWCOM.STRINGIN, {&word}).ok()) return false;
    if (!word.empty()) answer = word[0];
    return true;
}

void ZREF_QUESTION(int32_t IQ, std::string& TEXT) {
    switch (IQ) {
        case 1: TEXT = "  Do you want centering on calc positions or list angles? (C,A)<C>:"; break;
        case 2: TEXT = "  Do you want centering to continue after failures? (Y,N)<N>:"; break;
        case 3: TEXT = "  Do you want the chi order of measurement to be optimised? (Y,N)<N>:"; break;
        case 4: TEXT = "  Do you want the phi order of measurement to be optimised? (Y,N)<N>:"; break;
        default: break;
    }
}

// The step number is not the question number: step 4 awaits question 2 and step 5 awaits question
// 4.
ZrefNext ZREF_ANSWER(char answer, int32_t& STEP, int32_t& ICALC, int32_t& ICONT, int32_t& ORDER_MODE,
                     std::string& PROMPT) {
    switch (STEP) {
        case 2:
            // Anything but A or a, a blank line included, gives calc positions (the default C).
            ICALC = (answer == 'A' || answer == 'a') ? 0 : 1;
            ZREF_QUESTION(3, PROMPT);
            STEP = 3;
            return zref_ask;
        case 3:
            // Both are cleared first so that only a yes or the range limit sets them.
            ORDER_MODE = 0;
            ICONT = 0;
            if (is_yes(answer)) {
                ORDER_MODE = 1;
                ICONT = 1;
                // With FIXED_PHI_MODE 0 the phi question is not asked and the series starts in chi
                // order (ORDER_MODE 1).
                if (DEVCOM.FIXED_PHI_MODE == 0) return zref_run;
                ZREF_QUESTION(4, PROMPT);
                STEP = 5;
            } else if (DEVCOM.RANGE_LIMITED == 1) {
                ICONT = 1;
                return zref_run;
            } else {
                ZREF_QUESTION(2, PROMPT);
                STEP = 4;
            }
            return zref_ask;
        case 4:
            if (is_yes(answer)) ICONT = 1;
            return zref_run;
        case 5:
            if (is_yes(answer)) ORDER_MODE = 2;
            return zref_run;
        default:   // no dialogue open: nothing to answer
            FLOWCOM.PENDING_CMD = 0;
            STEP = 0;
            return zref_closed;
    }
}

// Entries 1 to NREFLN are counted; NFLAGGED is set to 0 first, so both aborts leave it 0.
void CHECK_REFLIST_SET(int32_t& NFLAGGED) {
    NFLAGGED = 0;
    if (LISTCOM.NREFLN < 1) {
        WRITE_OUT_CR(1);
        WRITE_OUT(" ******Reflection List Empty, ZREF Aborted.");
        WRITE_OUT_CR(1);
        return;
    }
    int32_t n = 0;
    for (int i = 1; i <= LISTCOM.NREFLN; ++i)
        if (LISTCOM.IUSE(i) != 0) ++n;
    if (n == 0) {
        WRITE_OUT_CR(1);
        WRITE_OUT("  ******There are NO reflections with the USE flag set, ZREF Aborted.");
        WRITE_OUT_CR(1);
        return;
    }
    NFLAGGED = n;
}

void REPORT_ZREF_SETTINGS(int32_t NFLAGGED, int32_t& IABORT) {
    // Set to 1 first so that every early return ends the command; it becomes 0 only after all the
    // checks.
    IABORT = 1;
    PRINT_MATFILE();
    DISPLAY_CENTER_PARMS();
    const float slit5 = RDMTR(5);
    // IFATAL is checked after each read, so a halt on the first one skips the second.
    if (FLOWCOM.IFATAL != 0) return;
    const float slit6 = RDMTR(6);
    if (FLOWCOM.IFATAL != 0) return;
    // The readings are compared exactly with the requested values; a difference only warns.
    if (slit5 != CENTCOM.CEN_SLITS(1) || slit6 != CENTCOM.CEN_SLITS(2)) {
        WRITE_OUT_CR(1);
        WRITE_OUT(" ******WARNING: Slits are not currently set at requested values!");
    }
    if (CHECK_SLIT5() != 0 || FLOWCOM.IFATAL != 0) return;
    // Example: limits -90 and 95 give |95 - 90| = 5, above 0.1, so the warning is written.
    if (DEVCOM.CHI_RESTRICTED == 1 && std::fabs(MOTCOM.LIMITS(3, 2) - std::fabs(MOTCOM.LIMITS(3, 1))) > 0.1f) {
        WRITE_OUT_CR(1);
        WRITE_OUT(" ******WARNING: CHI LIMITS ASYMMETRIC! ");
    }
    if (NFLAGGED > 0) {
        WRITE_OUT_CR(1);
        WRITE_OUT(Line("   There are ").i(NFLAGGED, 2).a(" reflections with the USE flag set for this crystal").str());
    }
    IABORT = 0;
}

// Only the step is cleared; RUN_ZREF clears the collected answers when it starts a new dialogue.
void reset_zref_dialogue() {
    ZrefDialogue& d = zref();
    d.ZREF_STEP = 0;
}

void RUN_ZREF() {
    ZrefDialogue& d = zref();
    // A call while another code (or none) is pending starts afresh: list check, settings report,
    // then the first question.
    if (FLOWCOM.PENDING_CMD != pending::ZREF) {
        d.ZREF_STEP = 0;
        CHECK_REFLIST_SET(d.NFLAGGED);
        if (d.NFLAGGED == 0) return;
        FLOWCOM.PENDING_CMD = pending::ZREF;
        d.ICALC = d.ICONT = d.ORDER_MODE = 0;
        int32_t IABORT = 0;
        REPORT_ZREF_SETTINGS(d.NFLAGGED, IABORT);
        if (IABORT != 0) {
            FLOWCOM.PENDING_CMD = 0;
            return;
        }
        WRITE_OUT_CR(1);
        d.prompt = PROMPT_CONTINUE;
        d.ZREF_STEP = 1;
        SET_PROMPT(d.prompt);
        return;
    }

    char answer = ' ';
    // A line that cannot be read keeps the step, so the same question is awaited again.
    if (!read_answer_character(answer)) {
        d.prompt = "  ******Error on input, try again:";
        SET_PROMPT(d.prompt);
        return;
    }
    // Step 1 is ZREF's own question; steps 2 to 5 are shared with ZREM through ZREF_ANSWER.
    switch (d.ZREF_STEP) {
        case 1:
            if (!is_yes(answer)) {
                WRITE_OUT_CR(1);
                WRITE_OUT("  Use SETUP to change these parameters");
                WRITE_OUT_CR(1);
                FLOWCOM.PENDING_CMD = 0;
                d.ZREF_STEP = 0;
                return;
            }
            ZREF_QUESTION(1, d.prompt);
            d.ZREF_STEP = 2;
            break;
        default:
            switch (ZREF_ANSWER(answer, d.ZREF_STEP, d.ICALC, d.ICONT, d.ORDER_MODE, d.prompt)) {
                case zref_ask: break;
                case zref_run: return run_series(d);
                case zref_closed: return;
            }
            break;
    }
    // Reached only with a next question in d.prompt.
    SET_PROMPT(d.prompt);
}

}  // namespace kelvor
