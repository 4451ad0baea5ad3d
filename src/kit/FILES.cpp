#include "kit/FILES.h"

#include <cmath>
#include <fstream>
#include <set>
#include <vector>

#include "platform/window.h"
#include "kit/clock.h"
#include "kit/text_util.h"
#include "state/MACROCOM.h"
#include "state/files.h"
#include "state/log_files.h"
#include "state/STOPCOM.h"
#include "state/flowcontrol.h"
#include "state/newdif.h"
#include "state/reset.h"

namespace kelvor {

namespace {

constexpr size_t CONSOLE_WIDTH = 80;
constexpr size_t MESSAGE_WIDTH = 255;
constexpr std::string_view ERROR_HEADER = " **********ERROR**********";
constexpr std::string_view WARNING_HEADER = " **********WARNING**********";

std::string_view cut(std::string_view s, size_t n) { return s.substr(0, std::min(s.size(), n)); }

// A message of up to 255 characters as console lines of at most 80.  A
// longer text breaks at the last blank that lets a line hold 80 characters,
// so no word is cut in two; a stretch of 80 characters without a blank (a
// controller's reply) is cut at the 80th.  A text of no characters is one
// empty line.
std::vector<std::string> console_lines(std::string_view text) {
    const std::string t = trim_right(cut(text, MESSAGE_WIDTH));
    std::vector<std::string> lines;
    std::string_view rest = t;
    while (rest.size() > CONSOLE_WIDTH) {
        size_t end = rest.find_last_of(' ', CONSOLE_WIDTH);
        const size_t first_text = rest.find_first_not_of(' ');
        if (end == std::string_view::npos || end <= first_text) end = CONSOLE_WIDTH;
        lines.push_back(trim_right(rest.substr(0, end)));
        rest.remove_prefix(end);
        if (end < CONSOLE_WIDTH || rest.front() == ' ') {
            const size_t next = rest.find_first_not_of(' ');
            rest.remove_prefix(next == std::string_view::npos ? rest.size() : next);
        }
    }
    if (!rest.empty() || lines.empty()) lines.emplace_back(rest);
    return lines;
}


// Paths whose last write failed.  The operator is told once, on the console
// only (writing the notice to a log would fail again), and again only after
// the file was writable in between.
std::set<std::string>& failed_paths() {
    static std::set<std::string> s;
    [[maybe_unused]] static const bool registered = register_reset([] { s.clear(); });
    return s;
}

void report_write(const std::string& path, bool ok) {
    auto& failed = failed_paths();
    if (ok) {
        failed.erase(path);
        return;
    }
    if (failed.insert(path).second) {
        platform::window().append_line(" Cannot write the log file " + path);
    }
}

// Appends lines to a log kept open between entries, the whole entry in one
// write.
bool append_lines(open_log_t& log, const std::string& path, std::initializer_list<std::string_view> lines) {
    std::string text;
    for (std::string_view l : lines) (text += l) += '\n';
    return log.append(path, text);
}

}  // namespace

namespace {
std::string parked_offsets_path() { return FILECOM.SYSTEM_DIR.empty() ? std::string() : FILECOM.SYSTEM_DIR + "offsets.sav"; }
}  // namespace

void load_parked_offsets() {
    STOPCOM.PARKED_OFFSETS_KNOWN = 0;
    const std::string path = parked_offsets_path();
    if (path.empty()) return;
    std::ifstream f(path);
    float v[10];
    for (float& x : v)
        if (!(f >> x) || !std::isfinite(x)) return;
    for (int m = 0; m < 10; ++m) STOPCOM.PARKED_OFFSETS[m] = v[m];
    STOPCOM.PARKED_OFFSETS_KNOWN = 1;
}

void save_parked_offsets() {
    const std::string path = parked_offsets_path();
    if (path.empty()) return;
    std::ofstream f(path, std::ios::trunc);
    f.precision(9);
    for (int m = 1; m <= 10; ++m) f << PARKCOM.OFFSETS(m) << (m == 10 ? '\n' : ' ');
}

std::string install_log_path() {
    if (FILECOM.SYSTEM_DIR.empty()) return {};
    return FILECOM.SYSTEM_DIR + "kelvor.log";
}

std::string experiment_log_path() {
    if (FILECOM.WORKING_DIR.empty() || FILECOM.ROOT_NAME.empty()) return {};
    return FILECOM.WORKING_DIR + FILECOM.ROOT_NAME + ".LOG";
}

void INSTLOG(std::string_view text) {
    const std::string path = install_log_path();
    if (path.empty()) return;
    const DateTimeTexts now = date_time_texts();
    std::string stamp = now.date;
    stamp.resize(11, ' ');
    stamp += ":" + now.time;
    report_write(path, append_lines(log_files.install, path, {"", stamp, trim_right(cut(text, MESSAGE_WIDTH))}));
}

void USERLOG(std::string_view text) {
    const std::string path = experiment_log_path();
    if (path.empty()) return;
    report_write(path, append_lines(log_files.experiment, path, {trim_right(cut(text, MESSAGE_WIDTH))}));
}

void WRITE_OUT(std::string_view text) {
    std::string t = trim_right(cut(text, CONSOLE_WIDTH));
    if (t.empty()) t = " ";   // an all-blank line still makes a line
    platform::window().append_line(t);
    USERLOG(t);
}

void WRITE_OUT_CR(int n) {
    for (int i = 0; i < n; ++i) WRITE_OUT("");
}

void WRITE_OUT_LONG(std::string_view ltext) {
    for (const std::string& line : console_lines(ltext)) WRITE_OUT(line);
}

void WRITE_TERM(std::string_view text) {
    std::string t = trim_right(cut(text, CONSOLE_WIDTH));
    if (t.empty()) t = " ";
    platform::window().append_line(t);
}

void MESSAGE(std::string_view text) {
    INSTLOG(text);
    USERLOG(text);
    platform::window().append_line(trim_right(cut(text, MESSAGE_WIDTH)));
}

void WARNING(std::string_view wtext) {
    INSTLOG(WARNING_HEADER);
    INSTLOG(wtext);
    platform::window().set_highlight(true);
    WRITE_OUT(WARNING_HEADER);
    WRITE_OUT_LONG(wtext);
    platform::window().set_highlight(false);
}

void ERRORLOG(std::string_view etext) {
    FLOWCOM.IFATAL = 1;
    MACROCOM.MACRO_ACTIVE = 0;
    INSTLOG(ERROR_HEADER);
    INSTLOG(etext);
    USERLOG(ERROR_HEADER);
    USERLOG(etext);
    // The box goes once it is closed; the console keeps the error in view.
    platform::Window& w = platform::window();
    const std::string t = trim_right(cut(etext, MESSAGE_WIDTH));
    w.set_highlight(true);
    for (const std::string& line : console_lines(t)) w.append_line(line);
    w.set_highlight(false);
    w.console_error_box(t, "KELVOR");
}

}  // namespace kelvor
