// The resume point of DC S.  Within a run of the program the collection
// notes every psi setting it finishes, and keeps the same note in its
// progress file beside the data file.  After a restart the progress file
// gives the point, once the data file is seen to hold the record it names.
// A data file without one (written elsewhere, or before there were progress
// files) has only its records, which do not say which collection wrote them:
// a DC I, DC P or DC L may have appended records anywhere.  The run then
// goes on after the chain of records that starts at its own first record
// (the first setting of a run from the start) and follows the walk's order,
// so that another collection's record never carries the point past a
// setting the file does not hold.
//
// A point, wherever it comes from, holds only for the walk it was taken in:
// where the reflections of the shells, their order or the psi series
// changed since (a new cell, wavelength or matrix that moves a reflection
// across a shell's limit included), the settings before it in the walk now
// set may never have been measured.  Such a run, a fill-in, starts at the
// beginning and passes over the settings the data file holds whole.  Its
// progress says so, and a fill-in resumed goes on as a fill-in: after its
// own point, or again from the beginning, it passes over what the file
// holds, whichever run wrote it.
//
// A run whose progress is lost, cannot be read or cannot be trusted goes on
// as a fill-in too: the records show where its own chain ends, but not
// whether the records after it are another collection's or those of a
// fill-in that passed over what came before.  A progress file of the
// earlier form, whose print did not follow the reflections of the shells,
// is taken where its print matches and the data file holds every setting
// up to its point; the run then passes over what the file holds, since
// that form did not say whether it was a fill-in.
#include "datacollection/Datacol_resume.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "datacollection/Datacol_shell_walk.h"
#include "kit/FILES.h"
#include "kit/fortran_format.h"
#include "orientation/UBCALCS.h"
#include "reflections/StdData.h"
#include "state/datacol.h"
#include "state/kelvor.h"
#include "state/reset.h"
#include "state/symmetry.h"

namespace kelvor {

namespace {

// By the data file the runs went to (empty without one), for every file a
// DC S of this run of the program went to.
std::map<std::string, resume_point> resumes;
[[maybe_unused]] const bool resumes_registered = register_reset([] { resumes.clear(); });

// One psi setting of a reflection as the walk reaches it.
struct walk_setting {
    int32_t shell = 0;
    Triple hkl;
    int32_t setting = 1;
    bool operator==(const walk_setting& o) const { return hkl == o.hkl && setting == o.setting; }
};

bool collected_shell(int32_t s) {
    for (int32_t t = first_shell(); t != 0; t = next_shell(t))
        if (t == s) return true;
    return false;
}

// Makes shell S current with the ranges of HKL's plane; true when the walk
// of S visits HKL (in the shell, in its ranges, through the symmetry filter).
bool place_in_shell(int32_t s, const Triple& hkl) {
    DCCOM_t& D = DCCOM;
    D.ICURSHELL = s;
    SETINDEX();
    int32_t ierr = 0;
    INSHELL(hkl, ierr);
    if (ierr != 0) return false;
    SETINDEXFAST(hkl(D.IORDER(3)));
    for (int j = 1; j <= 3; ++j)
        if (IRNGCHK(hkl, j) < 0) return false;
    return passes_symmetry_filter();
}

// The collected shell whose walk visits HKL, 0 when none does.
int32_t shell_of(const Triple& hkl) {
    for (int32_t s = first_shell(); s != 0; s = next_shell(s))
        if (place_in_shell(s, hkl)) return s;
    return 0;
}

// The first setting from FROM on at which the run measures HKL of the
// current shell: its bisecting setting and that psi setting within reach,
// and not one of HELD (when given), which the run passes over.  0 when
// there is none.
int32_t first_reachable(const Triple& hkl, int32_t from, const psi_settings& psi, const held_settings* held) {
    const auto passed_over = [&](int32_t j) { return held && held->count(key_of(hkl, psi.value(j))) != 0; };
    int32_t ierr = 0;
    INSHELL(hkl, ierr);
    Arr1<float, 4> angl;
    CALCA(DCCOM.THPHI, angl, ierr);
    if (ierr != 0) return 0;
    if (psi.count == 1) return from <= 1 && !passed_over(1) ? 1 : 0;
    float rmat[9];
    PSIMAT(angl, rmat);
    for (int32_t j = std::max(from, 1); j <= psi.count; ++j) {
        if (passed_over(j)) continue;
        Arr1<float, 4> a = angl;
        PSIANG(rmat, psi.value(j), a, ierr);
        if (ierr == 0) return j;
    }
    return 0;
}

// The first setting the run measures in WALK and the shells after.
std::optional<walk_setting> first_measured(shell_walk& walk, const Triple* skip, int32_t shell, const Triple& idirn,
                                           const psi_settings& psi, const held_settings* held = nullptr) {
    std::optional<walk_setting> found;
    rest_of_walk(&walk, skip, shell, idirn, [&](int32_t s, const Triple& t) {
        if (const int32_t j = first_reachable(t, 1, psi, held)) found = walk_setting{s, t, j};
        return found.has_value();
    });
    return found;
}

// The setting the run measures first when it goes on at HKL of shell S from
// its setting FROM on (past the last, at the reflections after HKL),
// passing over HELD (when given).
std::optional<walk_setting> measured_from(int32_t s, const Triple& hkl, int32_t from, const Triple& idirn,
                                          const psi_settings& psi, const held_settings* held = nullptr) {
    if (!place_in_shell(s, hkl)) return std::nullopt;
    if (from <= psi.count)
        if (const int32_t j = first_reachable(hkl, from, psi, held)) return walk_setting{s, hkl, j};
    shell_walk walk(hkl, idirn);
    return first_measured(walk, &hkl, s, idirn, psi, held);
}

// The setting the run measures right after P.
std::optional<walk_setting> next_measured(const walk_setting& p, const Triple& idirn, const psi_settings& psi) {
    return measured_from(p.shell, p.hkl, p.setting + 1, idirn, psi);
}

// The first setting of a run from the start.
std::optional<walk_setting> start_of_run(const Triple& idirn, const psi_settings& psi) {
    DCCOM_t& D = DCCOM;
    const int32_t s = first_shell();
    if (s == 0) return std::nullopt;
    D.ICURSHELL = s;
    SETINDEX();
    shell_walk walk(D.HKLINIT, idirn);
    return first_measured(walk, nullptr, s, idirn, psi);
}

Triple hkl_of(const stddata_record_head& h) { return Triple{{h.hkl[0], h.hkl[1], h.hkl[2]}}; }

// Of the records HEADS, the end of DC S's own chain: from the last record of
// the first setting of a run from the start (whatever precedes it, that is
// where its run began), each record of the setting the run measures next.
// Records in between (another collection's, a standard's, one not whole, one
// the walk never visits) are passed over, so every setting up to the chain's
// end is in the file; a setting the run finished without a record (refused
// by the controller, say) ends the chain, and what follows it is measured
// again.  None when no record is such a start.
std::optional<resume_point> end_of_own_chain(const std::vector<stddata_record_head>& heads, const Triple& idirn,
                                             const psi_settings& psi) {
    const std::optional<walk_setting> start = start_of_run(idirn, psi);
    if (!start) return std::nullopt;
    const auto setting_of = [&](const stddata_record_head& h) -> std::optional<walk_setting> {
        if (!h.whole || h.standard != 0) return std::nullopt;
        const int32_t j = psi.setting_of(h.psi);
        const int32_t s = j != 0 ? shell_of(hkl_of(h)) : 0;
        if (s == 0) return std::nullopt;
        return walk_setting{s, hkl_of(h), j};
    };
    size_t first = heads.size();
    for (size_t i = heads.size(); i-- > 0;) {
        const std::optional<walk_setting> at = setting_of(heads[i]);
        if (at && *at == *start) {
            first = i;
            break;
        }
    }
    if (first == heads.size()) return std::nullopt;
    size_t last = first;
    walk_setting done = *setting_of(heads[first]);
    std::optional<walk_setting> next = next_measured(done, idirn, psi);
    for (size_t i = first + 1; i < heads.size() && next; ++i) {
        const std::optional<walk_setting> at = setting_of(heads[i]);
        if (!at || !(*at == *next)) continue;
        last = i;
        done = *at;
        next = next_measured(done, idirn, psi);
    }
    const stddata_record_head& h = heads[last];
    resume_point p;
    p.known = true;
    p.shell = done.shell;
    p.hkl = done.hkl;
    p.psi = h.psi;
    p.series = psi;
    p.record = {h.seq, done.hkl, h.psi};
    return p;
}

// Whether HEADS hold R, whole.
bool holds(const std::vector<stddata_record_head>& heads, const record_ref& r) {
    for (const stddata_record_head& h : heads)
        if (h.whole && h.standard == 0 && h.seq == r.seq && hkl_of(h) == r.hkl && same_psi(h.psi, r.psi)) return true;
    return false;
}

std::string hkl_psi(const Triple& hkl, float psi) {
    return Line().i(hkl(1), 4).i(hkl(2), 4).i(hkl(3), 4).a(" psi").f(psi, 7, 1).str();
}

std::string record_name(const record_ref& r) {
    return Line(" record").i(r.seq, 6).str() + " (" + hkl_psi(r.hkl, r.psi) + ")";
}

// The console's note of a last record that is not whole: it stays where it
// is, and its setting is not taken as measured.  A record whose numbers
// could not be read is named by its line.
void note_incomplete_last_record(const std::vector<stddata_record_head>& heads) {
    if (heads.empty() || heads.back().whole) return;
    const stddata_record_head& h = heads.back();
    if (h.named)
        WRITE_OUT(" Record" + Line().i(h.seq, 6).str() + " (" + hkl_psi(hkl_of(h), h.psi) + ")" +
                  " is incomplete: it stays in the file");
    else
        WRITE_OUT(std::string(" The last record's line ") + (h.line_short ? "is cut short" : "cannot be read") +
                  ": it stays in the file");
    WRITE_OUT(" and is not counted as measured");
}

constexpr const char* NOTHING_FINISHED = " DC S has finished no setting since it last started at the beginning";
constexpr const char* OUTSIDE_SHELLS = " Where DC S stopped is not in the shells and ranges now set";
constexpr const char* RECORDS_CANNOT_TELL = " The data file's records do not show where DC S stopped";

// Whether the run can go on from P with the shells, ranges and psi series
// now set.  A series changed since leaves P's reflection to be measured
// again whole.
bool usable(const resume_point& p, const psi_settings& psi) {
    return collected_shell(p.shell) && place_in_shell(p.shell, p.hkl) &&
           (!same_series(p.series, psi) || psi.setting_of(p.psi) != 0);
}

constexpr const char* WALK_CHANGED_1 =
    " One of the shells, ranges, order, psi series, cell, wavelength or matrix\n"
    " changed since DC S stopped:";
constexpr const char* WALK_CHANGED_2 = " the settings the data file holds whole are not measured again";
constexpr const char* FILL_IN_AGAIN = " DC S stopped in a run that passes over what the data file holds:";
constexpr const char* FILL_IN_GOES_ON = " As before its stop, the run passes over the settings the data file holds";
constexpr const char* WALK_CHANGED_NO_RECORDS = " every setting of the walk now set is measured";
constexpr const char* NOT_HELD = " which the data file does not hold whole: its records are read instead";
constexpr const char* NO_PROGRESS = " DC S has no progress file for this data file: its records are read instead";
constexpr const char* RECORDS_UNSURE = " The records cannot show what DC S measured after that point:";
constexpr const char* EARLIER_FORM = " DC S's progress file is of an earlier form:";

// Whether a run with nothing left to measure in the records HEADS ended: a
// standard's record after the last whole record of a reflection (a fill-in
// may have measured after its chain of records ends) shows that its
// closing standards were measured.  Without standards in use nothing is
// left to measure.
bool ended_after(const std::vector<stddata_record_head>& heads) {
    bool in_use = false;
    for (int i = 1; i <= NSTD_MAX; ++i) in_use = in_use || DCCOM.IUSE_STD(i) == 1;
    if (!in_use) return true;
    bool standard_last = false;
    for (const stddata_record_head& h : heads)
        if (h.whole) standard_last = h.standard != 0;
    return standard_last;
}

// The settings HEADS hold whole, as records of reflections.
held_settings settings_held(const std::vector<stddata_record_head>& heads) {
    held_settings held;
    for (const stddata_record_head& h : heads)
        if (h.whole && h.standard == 0) held.insert(key_of(hkl_of(h), h.psi));
    return held;
}

// The point the records HEADS of the data file give, REASON why there is
// none.  Where the file holds settings whole, the run passes over them (a
// fill-in), NOTE saying why: the end of DC S's own chain is no proof that
// it measured nothing after it.
resume_point point_of_records(const std::vector<stddata_record_head>& heads, const psi_settings& psi,
                              const Triple& idirn, uint64_t walk, std::string& reason, std::string& note) {
    const bool any = !settings_held(heads).empty();
    if (std::optional<resume_point> r = end_of_own_chain(heads, idirn, psi)) {
        r->walk = walk;
        r->ended = ended_after(heads);
        r->fill_in = any;
        if (any) note = RECORDS_UNSURE;
        return *r;
    }
    resume_point none;
    if (any) {
        none.walk = walk;
        none.series = psi;
        none.fill_in = true;
        note = std::string(RECORDS_CANNOT_TELL) + ":";
    } else {
        reason = RECORDS_CANNOT_TELL;
    }
    return none;
}

// Whether the data file holds whole (HELD) every setting the walk now set
// measures up to P's own.
bool held_up_to(const resume_point& p, const held_settings& held, const Triple& idirn, const psi_settings& psi) {
    DCCOM_t& D = DCCOM;
    const int32_t s = first_shell();
    if (s == 0) return false;
    D.ICURSHELL = s;
    SETINDEX();
    shell_walk walk(D.HKLINIT, idirn);
    const int32_t last = psi.setting_of(p.psi);
    bool whole = true, reached = false;
    rest_of_walk(&walk, nullptr, s, idirn, [&](int32_t shell, const Triple& t) {
        reached = shell == p.shell && t == p.hkl;
        const int32_t j = first_reachable(t, 1, psi, &held);
        if (j != 0 && (!reached || j <= last)) whole = false;
        return !whole || reached;
    });
    return whole && reached;
}

// The point the progress file and the records HEADS of the data file at FILE
// give, with what the console is told of them.  REASON: why there is none.
// CHANGED: the progress file's point was taken in another walk.  NOTE: why
// the run passes over the settings the file holds, where it does so for
// want of a progress to trust.
resume_point point_of_data_file(const std::string& file, const std::vector<stddata_record_head>& heads,
                                const psi_settings& psi, const Triple& idirn, uint64_t walk, std::string& reason,
                                bool& changed, std::string& note) {
    note_incomplete_last_record(heads);
    resume_point p;
    switch (read_progress(file, p)) {
        case progress_read::missing:
            if (!settings_held(heads).empty()) WRITE_OUT(NO_PROGRESS);
            break;
        case progress_read::unreadable:
            WRITE_OUT(" DC S's progress file cannot be read: the data file's records are read instead");
            break;
        case progress_read::read:
            if (p.earlier_form) {
                // Its print is of the earlier kind; the reflections of the
                // shells count through the records the file holds.
                const held_settings held = settings_held(heads);
                if (p.walk != earlier_walk_print(psi) || (p.known && !held_up_to(p, held, idirn, psi))) {
                    changed = true;
                    return {};
                }
                p.walk = walk;
                p.fill_in = !held.empty();
                if (p.fill_in) note = EARLIER_FORM;
            }
            if (p.walk != walk) {
                changed = true;
                return {};
            }
            // A fill-in is judged as a whole by its caller; a run that ended
            // or measured closing standards with no setting finished has
            // nothing but its end left.
            if (p.fill_in || (!p.known && (p.ended || p.closing > 0))) return p;
            if (!p.known) {
                reason = NOTHING_FINISHED;
                return p;
            }
            if (p.record.seq == 0 || !holds(heads, p.record)) {
                WRITE_OUT(" DC S's progress names" + (p.record.seq == 0 ? std::string(" no record") : record_name(p.record)) +
                          ",");
                WRITE_OUT(NOT_HELD);
                p.known = false;
            } else if (!usable(p, psi)) {
                WRITE_OUT(OUTSIDE_SHELLS + std::string(":"));
                WRITE_OUT(" the data file's records are read instead");
                p.known = false;
            }
            break;
    }
    if (p.known) return p;
    return point_of_records(heads, psi, idirn, walk, reason, note);
}

// A 64-bit mix of V into H, so that the print of a long walk follows every
// reflection of it at a few multiplications a reflection.
uint64_t mix(uint64_t h, int64_t v) {
    h = (h ^ static_cast<uint64_t>(v)) * 0x9e3779b97f4a7c15ull;
    return h ^ (h >> 29);
}

// A psi as the print holds it: to 4 decimals, as a record does, or, far
// beyond what a record holds, by its bits.
long long psi_in_print(float v) {
    if (std::fabs(v) < 1.0e12f) return std::llround(static_cast<double>(v) * 10000.0);
    uint32_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

}  // namespace

bool rest_of_walk(shell_walk* walk, const Triple* skip, int32_t shell, const Triple& idirn,
                  const std::function<bool(int32_t, const Triple&)>& take) {
    DCCOM_t& D = DCCOM;
    Triple t;
    if (walk) {
        bool first = true;
        while (walk->next(t)) {
            const bool left_out = first && skip && t == *skip;
            first = false;
            if (!left_out && take(shell, t)) return true;
        }
    }
    for (int32_t s = next_shell(shell); s != 0; s = next_shell(s)) {
        D.ICURSHELL = s;
        SETINDEX();
        shell_walk w(D.HKLINIT, idirn);
        while (w.next(t))
            if (take(s, t)) return true;
    }
    return false;
}

namespace {

// The walk's print; REFLECTIONS: it follows every reflection of the shells
// (the earlier kind follows only the ranges).
uint64_t print_of_walk(const psi_settings& psi, bool reflections) {
    DCCOM_t& D = DCCOM;
    const int32_t current = D.ICURSHELL;
    const Arr1<int32_t, 3> init = D.HKLINIT, end = D.HKLEND;
    // The walk's shell tests leave their reflection in FH and THPHI.
    const Arr1<float, 3> fh = ANGCOM.FH;
    const Arr1<float, 3> thphi = D.THPHI;
    const Triple idirn = index_directions();
    std::string t;
    const auto add = [&t](long long v) { t += std::to_string(v) + ' '; };
    const auto sign = [](int32_t v) { return v > 0 ? 1 : v < 0 ? -1 : 0; };
    for (int j = 1; j <= 3; ++j) add(D.IORDER(j));
    for (int j = 1; j <= 6; ++j) add(sign(D.HKLR(j)));
    // The ranges in whole indices, and every reflection the walk of a
    // shell takes in, in its order: a cell, wavelength or matrix that moves
    // a reflection across a shell's limit counts as well as one that moves
    // a range's end.
    for (int32_t s = first_shell(); s != 0; s = next_shell(s)) {
        add(s);
        add(std::lround(D.SHELL(1, s) * 1000.0f));
        add(std::lround(D.SHELL(2, s) * 1000.0f));
        D.ICURSHELL = s;
        SETINDEX();
        for (int j = 1; j <= 3; ++j) add(D.HKLINIT(j)), add(D.HKLEND(j));
        if (reflections) {
            uint64_t all = 14695981039346656037ull;
            int64_t n = 0;
            shell_walk w(D.HKLINIT, idirn);
            for (Triple hkl; w.next(hkl); ++n) all = mix(mix(mix(all, hkl(1)), hkl(2)), hkl(3));
            add(n);
            t += std::to_string(all) + ' ';
            SETINDEX();
        }
        SETINDEXFAST(0);
        for (int j = 1; j <= 3; ++j) add(D.HKLINIT(j)), add(D.HKLEND(j));
    }
    D.ICURSHELL = current;
    D.HKLINIT = init;
    D.HKLEND = end;
    ANGCOM.FH = fh;
    D.THPHI = thphi;
    const int filter = D.SCAN(8) <= 0.5f ? 0 : D.SCAN(8) <= 1.5f ? 1 : 2;
    add(filter);
    if (filter != 0) t += SYMCOM.SPG + ' ';
    add(psi.count);
    for (int32_t j = 1; j <= psi.count; ++j) add(psi_in_print(psi.value(j)));
    // FNV-1a.
    uint64_t h = 14695981039346656037ull;
    for (const char c : t) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return h;
}

}  // namespace

uint64_t walk_print(const psi_settings& psi) { return print_of_walk(psi, true); }
uint64_t earlier_walk_print(const psi_settings& psi) { return print_of_walk(psi, false); }

setting_key key_of(const Triple& hkl, float psi) {
    return {hkl(1), hkl(2), hkl(3), std::lround(static_cast<double>(psi) * 10000.0)};
}

resume_point& resume_for_data_file() { return resumes[data_file_path()]; }

void note_progress(const resume_point& p) {
    resume_for_data_file() = p;
    const std::string file = data_file_path();
    if (keeps_progress(file)) write_progress(file, p);
}

resumed resume_interrupted_run(const std::string& why, const psi_settings& psi, const Triple& idirn, uint64_t walk,
                               continuation& at) {
    DCCOM_t& D = DCCOM;
    ANGCOM_t& A = ANGCOM;
    // The reflections looked at leave nothing behind but the current shell.
    const Arr1<float, 3> fh = A.FH;
    const Arr1<float, 4> cangl = A.CANGL;
    const Arr1<float, 3> thphi = D.THPHI;
    const int32_t first = D.ICURSHELL;
    struct restore {
        const std::function<void()> f;
        ~restore() { f(); }
    } restored{[&] {
        A.FH = fh;
        A.CANGL = cangl;
        D.THPHI = thphi;
    }};

    const std::string file = data_file_path();
    // A regular file, or none at all (moved away since), can be checked; a
    // device cannot.
    std::error_code ec;
    const bool checkable = keeps_progress(file) || (!file.empty() && !std::filesystem::exists(file, ec) && !ec);
    std::vector<stddata_record_head> heads;
    if (checkable) heads = read_record_heads(file);
    const auto known = resumes.find(file);
    resume_point p;
    std::string reason, note;
    bool changed = false;
    // What this run of the program noted holds first, where the data file
    // still holds its record; where it finished no setting (and is no
    // fill-in and has not come to its end), the data file tells.
    const bool noted = known != resumes.end() && (known->second.known || known->second.fill_in ||
                                                  known->second.ended || known->second.closing > 0);
    if (noted) {
        p = known->second;
        if (p.walk != walk) {
            changed = true;
        } else if (p.fill_in || !p.known) {
            // Judged below.
        } else if (checkable && p.record.seq != 0 && !holds(heads, p.record)) {
            // Cut back, or moved away and made anew, since.
            note_incomplete_last_record(heads);
            WRITE_OUT(" DC S stopped after" + record_name(p.record) + ",");
            WRITE_OUT(NOT_HELD);
            p = point_of_records(heads, psi, idirn, walk, reason, note);
        } else if (!usable(p, psi)) {
            reason = OUTSIDE_SHELLS;
            p.known = false;
        }
    } else if (!file.empty()) {
        p = point_of_data_file(file, heads, psi, idirn, walk, reason, changed, note);
    }
    // A fill-in that cannot go on from its own point (none finished, its
    // last record no longer in the file) starts at the beginning again.
    bool again = false;
    if (!changed && p.fill_in) {
        if (noted && note.empty()) note_incomplete_last_record(heads);
        if (!checkable) {
            changed = true;
        } else if (p.known && (p.record.seq == 0 || !holds(heads, p.record) || !usable(p, psi))) {
            // One that wrote no record but came to its closing standards
            // (it found every setting in the file) has only its end left.
            again = !p.ended && !(p.record.seq == 0 && p.closing > 0);
            p.known = false;
        } else if (!p.known) {
            again = !p.ended && p.closing == 0;
        }
    }
    if (changed || again) {
        D.ICURSHELL = first;
        SETINDEX();
        if (!checkable) {
            at.reason = std::string(WALK_CHANGED_1) + "\n" + WALK_CHANGED_NO_RECORDS;
            return resumed::none;
        }
        at.reason = std::string(changed ? WALK_CHANGED_1 : !note.empty() ? note : FILL_IN_AGAIN) + "\n" + WALK_CHANGED_2;
        at.held = settings_held(heads);
        return resumed::changed_walk;
    }
    if (!p.known && (p.ended || p.closing > 0)) {
        // Come to its end without a setting to name: a fill-in that found
        // every setting in the file.
        resumes[file] = p;
        if (p.ended) {
            WARNING(why + " So nothing left to measure", Wrap::words);
            return resumed::nothing_left;
        }
        WARNING(why + " So ending the run", Wrap::words);
        at.closing = p.closing;
        at.fill_in = p.fill_in;
        return resumed::closing;
    }
    if (!p.known) {
        D.ICURSHELL = first;
        SETINDEX();
        at.reason = reason;
        return resumed::none;
    }

    // The setting to go on from: the one after P's, or, where the psi series
    // changed since, P's reflection again from its first.
    const int32_t from = same_series(p.series, psi) ? psi.setting_of(p.psi) + 1 : 1;
    at.hkl = p.hkl;
    at.from = from <= psi.count ? from : 1;
    at.after = from > psi.count;
    at.record = p.record;
    at.fill_in = p.fill_in;
    at.closing = p.closing;
    if (p.fill_in) at.held = settings_held(heads);
    // Where the record is P's own setting the console names it.
    const bool own_record = p.record.seq != 0 && p.record.hkl == p.hkl && same_psi(p.record.psi, p.psi) && from > 1;
    const std::optional<walk_setting> next =
        measured_from(p.shell, p.hkl, from, idirn, psi, p.fill_in ? &at.held : nullptr);
    resumes[file] = p;
    if (!next) {
        const std::string last = own_record ? " record " + std::to_string(p.record.seq) : hkl_psi(p.hkl, p.psi);
        if (p.ended) {
            WARNING(why + " So nothing left to measure after" + last, Wrap::words);
            return resumed::nothing_left;
        }
        // Killed before its closing standards, or before all of them: the
        // run ends as a whole run ends.
        WARNING(why + " So ending the run after" + last, Wrap::words);
        place_in_shell(p.shell, p.hkl);
        return resumed::closing;
    }
    WARNING(why + " So continuing at" + hkl_psi(next->hkl, psi.value(next->setting)));
    if (own_record) WRITE_OUT(" Going on after" + record_name(p.record) + " of the data file");
    if (p.fill_in && note.empty()) WRITE_OUT(FILL_IN_GOES_ON);
    if (p.fill_in && !note.empty()) {
        WRITE_OUT(note);
        WRITE_OUT(WALK_CHANGED_2);
    }
    place_in_shell(p.shell, p.hkl);
    return resumed::continued;
}

}  // namespace kelvor
