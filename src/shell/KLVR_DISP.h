// The command dispatcher: one typed (or macro) line at a time, either handed
// whole to the handler that waits for more input, or read as a command word
// in columns 1 to 4 and its argument text in columns 5 to 80.
//
// Handler protocol.  A handler takes no arguments and reads
// FLOWCOM.STRINGIN: the argument text of its command (columns 5 to 80, held
// without trailing blanks; leading blanks kept), or, while its pending-input
// code is set, the whole answer line.  When it needs another line it sets its
// prompt with SET_PROMPT, stores its own code in FLOWCOM.PENDING_CMD and
// returns; it stores 0 when it has finished or the operator cancels.
//
// Plugging a handler in: give its row in command_table (KLVR_DISP_table.cpp)
// the handler in place of nullptr, and, when it waits for input, its code's
// row in pending_table the handler (and a reset that ends its own dialogue
// when the dialogue is dropped from outside).  A row without a handler is a
// word not built yet: where the run mode would let it run, it answers
// "Unknown command"; where the mode skips it, it is skipped silently as usual.
// A handler with step counters of its own also starts afresh whenever it is
// called while PENDING_CMD does not hold its code.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "state/pending.h"

namespace kelvor {

inline constexpr int NMENU = 81;

// When a command word runs, besides the supervisor rule (in supervisor mode
// only EXIT and DCOM run).
enum class RunRule {
    always,
    mode1,          // only with the real instrument (RUN_MODE > 0)
    filter,         // mode 1 and a filter fitted
    half_slits,     // mode 1 and half slits fitted
    not_dummy,      // DCOM: RUN_MODE not 0
    discontinued,   // answered by DIS_CMD
    exit,           // EXIT: the dispatcher's own sequence
};

struct CommandRow {
    std::string_view word;   // four characters, blank-padded ("OM  ", "DC S")
    void (*handler)();       // nullptr: not built yet
    RunRule rule;
};

// Group A answers are handed on in every run mode, group B answers only when
// RUN_MODE is not 0.
enum class PendingGroup { A, B };

struct PendingRow {
    int32_t code;
    void (*handler)();       // nullptr: not built yet
    PendingGroup group;
    void (*reset)();         // ends the handler's own dialogue (step counters); may be nullptr
};

// The 81 command words in table order (the command numbers are 1..81).
extern const std::array<std::string_view, NMENU> MENU;
std::span<const CommandRow> command_table();
std::span<const PendingRow> pending_table();

// Processes one line, or while a macro runs every following macro line
// until the pass ends.  EXITFLAG 1 after EXIT: the program must end.
void KLVR_DISP(int32_t& EXITFLAG);

// The words of MENU(1..N), seven to a line.
void HELP(std::span<const std::string_view> menu, int N);
// "The command WORD has been discontinued".
void DIS_CMD(std::string_view word);

// Drops the dialogue that waits for input: PENDING_CMD := 0 and every
// handler's own dialogue state reset (the quit question's No).
void cancel_pending_input();

}  // namespace kelvor
