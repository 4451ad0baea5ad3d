// The resume point of DC S.  Within a run of the program the collection
// notes every psi setting it finishes.  After a restart only the data file is
// left, and its records do not say which collection wrote them: a DC I, DC P
// or DC L may have appended records after the last one of the shells.  The
// run then goes on after the last record that lies in the walk's order: one
// that the run would have measured right after a record before it.
#include "datacollection/Datacol_resume.h"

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
// current shell: its bisecting setting and that psi setting within reach.
// 0 when there is none.
int32_t first_reachable(const Triple& hkl, int32_t from, const psi_settings& psi) {
    int32_t ierr = 0;
    INSHELL(hkl, ierr);
    Arr1<float, 4> angl;
    CALCA(DCCOM.THPHI, angl, ierr);
    if (ierr != 0) return 0;
    if (psi.count == 1) return from <= 1 ? 1 : 0;
    float rmat[9];
    PSIMAT(angl, rmat);
    for (int32_t j = std::max(from, 1); j <= psi.count; ++j) {
        Arr1<float, 4> a = angl;
        PSIANG(rmat, psi.value(j), a, ierr);
        if (ierr == 0) return j;
    }
    return 0;
}

// The first setting the run measures in WALK and the shells after.
std::optional<walk_setting> first_measured(shell_walk& walk, const Triple* skip, int32_t shell, const Triple& idirn,
                                           const psi_settings& psi) {
    std::optional<walk_setting> found;
    rest_of_walk(&walk, skip, shell, idirn, [&](int32_t s, const Triple& t) {
        if (const int32_t j = first_reachable(t, 1, psi)) found = walk_setting{s, t, j};
        return found.has_value();
    });
    return found;
}

// The setting the run measures right after P.
std::optional<walk_setting> next_measured(const walk_setting& p, const Triple& idirn, const psi_settings& psi) {
    if (!place_in_shell(p.shell, p.hkl)) return std::nullopt;
    if (p.setting < psi.count)
        if (const int32_t j = first_reachable(p.hkl, p.setting + 1, psi)) return walk_setting{p.shell, p.hkl, j};
    shell_walk walk(p.hkl, idirn);
    return first_measured(walk, &p.hkl, p.shell, idirn, psi);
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

// A record of the file that the walk visits.
struct walk_record {
    walk_setting at;
    stddata_record_head head;
};

// Of the records of the file at PATH, the last that the run would have
// measured right after an earlier one: after the one before it or, with one
// record of another collection between, the one before that, which must in
// turn follow one of its own or be a start (the file's first such record, or
// the first setting of a run from the start).  Records that are not whole,
// that are a standard's, or that the walk never visits are passed over.
std::optional<walk_record> last_record_in_walk_order(const std::string& path, const Triple& idirn,
                                                     const psi_settings& psi) {
    std::vector<walk_record> recs;
    for (const stddata_record_head& h : read_record_heads(path)) {
        if (!h.whole || h.standard != 0) continue;
        const int32_t j = psi.setting_of(h.psi);
        const Triple hkl{{h.hkl[0], h.hkl[1], h.hkl[2]}};
        const int32_t s = j != 0 ? shell_of(hkl) : 0;
        if (s != 0) recs.push_back({{s, hkl, j}, h});
    }
    if (recs.empty()) return std::nullopt;

    const std::optional<walk_setting> start = start_of_run(idirn, psi);
    std::map<size_t, std::optional<walk_setting>> after;   // what follows each record, as asked
    const auto follows = [&](size_t i, size_t k) {
        auto it = after.find(k);
        if (it == after.end()) it = after.emplace(k, next_measured(recs[k].at, idirn, psi)).first;
        return it->second && *it->second == recs[i].at;
    };
    // What record I follows: the index of one, or one of these.
    constexpr long FIRST = -1;       // it is the first of the file
    constexpr long RUN_START = -2;   // it is the first setting of a run from the start
    constexpr long NONE = -3;
    const auto linked = [&](size_t i) -> long {
        if (i == 0) return FIRST;
        if (start && *start == recs[i].at) return RUN_START;
        for (size_t k = i; k-- > 0 && k + 2 >= i;)
            if (follows(i, k)) return static_cast<long>(k);
        return NONE;
    };
    for (size_t i = recs.size(); i-- > 0;) {
        const long l = linked(i);
        if (l == FIRST || (l >= 0 && linked(static_cast<size_t>(l)) != NONE)) return recs[i];
        // A run from the start stopped after its first record, or another
        // collection's record of the first reflection: the same record.  It
        // is taken for the start of a run only when the records before it
        // leave nothing to measure.
        if (l == RUN_START && !next_measured(recs[i - 1].at, idirn, psi)) return recs[i];
    }
    return std::nullopt;
}

std::string hkl_psi(const Triple& hkl, float psi) {
    return Line().i(hkl(1), 4).i(hkl(2), 4).i(hkl(3), 4).a(" psi").f(psi, 7, 1).str();
}

// The console's note of a last record that is not whole: it stays where it
// is, and its setting is not taken as measured.
void note_incomplete_last_record(const std::string& path) {
    const std::vector<stddata_record_head> heads = read_record_heads(path);
    if (heads.empty() || heads.back().whole) return;
    const stddata_record_head& h = heads.back();
    const Triple hkl{{h.hkl[0], h.hkl[1], h.hkl[2]}};
    WRITE_OUT(Line(" Record").i(h.seq, 6).a(" (").a(hkl_psi(hkl, h.psi)).a(")").str() +
              " is incomplete: it stays in the file");
    WRITE_OUT(" and is not counted as measured");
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

resume_point& resume_for_data_file() { return resumes[data_file_path()]; }

bool resume_interrupted_run(const std::string& why, const psi_settings& psi, const Triple& idirn,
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
    const auto known = resumes.find(file);
    resume_point p;
    int32_t seq = 0;
    if (known != resumes.end()) {
        p = known->second;
        if (!p.known || !collected_shell(p.shell) || !place_in_shell(p.shell, p.hkl) || psi.setting_of(p.psi) == 0)
            p.known = false;
    } else if (!file.empty()) {
        note_incomplete_last_record(file);
        if (const std::optional<walk_record> r = last_record_in_walk_order(file, idirn, psi)) {
            p = {true, r->at.shell, r->at.hkl, r->head.psi};
            seq = r->head.seq;
        }
    }
    if (!p.known) {
        D.ICURSHELL = first;
        SETINDEX();
        return false;
    }

    const walk_setting done{p.shell, p.hkl, psi.setting_of(p.psi)};
    at = done.setting < psi.count ? continuation{p.hkl, done.setting + 1, false} : continuation{p.hkl, 1, true};
    const std::optional<walk_setting> next = next_measured(done, idirn, psi);
    if (next)
        WARNING(why + " So continuing at" + hkl_psi(next->hkl, psi.value(next->setting)));
    else
        WARNING(why + " So going on to the end of data");
    if (seq != 0)
        WRITE_OUT(Line(" Going on after record").i(seq, 6).str() + " (" + hkl_psi(p.hkl, p.psi) + ") of the data file");
    // A run stopped before it finishes a setting goes on from here again.
    if (known == resumes.end()) resumes[file] = p;
    place_in_shell(p.shell, p.hkl);
    return true;
}

}  // namespace kelvor
