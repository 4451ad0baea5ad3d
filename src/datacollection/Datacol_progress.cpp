// The progress file: six lines of text, so that a person can read it too.
//
//   DC S PROGRESS
//   DATA FILE /data/silicon.rfl
//   SHELL     1
//   PSI SERIES     3  -10.0000   10.0000
//   FINISHED     3   0   2  -10.0000        (or FINISHED NONE)
//   RECORD     12   3   0   2  -10.0000     (or RECORD NONE)
#include "datacollection/Datacol_progress.h"

#include <sys/stat.h>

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
constexpr const char* NONE = "NONE";

// A failed write is named once until one succeeds again.
bool failing = false;
[[maybe_unused]] const bool failing_registered = register_reset([] { failing = false; });

std::string file_name_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

Line& indices(Line& l, const Triple& hkl) { return l.i(hkl(1), 4).i(hkl(2), 4).i(hkl(3), 4); }

std::string progress_text(const std::string& data_file, const resume_point& p) {
    std::string t = std::string(FIRST_LINE) + "\n" + DATA_FILE + data_file + "\n";
    t += Line("SHELL").i(p.known ? p.shell : 0, 6).str() + "\n";
    t += Line("PSI SERIES").i(p.series.count, 6).f(p.series.first, 10, 4).f(p.series.step, 10, 4).str() + "\n";
    Line finished("FINISHED");
    if (p.known) indices(finished.x(1), p.hkl).f(p.psi, 10, 4);
    else finished.a(" ").a(NONE);
    t += finished.str() + "\n";
    Line record("RECORD");
    if (p.record.seq != 0) indices(record.i(p.record.seq, 7), p.record.hkl).f(p.record.psi, 10, 4);
    else record.a(" ").a(NONE);
    return t + record.str() + "\n";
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
    if (!ok && !failing) WARNING("UNABLE TO WRITE PROGRESS FILE: " + file_name_of(path));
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
    for (std::string l; lines.size() <= 6 && std::getline(in, l);) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        lines.push_back(l);
    }
    if (lines.size() != 6 || lines[0] != FIRST_LINE || lines[1].rfind(DATA_FILE, 0) != 0) return progress_read::unreadable;
    // The file found beside the data file under its name; a copy of both
    // moved together still belongs to it.
    if (file_name_of(lines[1].substr(std::string(DATA_FILE).size())) != file_name_of(data_file))
        return progress_read::unreadable;
    resume_point r;
    bool finished = false, recorded = false;
    const bool ok = values_after(lines[2], "SHELL", nullptr, {&r.shell}) &&
                    values_after(lines[3], "PSI SERIES", nullptr, {&r.series.count, &r.series.first, &r.series.step}) &&
                    values_after(lines[4], "FINISHED", &finished, {&r.hkl(1), &r.hkl(2), &r.hkl(3), &r.psi}) &&
                    values_after(lines[5], "RECORD", &recorded, {&r.record.seq, &r.record.hkl(1), &r.record.hkl(2),
                                                                 &r.record.hkl(3), &r.record.psi});
    if (!ok || r.series.count < 1 || (recorded && r.record.seq == 0)) return progress_read::unreadable;
    r.known = finished;
    if (!recorded) r.record = {};
    p = r;
    return progress_read::read;
}

}  // namespace kelvor
