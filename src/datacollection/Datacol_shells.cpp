// DC S, shell-by-shell data collection, and DC T, its test run: the
// reflections of the selected 2theta shells in the chosen order, measured
// with standards at the start, at their interval and at the end of every
// shell (DC S), or only listed with their settings (DC T, in every mode).
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>

#include "datacollection/Datacol.h"
#include "datacollection/Datacol_common.h"
#include "datacollection/Datacol_resume.h"
#include "datacollection/Datacol_shell_walk.h"
#include "instrument/Drive.h"
#include "orientation/UBCALCS.h"
#include "reflections/StdData.h"
#include "kit/FILES.h"
#include "kit/Graphics.h"
#include "kit/clock.h"
#include "kit/fortran_format.h"
#include "kit/text_util.h"
#include "state/RUNCOM.h"
#include "state/datacol.h"
#include "state/files.h"
#include "state/flowcontrol.h"
#include "state/kelvor.h"
#include "state/newdif.h"
#include "state/pending.h"
#include "state/symmetry.h"
#include "state/reset.h"

namespace kelvor {

namespace {

constexpr const char* PROMPT_FIRST = "Input indices of first reflection: ";

// One front end's dialogue: 0 idle, 1 confirmation awaited, 2 answer
// awaited whether to measure without a data file, 3 first reflection
// awaited.
struct front_end {
    int step = 0;
    std::string prompt;
};
front_end dc_s, dc_t;

[[maybe_unused]] const bool front_ends_registered = register_reset([] {
    dc_s = {};
    dc_t = {};
});

std::string shell_banner(const std::string& date) {
    const DCCOM_t& D = DCCOM;
    const int s = D.ICURSHELL;
    return Line("  SHELL NO ").i(s, 2).a(" FROM ").f(D.SHELL(1, s), 5, 2).a(" TO ").f(D.SHELL(2, s), 5, 2)
        .a(" TWO-THETA").a(" STARTED ON ").a(date, 9).str();
}

// The first 45 columns of a measured reflection's line.
std::string test_line(const Triple& HKL) {
    const Arr1<float, 4>& c = ANGCOM.CANGL;
    return Line().i(DCCOM.ISEQ, 4).a(":").i(HKL(1), 4).i(HKL(2), 4).i(HKL(3), 4).f(c(1), 6, 2).f(c(2), 6, 2)
        .f(c(3), 8, 2).f(c(4), 8, 2).str();
}

// The ranges divide by the cell edges and the wavelength, and take the
// increment order as index numbers: a run needs them sound.
bool refuse_geometry() {
    const Arr1<float, 7>& c = UBCOM.CELL;
    if (!(c(1) > 0.0f && c(2) > 0.0f && c(3) > 0.0f && WAVECOM.WAVEL1 > 0.0f)) {
        WRITE_OUT(" Cell edges and wavelength must be positive: no data collection");
        return true;
    }
    const Arr1<int32_t, 3>& o = DCCOM.IORDER;
    const bool permutation = o(1) >= 1 && o(1) <= 3 && o(2) >= 1 && o(2) <= 3 && o(3) >= 1 && o(3) <= 3 &&
                             o(1) != o(2) && o(1) != o(3) && o(2) != o(3);
    if (!permutation) {
        WRITE_OUT(" Increment order of h,k,l is not valid: no data collection");
        return true;
    }
    return false;
}

// Standards of DC S; true when the run must end.  CLOSING: they are the
// run's closing standards, each noted in the progress as it is measured,
// the first of them after the one numbered AFTER.
bool standards_end_run(bool closing = false, int32_t after = 0) {
    int32_t istat = 0;
    if (!closing) {
        STANDARD(istat);
    } else {
        STANDARD(istat, after + 1, [](int32_t i) {
            resume_point p = resume_for_data_file();
            p.closing = i;
            note_progress(p);
        });
    }
    return FLOWCOM.IFATAL != 0 || istat == 2;
}

struct start_point {
    Triple hkl;
    bool after = false;         // the run goes on after hkl (measured before), not at it
    int32_t from = 1;           // else the first psi setting of hkl to measure
    record_ref record{};        // the last record of the run it goes on with
    bool nothing_left = false;  // it went on after the run's last setting
    bool closing = false;       // only the run's closing standards and end are left
    int32_t closing_done = 0;   // the last of them measured already
    bool fill_in = false;       // the run passes over the settings the data file holds:
    held_settings held{};       // these
};

// The typed start triple.  None (0 0 0) starts at the shell's first triple.
// One that does not lie in the shell or in the selected index ranges (the
// indices of a standard, say) lets an interrupted run go on after the last
// psi setting it finished, or else starts at the shell's first triple.
start_point start_triple(bool measure, const psi_settings& psi, const Triple& idirn, uint64_t walk) {
    DCCOM_t& D = DCCOM;
    Triple hkl;
    int64_t sum = 0;
    for (int j = 1; j <= 3; ++j) {
        hkl(j) = int_part(ANGCOM.FH(j));
        sum += std::llabs(hkl(j));
    }
    // A new run from the start: what an earlier one finished no longer
    // counts.  A fill-in says so from its start.
    const auto from_the_start = [&](bool fill_in) {
        if (!measure) return;
        resume_point none;
        none.series = psi;
        none.walk = walk;
        none.fill_in = fill_in;
        note_progress(none);
    };
    if (sum == 0) {
        from_the_start(false);
        return start_point{D.HKLINIT};
    }
    const auto refuse = [&](const std::string& why) -> start_point {
        continuation at;
        start_point start;
        switch (measure ? resume_interrupted_run(why, psi, idirn, walk, at) : resumed::none) {
            case resumed::continued:
                start = {at.hkl, at.after, at.from, at.record};
                start.fill_in = at.fill_in;
                start.held = std::move(at.held);
                return start;
            case resumed::nothing_left: start.nothing_left = true; return start;
            case resumed::closing:
                start.closing = true;
                start.closing_done = at.closing;
                start.fill_in = at.fill_in;
                return start;
            case resumed::changed_walk:
                start.fill_in = true;
                start.held = std::move(at.held);
                break;
            case resumed::none: break;
        }
        WARNING(Line(why).a(" So starting at beginning of shell ").i(D.ICURSHELL, 2).str());
        for (size_t b = 0, e; b < at.reason.size(); b = e + 1) {
            e = std::min(at.reason.find('\n', b), at.reason.size());
            WRITE_OUT(at.reason.substr(b, e - b));
        }
        from_the_start(start.fill_in);
        SETINDEX();
        start.hkl = D.HKLINIT;
        return start;
    };
    int32_t ierr = 0;
    INSHELL(hkl, ierr);
    if (ierr != 0) return refuse(Line(" Initial reflection not in shell ").i(D.ICURSHELL, 2).str());
    SETINDEXFAST(hkl(D.IORDER(3)));
    for (int j = 1; j <= 3; ++j)
        if (IRNGCHK(hkl, j) < 0) return refuse(" Initial reflection not in index ranges");
    return {hkl};
}

// The reflection that a run stopped in its standards would have measured
// next: the rest of WALK (the shell in progress; its first reflection left
// out when it is SKIP), then the later shells; FALLBACK when none is left.
// The shell in progress stays the current one.
Triple next_reflection(shell_walk* walk, const Triple* skip, const Triple& idirn, const Triple& fallback) {
    const int32_t shell = DCCOM.ICURSHELL;
    Triple next = fallback;
    rest_of_walk(walk, skip, shell, idirn, [&](int32_t, const Triple& t) {
        next = t;
        return true;
    });
    DCCOM.ICURSHELL = shell;
    return next;
}

// The stop's report names the next reflection (the standards left theirs in FH).
void name_next(const Triple& hkl) {
    for (int j = 1; j <= 3; ++j) ANGCOM.FH(j) = static_cast<float>(hkl(j));
}

// The end of a whole run: the park, and END OF DATA.  The point stays at the
// run's last setting (a fill-in that found everything in the file has
// none), marked as the end of a run: a resume says that nothing is left.
void end_run(bool measure) {
    if (measure) {
        for (int i = 1; i <= 4; ++i) ANGCOM.CANGL(i) = PARKCOM.PARK_POS(i);
        int32_t ierr = 0;
        DRIVEP(0, ierr);
        resume_point p = resume_for_data_file();
        p.ended = true;
        note_progress(p);
    }
    WRITE_OUT(std::string(30, ' ') + "****END OF DATA****");
}

void front_end_call(front_end& fe, int32_t code, int32_t mode) {
    FLOWCOM_t& F = FLOWCOM;
    if (F.PENDING_CMD != code || fe.step == 0) {
        fe.step = 0;
        if (refuse_geometry()) return;
        if (mode == 0 && refuse_psi_series()) return;
        F.PENDING_CMD = code;
        LISTSCAN(1);
        if (DCCOM.SCAN(8) > 0.5f && SYMCOM.NSYM == 0)
            WARNING("NO SPACE GROUP HAS BEEN INTERPRETED: SYSTEMATIC ABSENCES ARE NOT TESTED");
        fe.step = 1;
        fe.prompt = PROMPT_CONTINUE;
    } else if (fe.step == 1) {
        bool readable = true;
        const bool yes = answer_is_yes(readable);
        if (!readable) {
            fe.prompt = PROMPT_ERROR;
        } else if (yes && mode == 0 && FILECOM.DATAFILE_OPEN == 0) {
            // Nothing measured would be kept: asked plainly before anything moves.
            WRITE_OUT(NO_DATA_FILE_LINE);
            fe.step = 2;
            fe.prompt = PROMPT_NO_DATA_FILE;
        } else if (yes) {
            fe.step = 3;
            fe.prompt = PROMPT_FIRST;
        } else {
            F.PENDING_CMD = 0;
            fe.step = 0;
        }
    } else if (fe.step == 2) {
        bool readable = true;
        const bool yes = answer_is_yes(readable);
        if (!readable) {
            fe.prompt = PROMPT_ERROR;
        } else if (yes) {
            fe.step = 3;
            fe.prompt = PROMPT_FIRST;
        } else {
            WRITE_OUT(NOT_STARTED_LINE);
            F.PENDING_CMD = 0;
            fe.step = 0;
        }
    } else {
        if (!read_answer_indices(ANGCOM.FH)) {
            fe.prompt = PROMPT_ERROR;
        } else {
            SET_ISEQ_ZERO();
            fe.step = 0;
            INTALL(mode);
            F.PENDING_CMD = 0;
        }
    }
    if (F.PENDING_CMD == code) SET_PROMPT(fe.prompt);
}

}  // namespace

void RUN_INTALL() { front_end_call(dc_s, pending::DC_S, 0); }
void RUN_DCTEST() { front_end_call(dc_t, pending::DC_T, 1); }
void reset_intall_dialogue() { dc_s = {}; }
void reset_dctest_dialogue() { dc_t = {}; }

void INTALL(int32_t MODE) {
    DCCOM_t& D = DCCOM;
    const bool measure = MODE == 0 && RUNCOM.RUN_MODE > 0;
    if (refuse_geometry()) return;
    const collection_stop_watch watch(measure);

    SETISEQ();
    if (measure) continue_data_file_numbering();   // a run appended to a file numbers on
    D.ISEQSTD = 0;
    for (int i = 1; i <= 6; ++i) D.RHKLR(i) = static_cast<float>(D.HKLR(i));
    D.ICURSHELL = first_shell();
    if (D.ICURSHELL == 0) {
        WRITE_OUT("No shells selected: no data to be collected!");
        return;
    }
    SETINDEX();
    const Triple idirn = index_directions();
    const psi_settings psi = psi_settings_of_scan();
    const uint64_t walk_now = walk_print(psi);
    const start_point start = start_triple(measure, psi, idirn, walk_now);
    if (start.nothing_left) return;
    Triple hkl = start.hkl;
    record_ref last_record = start.record;
    const held_settings& held = start.held;
    // The last reflection finished, for the report of a stop with none left.
    const auto last_done = [&] {
        const resume_point& r = resume_for_data_file();
        return r.known ? r.hkl : start.hkl;
    };

    WRITE_OUT_CR(1);
    WRITE_OUT(std::string(78, '*'));
    WRITE_OUT(title_line());
    WRITE_OUT(shell_banner(date_text()));
    PRINTHEADER();
    if (measure && standards_end_run(start.closing, start.closing_done)) {
        if (start.closing) return name_next(last_done());
        shell_walk walk(hkl, idirn);
        return name_next(next_reflection(&walk, start.after ? &start.hkl : nullptr, idirn, last_done()));
    }
    if (start.closing) return end_run(measure);

    bool first = true;
    for (;;) {
        shell_walk walk(hkl, idirn);
        while (walk.next(hkl)) {
            // A run going on after a reflection leaves that one out; one
            // going on within its psi series takes its settings from there.
            const int32_t from = first && hkl == start.hkl ? start.from : 1;
            if (first && start.after && hkl == start.hkl) {
                first = false;
                continue;
            }
            first = false;
            // The shell test of the reflection gives it FH and THPHI.
            int32_t ierr = 0;
            INSHELL(hkl, ierr);
            if (D.ISEQ - D.ISEQHEAD > 60) PRINTHEADER();
            CALCA(D.THPHI, ANGCOM.CANGL, ierr);
            if (ierr != 0) continue;
            if (MODE == 1) {
                WRITE_OUT(test_line(hkl));
                D.ISEQ += 1;
                continue;
            }
            // Told of each setting finished, with its status in ierr: the
            // progress is noted once the setting's record is closed.
            const auto finished = [&](int32_t j) {
                if (!measure) return;
                if (ierr == 0 && FILECOM.DATAFILE_OPEN != 0) last_record = {D.ISEQ - 1, hkl, D.PSICUR};
                resume_point p{true, D.ICURSHELL, hkl, psi.value(j), psi, last_record, walk_now};
                p.fill_in = start.fill_in;
                note_progress(p);
            };
            std::function<bool(int32_t)> in_file;
            if (start.fill_in && !held.empty())
                in_file = [&](int32_t j) { return held.count(key_of(hkl, psi.value(j))) != 0; };
            if (measure_at_psi_settings(psi, ierr, from, finished, in_file)) return;
            if (ierr > 0) WRITE_OUT(not_collected_line(hkl(1), hkl(2), hkl(3)));
            if (measure && D.ISEQ - D.ISEQSTD >= D.NSTDINT && standards_end_run())
                return name_next(next_reflection(&walk, nullptr, idirn, last_done()));
        }

        const int32_t next = next_shell(D.ICURSHELL);
        if (measure && standards_end_run(next == 0))
            return name_next(next_reflection(nullptr, nullptr, idirn, last_done()));
        if (next == 0) {
            D.ICURSHELL = NSHELL_USED + 1;   // past the last shell
            break;
        }
        D.ICURSHELL = next;
        SETINDEX();
        hkl = D.HKLINIT;
        WRITE_OUT_CR(1);
        WRITE_OUT(shell_banner(date_text()));
        PRINTHEADER();
    }
    end_run(measure);
}

}  // namespace kelvor
