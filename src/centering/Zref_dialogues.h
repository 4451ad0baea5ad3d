// The eight-position commands: ZREF (the flagged reflections of the list),
// ZREM (the lists of several experiment files, one after the other) and
// CEN8 (the reflection at the current position), with the questions and the
// settings report they share.
#pragma once

#include <cstdint>
#include <string>

#include "state/RESULTS.h"
#include "state/real_views.h"

namespace kelvor {

// The number of list entries whose use flag is not 0; 0, after its message,
// when the list is empty or no entry is flagged.
void CHECK_REFLIST_SET(int32_t& NFLAGGED);

// The experiment file and the centering parameters, with warnings about the
// slits and asymmetric chi limits, and the count of flagged entries (none
// written for 0).  IABORT 1 when slit 5 is nearly shut or the slits could not
// be read (a halt): the command must end.
void REPORT_ZREF_SETTINGS(int32_t NFLAGGED, int32_t& IABORT);

// Question IQ (1 to 4) of the eight-position dialogues into TEXT; TEXT is
// left as it was for any other IQ.
void ZREF_QUESTION(int32_t IQ, std::string& TEXT);

// The answers ZREF and ZREM share: STEP 2 (calc positions or list angles),
// 3 (chi order), 4 (continue after failures) and 5 (phi order).  zref_ask
// when PROMPT holds the next question and STEP its number; zref_run when the
// series is to start; zref_closed when no dialogue was open (STEP 0 and no
// line pending).
enum ZrefNext { zref_ask, zref_run, zref_closed };
ZrefNext ZREF_ANSWER(char answer, int32_t& STEP, int32_t& ICALC, int32_t& ICONT, int32_t& ORDER_MODE,
                     std::string& PROMPT);

// ZREF: the dialogue (pending-input code 29), then the series in list order
// or in the optimised order.
void RUN_ZREF();
void reset_zref_dialogue();

// ZREM: the experiment files to measure and the questions of ZREF
// (pending-input code 42), then the series for each file in turn.
void RUN_ZREF_MULTI();
void reset_zref_multi_dialogue();

// CEN8: the reflection at the current position in its eight settings, then
// the question whether to add it to the list (pending-input code 44).
void RUN_CEN8();
void reset_cen8_dialogue();

// The engines the commands start: the series in list order (ZREF), the
// series in the optimised order (ZREF_ORDER) and the eight-position centering
// of one reflection (CENTER8).  The program's own, unless a test has put
// recorders in their place (a reset of the program puts them back).
struct ZrefEngines {
    void (*list_order)(int32_t ICONT, int32_t ICALC, int32_t& IERR);
    void (*ordered)(int32_t ICALC, int32_t ORDER_MODE, int32_t& IERR);
    void (*centre8)(RealsCref<4> ANGL, int32_t ICONT, int32_t ICHI_ORDER, RESULTS_t& RESULTS, float& PHI,
                    int32_t& NSET, float& COUNTS, int32_t& IERR);
};
ZrefEngines& zref_engines();

// The one-character answer of a free-format read of the answer line: the
// first character of its first value, a blank for an empty line.  False
// when the line cannot be read.
bool read_answer_character(char& answer);

}  // namespace kelvor
