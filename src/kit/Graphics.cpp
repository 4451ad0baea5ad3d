/*
 * Writes the status fields of the main window, and runs the console prompt and the input line.
 * Each status writer sets field widget_id(1, k) on the platform window. Most writers return at
 * once unless RUN_MODE > 0; DISPLAY_MATFILE runs in every mode. SET_PROMPT_KELVOR and SET_PROMPT
 * store the prompt in FLOWCOM.PROMPT. GET_COMMAND_INPUT then logs that prompt with the entered
 * line, clears the prompt and greys the console.
 */
#include "kit/Graphics.h"

#include <algorithm>

#include "platform/window.h"
#include "kit/FILES.h"
#include "kit/clock.h"
#include "kit/fortran_format.h"
#include "kit/text_util.h"
#include "state/RUNCOM.h"
#include "state/files.h"
#include "state/flowcontrol.h"

namespace kelvor {

namespace {
constexpr size_t LINE_WIDTH = 80;
constexpr size_t NAME_SHOWN = 40;   // characters of a file name the fields show


// Fields with i = 1 other than 60 and 62 are built only in the full layout, which is used when
// RUN_MODE > 0.
bool full_layout() { return RUNCOM.RUN_MODE > 0; }

void value(int k, float v, int width, int decimals) {
    platform::window().set_field_value(widget_id(1, k), v, width, decimals);
}

void text(int k, std::string_view t) { platform::window().set_field_text(widget_id(1, k), t); }

// The first 40 characters of a name held with its length.
std::string shown_name(const std::string& name, int32_t len) {
    // Callers pass len > 0; for a 50-character name with len 45, 40 characters are shown.
    const size_t n = std::min({name.size(), static_cast<size_t>(len), NAME_SHOWN});
    return name.substr(0, n);
}

}  // namespace

void DISPLAY_SHUTTER(int32_t ISTATE) {
    if (!full_layout()) return;
    static const char* const states[] = {"Shutter: closed", "Shutter: open", "Shutter: ERROR", "Shutter: disabled",
                                         "Shutter: unknown"};
    // A state outside 0 to 4 leaves the field as it was.
    if (ISTATE < 0 || ISTATE > 4) return;
    text(48, states[ISTATE]);
}

void DISPLAY_SLITS(RealsCref<2> SLIT) {
    if (!full_layout()) return;
    value(46, SLIT(1), 8, 2);
    value(47, SLIT(2), 8, 2);
}

void DISPLAY_COUNTER(float RATE) {
    if (!full_layout()) return;
    value(52, RATE, 6, 0);
}

void DISPLAY_DD(float DD) {
    if (!full_layout()) return;
    value(66, DD, 6, 2);
}

void DISPLAY_SAMPLEZ(float Z) {
    if (!full_layout()) return;
    value(68, Z, 6, 3);
}

void DISPLAY_MATFILE() {
    if (FILECOM.LEN_ROOT_NAME <= 0) return;
    text(62, shown_name(FILECOM.ROOT_NAME, FILECOM.LEN_ROOT_NAME));
}

void DISPLAY_DATFILE() {
    if (!full_layout()) return;
    if (FILECOM.LEN_DATA_NAME <= 0) {
        // A blank replaces any name shown earlier.
        text(63, " ");
        return;
    }
    text(63, shown_name(FILECOM.DATA_NAME, FILECOM.LEN_DATA_NAME));
}

void SET_PROMPT(std::string_view text) {
    // Cut to 80 columns first, then trailing blanks are dropped, so the log line joins prompt and
    // input with no padding.
    const std::string t = trim_right(text.substr(0, std::min(text.size(), LINE_WIDTH)));
    FLOWCOM.PROMPT = std::string(t);
    platform::window().set_prompt(t.empty() ? std::string_view(" ") : t);
}

void SET_PROMPT_KELVOR() {
    const DateTimeTexts now = date_time_texts();
    std::string p = now.date + ":" + now.time.substr(0, 5);
    if (RUNCOM.RUN_MODE > 0)
        p += ":KELVOR>";
    else if (RUNCOM.RUN_MODE == 0)
        p += ":DMKELVOR>";
    else
        p += ":SUPERV>";
    SET_PROMPT(p);
}

void GET_COMMAND_INPUT(std::string& text) {
    std::string line = platform::window().entered_line();
    if (line.size() > LINE_WIDTH) line.resize(LINE_WIDTH);
    // Logged before SET_PROMPT("") below clears FLOWCOM.PROMPT; swapping the two would log no
    // prompt.
    USERLOG(trim_right(FLOWCOM.PROMPT) + trim_right(line));
    text = line;
    SET_PROMPT("");
    BLANK_COM();
}

void BLANK_COM() { platform::window().set_console_status(platform::STATUS_INACTIVE); }

}  // namespace kelvor
