/*
 * Keeps the console prompt in FLOWCOM.PROMPT and on the window, and builds the standard prompt
 * from the date, time and run mode. It also reads an entered line, logs it after its prompt, and
 * then clears the prompt and the console status.
 */
#include "shell/Graphics.h"

#include "platform/window.h"
#include "shell/FILES.h"
#include "shell/clock.h"
#include "state/RUNCOM.h"
#include "state/flowcontrol.h"

namespace kelvor {

namespace {
constexpr size_t LINE_WIDTH = 80;

// An empty or all-blank text gives an empty view.
std::string_view trimmed(std::string_view s) {
    const size_t e = s.find_last_not_of(' ');
    return e == std::string_view::npos ? std::string_view() : s.substr(0, e + 1);
}
}  // namespace

void SET_PROMPT(std::string_view text) {
    const std::string_view t = trimmed(text.substr(0, std::min(text.size(), LINE_WIDTH)));
    FLOWCOM.PROMPT = std::string(t);
    platform::window().set_prompt(t.empty() ? std::string_view(" ") : t);
}

void SET_PROMPT_KELVOR() {
    std::string p = date_text() + ":" + time_text().substr(0, 5);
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
    // This must come before SET_PROMPT("") clears the prompt, so that the log line pairs the
    // question with its answer.
    USERLOG(std::string(trimmed(FLOWCOM.PROMPT)) + std::string(trimmed(line)));
    text = line;
    SET_PROMPT("");
    BLANK_COM();
}

void BLANK_COM() { platform::window().set_console_status(platform::STATUS_INACTIVE); }

}  // namespace kelvor
