/*
 * Routes the program's text to the console window, the experiment log and the install log, and
 * saves and loads the parked-motor offsets. WRITE_OUT and its variants cut and trim text to the
 * console width and copy each line into the experiment log, while MESSAGE, WARNING, LOGGED_WARNING
 * and ERRORLOG each reach the logs and the window in their own way. Log writes go through handles
 * kept open in log_files, and a failing path is reported on the console once until it succeeds
 * again. A log path is empty, and its writes skipped, while the directory or root name it needs is
 * unset.
 */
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

// A text of up to 255 characters in console lines: cut at the fixed columns
// 80, 160 and 240 (a text of no characters is one empty line), or broken
// between words.
std::vector<std::string> console_lines(std::string_view text, Wrap wrap) {
    // The text is cut to 255 characters before trimming; e.g. 200 characters in fixed mode give
    // lines of 80, 80 and 40.
    const std::string t = trim_right(cut(text, MESSAGE_WIDTH));
    if (wrap == Wrap::words) return word_lines(t, CONSOLE_WIDTH);
    std::vector<std::string> lines;
    // The p == 0 term makes an empty text still yield one empty line.
    for (size_t p = 0; p == 0 || p < t.size(); p += CONSOLE_WIDTH) lines.push_back(t.substr(p, CONSOLE_WIDTH));
    return lines;
}

// Paths whose last write failed.  The operator is told once, on the console
// only (writing the notice to a log would fail again), and again only after
// the file was writable in between.
std::set<std::string>& failed_paths() {
    static std::set<std::string> s;
    // The registered reset empties the set, so after it runs a path that still fails is reported
    // again.
    [[maybe_unused]] static const bool registered = register_reset([] { s.clear(); });
    return s;
}

void report_write(const std::string& path, bool ok) {
    auto& failed = failed_paths();
    if (ok) {
        failed.erase(path);
        return;
    }
    // insert returns true only for a path not already in the set, which limits the notice to once.
    if (failed.insert(path).second) {
        for (const std::string& line : word_lines(" Cannot write the log file " + path, CONSOLE_WIDTH))
            platform::window().append_line(line);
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
    // The known flag is cleared first, so any early return leaves the offsets unknown; the stored
    // offsets change only after all ten values have read as finite numbers.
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
    // Nine significant digits let a float survive the round trip through text, so a later load
    // reads back the same values.
    f.precision(9);
    // Ten values on one line in motor order 1 to 10, the same ten that load_parked_offsets reads
    // into PARKED_OFFSETS[0..9].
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
    // resize pads or cuts the date to 11 characters, so the colon and time always start at column
    // 12.
    stamp.resize(11, ' ');
    stamp += ":" + now.time;
    // Each entry is a blank line, the stamp and the text, written in one append.
    report_write(path, append_lines(log_files.install, path, {"", stamp, trim_right(cut(text, MESSAGE_WIDTH))}));
}

void USERLOG(std::string_view text) {
    const std::string path = experiment_log_path();
    if (path.empty()) return;
    report_write(path, append_lines(log_files.experiment, path, {trim_right(cut(text, MESSAGE_WIDTH))}));
}

void WRITE_OUT(std::string_view text) {
    // Console lines are cut to 80 characters before trimming; longer text needs WRITE_OUT_LONG.
    std::string t = trim_right(cut(text, CONSOLE_WIDTH));
    if (t.empty()) t = " ";   // an all-blank line still makes a line
    platform::window().append_line(t);
    USERLOG(t);
}

void WRITE_OUT_CR(int n) {
    for (int i = 0; i < n; ++i) WRITE_OUT("");
}

void WRITE_OUT_LONG(std::string_view ltext, Wrap wrap) {
    for (const std::string& line : console_lines(ltext, wrap)) WRITE_OUT(line);
}

// Like WRITE_OUT, but the line reaches only the window, not the experiment log.
void WRITE_TERM(std::string_view text) {
    std::string t = trim_right(cut(text, CONSOLE_WIDTH));
    if (t.empty()) t = " ";
    platform::window().append_line(t);
}

void MESSAGE(std::string_view text, Wrap wrap) {
    // Both logs get the text before the console layout; with Wrap::fixed the window gets one line
    // of up to 255 characters, otherwise lines broken between words at 80.
    INSTLOG(text);
    USERLOG(text);
    const std::string t = trim_right(cut(text, MESSAGE_WIDTH));
    if (wrap == Wrap::fixed) {
        platform::window().append_line(t);
        return;
    }
    for (const std::string& line : word_lines(t, CONSOLE_WIDTH)) platform::window().append_line(line);
}

void WARNING(std::string_view wtext, Wrap wrap) {
    INSTLOG(WARNING_HEADER);
    INSTLOG(wtext);
    // The highlight covers only the header and text; WRITE_OUT copies both into the experiment
    // log, and the install log has received them already.
    platform::window().set_highlight(true);
    WRITE_OUT(WARNING_HEADER);
    WRITE_OUT_LONG(wtext, wrap);
    platform::window().set_highlight(false);
}

// Reaches the same logs as WARNING but writes nothing to the console.
void LOGGED_WARNING(std::string_view wtext) {
    INSTLOG(WARNING_HEADER);
    INSTLOG(wtext);
    USERLOG(WARNING_HEADER);
    USERLOG(wtext);
}

void ERRORLOG(std::string_view etext) {
    // Marks the error fatal and ends any running macro before logging and showing the error box.
    FLOWCOM.IFATAL = 1;
    MACROCOM.MACRO_ACTIVE = 0;
    INSTLOG(ERROR_HEADER);
    INSTLOG(etext);
    USERLOG(ERROR_HEADER);
    USERLOG(etext);
    platform::window().error_box(trim_right(cut(etext, MESSAGE_WIDTH)), "KELVOR");
}

}  // namespace kelvor
