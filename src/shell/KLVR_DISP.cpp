#include "shell/KLVR_DISP.h"

#include <algorithm>
#include <string>

#include "instrument/end_state.h"
#include "kit/FILES.h"
#include "kit/Graphics.h"
#include "shell/MACRO.h"
#include "shell/instrument_links.h"
#include "kit/text_util.h"
#include "state/MACROCOM.h"
#include "state/RUNCOM.h"
#include "state/STOPCOM.h"
#include "state/flowcontrol.h"
#include "state/newdif.h"

namespace kelvor {

namespace {

constexpr size_t LINE_WIDTH = 80;
constexpr int WORDS_PER_HELP_LINE = 7;

bool blank(std::string_view s) { return s.find_first_not_of(' ') == std::string_view::npos; }

std::string upper_case(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

const CommandRow* find_command(std::string_view resp) {
    for (const CommandRow& row : command_table())
        if (row.word == resp) return &row;
    return nullptr;
}

const PendingRow* find_pending(int32_t code) {
    for (const PendingRow& row : pending_table())
        if (row.code == code) return &row;
    return nullptr;
}

bool rule_holds(const CommandRow& row) {
    const int32_t mode = RUNCOM.RUN_MODE;
    switch (row.rule) {
        case RunRule::always: return true;
        case RunRule::mode1: return mode > 0;
        case RunRule::filter: return mode > 0 && MOTCOM.FILTER_FITTED > 0;
        case RunRule::half_slits: return mode > 0 && MOTCOM.HALF_SLITS_FITTED > 0;
        case RunRule::not_dummy: return mode != 0;
        case RunRule::discontinued: return true;
        case RunRule::exit: return true;
    }
    return false;
}

// What EXIT achieved is recorded for the end's judgement (end_state.h).
void exit_sequence(int32_t& EXITFLAG) {
    EXITFLAG = 1;
    if (RUNCOM.RUN_MODE <= 0) return;
    const instrument_links_t& ins = instrument_links;
    if (ins.begin_command) ins.begin_command();
    STOPCOM.EXIT_PARK = EXIT_PARK_NOT_REACHED;
    STOPCOM.EXIT_FINISH_FAILED = 0;
    STOPCOM.NOT_PARKED = 0;
    WRITE_OUT("Parking the diffractometer");
    // The close is judged on its own: an error left from before (a start
    // that failed) only keeps the park from running.
    const int32_t inherited = FLOWCOM.IFATAL;
    FLOWCOM.IFATAL = 0;
    if (ins.OFBEAM) ins.OFBEAM();
    if (FLOWCOM.IFATAL != 0) return;
    FLOWCOM.IFATAL = inherited;
    if (FLOWCOM.IFATAL != 0) {
        STOPCOM.EXIT_PARK = EXIT_PARK_LEFT_OUT;
        return;
    }
    STOPCOM.EXIT_PARK = EXIT_PARK_TRIED;
    if (ins.PARK) ins.PARK();
    // A motor left where it stood is a park that failed, error or not.
    if (FLOWCOM.IFATAL != 0 || STOPCOM.NOT_PARKED != 0) return;
    save_parked_offsets();
    if (ins.FINISH) ins.FINISH();
    if (FLOWCOM.IFATAL != 0) STOPCOM.EXIT_FINISH_FAILED = 1;
}

// A command (or an answer to its dialogue) is handed to its handler.  WORD
// names a new command; an answer keeps the word of the command it answers.
void begin_action(const std::string& word) {
    if (!word.empty()) STOPCOM.COMMAND = word;
    STOPCOM.NOTE.clear();
    if (instrument_links.begin_command) instrument_links.begin_command();
}

// After a handler: an action that ended on an error (a halt included) in
// real mode closes the shutter it opened, with one attempt, and the console
// says what stopped and what is known of the shutter.
void report_stopped_action(int32_t fatal_before) {
    if (RUNCOM.RUN_MODE != 1 || fatal_before != 0) return;
    if (FLOWCOM.IFATAL == 0) {
        // A scan leaves the circles where its own display does not say.
        if (STOPCOM.SCANNED == 1 && instrument_links.show_circles_after_scan)
            instrument_links.show_circles_after_scan();
        return;
    }
    const int32_t shutter = instrument_links.shutter_after_stop ? instrument_links.shutter_after_stop() : 0;
    // Only an action that opened the shutter, one that says where it
    // stopped, one that sent a stop nobody confirmed, or one whose stop
    // could not be sure of closing the shutter (opened before it), is
    // reported here; any other error has said enough.
    const bool stop_unconfirmed = STOPCOM.STOP_UNCONFIRMED != 0;
    const bool shutter_in_doubt = shutter == 2 || shutter == 3;
    if (STOPCOM.SHUTTER_OPENED == 0 && STOPCOM.NOTE.empty() && !stop_unconfirmed && !shutter_in_doubt) return;
    MESSAGE(STOPCOM.NOTE.empty() ? " " + STOPCOM.COMMAND + " stopped" : STOPCOM.NOTE);
    report_shutter_left(shutter);
    if (stop_unconfirmed) MESSAGE(stop_left_text(STOPCOM.STOP_UNCONFIRMED));
}

// The whole line goes to the handler whose code is pending.  A code that no
// handler can take (group B outside the instrument modes, or a code without a
// handler) would swallow every later line: it is dropped with the line.
void hand_on_answer() {
    const PendingRow* row = find_pending(FLOWCOM.PENDING_CMD);
    if (row == nullptr || row->handler == nullptr || (row->group == PendingGroup::B && RUNCOM.RUN_MODE == 0)) {
        FLOWCOM.PENDING_CMD = 0;
        return;
    }
    row->handler();
}

// Whether the run mode lets the word run: in supervisor mode only direct
// communication (EXIT is handled by the caller), otherwise its rule.
bool allowed(const CommandRow& row) {
    if (RUNCOM.RUN_MODE < 0) return row.rule == RunRule::not_dummy;
    return rule_holds(row);
}

bool needs_instrument(const CommandRow& row) {
    return row.rule == RunRule::mode1 || row.rule == RunRule::filter || row.rule == RunRule::half_slits ||
           row.rule == RunRule::not_dummy;
}

// An error left standing from the start (a hardware step that failed) holds
// until the first command has been handled, and would stop an instrument
// command at its first step without a word: such a command is not run, and
// the operator is told why.
bool refused_after_start_error(const CommandRow& row, int32_t fatal_before) {
    if (fatal_before == 0 || !needs_instrument(row) || !allowed(row)) return false;
    WRITE_OUT(" " + trim_right(row.word) + " was not carried out: an error of the start was still in force.");
    WRITE_OUT(" It is cleared now: type the command again.");
    return true;
}

// Runs the word's handler when the run mode allows it.  False when the word
// would run but its handler is not part of the program yet: it is then
// answered as a word that is not in the table.
bool run_command(const CommandRow& row) {
    if (!allowed(row)) return true;   // nothing happens and nothing is shown
    if (row.rule == RunRule::discontinued) {
        DIS_CMD(row.word);
        return true;
    }
    if (!row.handler) return false;
    row.handler();
    return true;
}

}  // namespace

void KLVR_DISP(int32_t& EXITFLAG) {
    EXITFLAG = 0;
    for (;;) {
        // The question the line answers, while a dialogue waits for one.
        const std::string asked = FLOWCOM.PROMPT;
        std::string line;
        if (MACROCOM.MACRO_ACTIVE == 1)
            GET_MACRO(line);
        else
            GET_COMMAND_INPUT(line);
        line = pad_right(line, LINE_WIDTH);

        const int32_t fatal_before = FLOWCOM.IFATAL;
        if (FLOWCOM.PENDING_CMD != 0) {
            FLOWCOM.STRINGIN = trim_right(line);
            begin_action("");
            hand_on_answer();
            report_stopped_action(fatal_before);
            // A handler that did not take the answer (an unreadable line)
            // and asks nothing new leaves its question standing: the
            // console never waits behind an empty prompt.
            if (FLOWCOM.PENDING_CMD != 0 && blank(FLOWCOM.PROMPT)) SET_PROMPT(asked);
        } else {
            // The word is exactly columns 1 to 4: a short word is padded with
            // blanks before its arguments begin in column 5.
            std::string resp = line.substr(0, 4);
            FLOWCOM.STRINGIN = trim_right(line.substr(4));
            if (blank(resp)) {
                SET_PROMPT_KELVOR();
                return;   // a running macro pauses here
            }
            resp = upper_case(resp);
            const CommandRow* row = find_command(resp);
            if (row != nullptr && row->rule == RunRule::exit) {
                exit_sequence(EXITFLAG);
                return;
            }
            if (row != nullptr && refused_after_start_error(*row, fatal_before)) {
                SET_PROMPT_KELVOR();
                return;
            }
            if (row != nullptr) begin_action(trim_right(resp));
            if (row == nullptr || !run_command(*row)) {
                WRITE_OUT("Unknown command");
                SET_PROMPT_KELVOR();
                return;   // a running macro pauses here too
            }
            report_stopped_action(fatal_before);
        }

        if (FLOWCOM.PENDING_CMD == 0) SET_PROMPT_KELVOR();
        FLOWCOM.STRINGIN.clear();
        if (FLOWCOM.IFATAL != 0) return;
        if (MACROCOM.MACRO_ACTIVE != 1) return;
    }
}

void HELP(std::span<const std::string_view> menu, int N) {
    WRITE_OUT_CR(1);
    WRITE_OUT(" The Following commands are available:");
    WRITE_OUT_CR(1);
    const int n = std::min<int>(N, static_cast<int>(menu.size()));
    std::string line;
    for (int i = 0; i < n; ++i) {
        line += "   " + pad_right(menu[static_cast<size_t>(i)], 4);
        if ((i + 1) % WORDS_PER_HELP_LINE == 0 || i + 1 == n) {
            WRITE_OUT(line);
            line.clear();
        }
    }
    WRITE_OUT_CR(1);
}

void DIS_CMD(std::string_view word) {
    WRITE_OUT("The command " + pad_right(word, 4) + " has been discontinued");
}

void cancel_pending_input() {
    for (const PendingRow& row : pending_table())
        if (row.reset) row.reset();
    FLOWCOM.PENDING_CMD = 0;
}

}  // namespace kelvor
