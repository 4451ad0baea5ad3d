#include "shell/MACRO.h"

#include <filesystem>
#include <fstream>

#include "platform/window.h"
#include "kit/FILES.h"
#include "kit/clock.h"
#include "kit/text_util.h"
#include "state/MACROCOM.h"
#include "state/files.h"
#include "state/reset.h"

namespace kelvor {

namespace {

constexpr size_t LINE_WIDTH = 80;
constexpr size_t ECHO_WIDTH = 56;   // characters of a macro line shown in its echo

std::ifstream& macro_file() {
    static std::ifstream f;
    [[maybe_unused]] static const bool registered = register_reset([] {
        if (f.is_open()) f.close();
        f.clear();
    });
    return f;
}

void close_macro_file() {
    std::ifstream& f = macro_file();
    if (f.is_open()) f.close();
    f.clear();
}

}  // namespace

void RUN_MACRO() {
    MACROCOM.MACRO_ACTIVE = 0;
    // The browser starts in a copy of the working directory: the folder chosen
    // there is not kept.
    const platform::FileChoice c =
        platform::window().file_browser("KELVOR: Open Macro File", "*.txt|Text File", "", FILECOM.WORKING_DIR);
    if (c.name.empty() || c.name[0] == ' ') return;

    // Only one macro at a time: the one that ran is let go.
    close_macro_file();
    std::string dir = c.dir;
    if (dir.empty() || dir.back() != '/') dir += '/';
    const std::string path = dir + trim_right(c.name);
    std::error_code ec;
    if (!std::filesystem::is_directory(path, ec)) macro_file().open(path);
    if (!macro_file().is_open()) {
        WRITE_OUT(" Could not open selected file. No Macro will be run");
        return;
    }
    MACROCOM.MACRO_ACTIVE = 1;
}

void GET_MACRO(std::string& line) {
    line.assign(LINE_WIDTH, ' ');
    std::ifstream& f = macro_file();
    std::string record;
    if (!f.is_open() || !std::getline(f, record)) {
        // The end of the file, or a read error: the macro is finished.
        MACROCOM.MACRO_ACTIVE = 0;
        close_macro_file();
        return;
    }
    line = pad_right(strip_cr(std::move(record)), LINE_WIDTH);
    const std::string shown = trim_right(line);
    const DateTimeTexts now = date_time_texts();
    WRITE_OUT(now.date + ":" + now.time.substr(0, 5) + ":MACRO>" +
              shown.substr(0, std::min(shown.size(), ECHO_WIDTH)));
}

}  // namespace kelvor
