// The progress file: ten lines of text, so that a person can read it too.
// Every number stands after a blank of its own, so that no value, however
// wide, runs into the one before it; a real too large for 4 decimals in 24
// columns is written with an exponent, to 9 digits, as a 4-byte real needs.
//
//   DC S PROGRESS
//   DATA FILE /data/silicon.rfl
//   WALK 5c1e0b9a3f27d481
//   SHELL      1
//   PSI SERIES      3  -10.0000   10.0000
//   FINISHED    3   0   2  -10.0000        (or FINISHED NONE)
//   RECORD      12   3   0   2  -10.0000   (or RECORD NONE)
//   RUN ENDED NO                           (or RUN ENDED YES)
//   SKIPS HELD SETTINGS NO                 (or YES: a run that passes over
//                                           the settings the data file holds)
//   CLOSING STANDARDS      0               (the last one measured)
//
// A file of the first eight lines alone, as earlier versions wrote it, is
// read as a run that passes over nothing and has measured no closing
// standard, its walk's print one of the earlier kind, which follows the
// ranges but not the reflections of the shells.  A file of six lines,
// without the walk's print, is of the older form: it cannot tell whether
// the walk set now is the one its point was taken in, and is not read.
#include "datacollection/Datacol_progress.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <vector>

#include "kit/FILES.h"
#include "kit/fortran_format.h"
#include "kit/list_input.h"
#include "kit/replace_file.h"
#include "state/reset.h"

namespace kelvor {

namespace {

constexpr const char* FIRST_LINE = "DC S PROGRESS";
constexpr const char* DATA_FILE = "DATA FILE ";
constexpr const char* WALK = "WALK ";
constexpr const char* RUN_ENDED = "RUN ENDED ";
constexpr const char* SKIPS_HELD = "SKIPS HELD SETTINGS ";
constexpr const char* NONE = "NONE";
constexpr size_t LINES = 10;
constexpr size_t EARLIER_LINES = 8;

// A failed write is named once until one succeeds again.
bool failing = false;
[[maybe_unused]] const bool failing_registered = register_reset([] { failing = false; });

std::string file_name_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Each number after a blank of its own, in a field that grows to hold it.
Line& num(Line& l, long long v, int w) { return l.x(1).i_wide(v, w - 1); }
Line& num(Line& l, double v) {
    if (!fits_f(v, 24, 4)) return l.x(1).e(v, 16, 9);
    return l.x(1).f_wide(v, 9, 4);
}
Line& indices(Line& l, const Triple& hkl) { return num(num(num(l, hkl(1), 4), hkl(2), 4), hkl(3), 4); }

std::string hex16(uint64_t v) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
    return buf;
}

std::string progress_text(const std::string& data_file, const resume_point& p) {
    std::string t = std::string(FIRST_LINE) + "\n" + DATA_FILE + data_file + "\n" + WALK + hex16(p.walk) + "\n";
    Line shell("SHELL");
    t += num(shell, p.known ? p.shell : 0, 6).str() + "\n";
    Line series("PSI SERIES");
    t += num(num(num(series, p.series.count, 6), p.series.first), p.series.step).str() + "\n";
    Line finished("FINISHED");
    if (p.known) num(indices(finished, p.hkl), p.psi);
    else finished.a(" ").a(NONE);
    t += finished.str() + "\n";
    Line record("RECORD");
    if (p.record.seq != 0) num(indices(num(record, p.record.seq, 7), p.record.hkl), p.record.psi);
    else record.a(" ").a(NONE);
    t += record.str() + "\n";
    t += std::string(RUN_ENDED) + (p.ended ? "YES" : "NO") + "\n";
    t += std::string(SKIPS_HELD) + (p.fill_in ? "YES" : "NO") + "\n";
    Line closing("CLOSING STANDARDS");
    return t + num(closing, p.closing, 7).str() + "\n";
}

// The YES or NO after KEYWORD on LINE into FLAG; false when the line is not
// of that form.
bool yes_no(const std::string& line, const std::string& keyword, bool& flag) {
    if (line.compare(0, keyword.size(), keyword) != 0) return false;
    const std::string value = line.substr(keyword.size());
    flag = value == "YES";
    return value == "YES" || value == "NO";
}

// The walk's print of a WALK line: exactly 16 hexadecimal digits.
bool walk_of(const std::string& line, uint64_t& walk) {
    const std::string w = std::string(WALK);
    if (line.size() != w.size() + 16 || line.compare(0, w.size(), w) != 0) return false;
    walk = 0;
    for (size_t i = w.size(); i < line.size(); ++i) {
        const char c = line[i];
        const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (d < 0) return false;
        walk = walk << 4 | static_cast<uint64_t>(d);
    }
    return true;
}

// Where the progress file at PATH could not be replaced, what it holds is a
// point the run has passed: it is removed, or, where the folder allows no
// removal, emptied.  The console's line on what was done.
std::string distrust(const std::string& path) {
    const std::string records = " a resume reads the data file's records";
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return " It is a folder:" + records;
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) return " It is removed:" + records;
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return " It is emptied:" + records;
    }
    return " It cannot be removed: a resume may repeat settings";
}

// The values after KEYWORD on LINE: exactly the numbers of TARGETS, or the
// single word NONE (false in GIVEN).  False when the line is not of that
// form.
bool values_after(const std::string& line, const std::string& keyword, bool* given,
                  std::initializer_list<ListTarget> targets) {
    if (line.compare(0, keyword.size(), keyword) != 0) return false;
    const std::string rest = line.substr(keyword.size());
    std::string word, more;
    if (given && list_read(rest, {&word, &more}).taken == 1 && word == NONE) {
        *given = false;
        return true;
    }
    std::vector<ListTarget> all(targets);
    all.push_back(&more);   // nothing may follow
    const ListReadResult r = list_read(rest, std::span<const ListTarget>(all));
    if (given) *given = true;
    return r.ok() && r.taken == static_cast<int>(targets.size()) && !r.ended_by_slash;
}

}  // namespace

std::string progress_path(const std::string& data_file) { return data_file + ".dcs"; }

bool keeps_progress(const std::string& data_file) {
    struct stat st {};
    return !data_file.empty() && ::stat(data_file.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool write_progress(const std::string& data_file, const resume_point& p) {
    const std::string path = progress_path(data_file);
    const bool ok = replace_file(path, progress_text(data_file, p)) == replace_result::replaced;
    if (!ok) {
        const std::string done = distrust(path);
        if (!failing) {
            WARNING("UNABLE TO WRITE PROGRESS FILE: " + file_name_of(path));
            WRITE_OUT(done);
        }
    }
    failing = !ok;
    return ok;
}

progress_read read_progress(const std::string& data_file, resume_point& p) {
    const std::string path = progress_path(data_file);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return progress_read::missing;
    if (!S_ISREG(st.st_mode)) return progress_read::unreadable;
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string l; lines.size() <= LINES && std::getline(in, l);) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        lines.push_back(l);
    }
    if ((lines.size() != LINES && lines.size() != EARLIER_LINES) || lines[0] != FIRST_LINE ||
        lines[1].rfind(DATA_FILE, 0) != 0)
        return progress_read::unreadable;
    // The file found beside the data file under its name; a copy of both
    // moved together still belongs to it.
    if (file_name_of(lines[1].substr(std::string(DATA_FILE).size())) != file_name_of(data_file))
        return progress_read::unreadable;
    resume_point r;
    bool finished = false, recorded = false;
    const bool ok = walk_of(lines[2], r.walk) && values_after(lines[3], "SHELL", nullptr, {&r.shell}) &&
                    values_after(lines[4], "PSI SERIES", nullptr, {&r.series.count, &r.series.first, &r.series.step}) &&
                    values_after(lines[5], "FINISHED", &finished, {&r.hkl(1), &r.hkl(2), &r.hkl(3), &r.psi}) &&
                    values_after(lines[6], "RECORD", &recorded, {&r.record.seq, &r.record.hkl(1), &r.record.hkl(2),
                                                                 &r.record.hkl(3), &r.record.psi}) &&
                    yes_no(lines[7], RUN_ENDED, r.ended) &&
                    (lines.size() == EARLIER_LINES ||
                     (yes_no(lines[8], SKIPS_HELD, r.fill_in) &&
                      values_after(lines[9], "CLOSING STANDARDS", nullptr, {&r.closing})));
    if (!ok || r.series.count < 1 || (recorded && r.record.seq == 0) || r.closing < 0) return progress_read::unreadable;
    r.known = finished;
    r.earlier_form = lines.size() == EARLIER_LINES;
    if (!recorded) r.record = {};
    p = r;
    return progress_read::read;
}

}  // namespace kelvor
