// The LOAD command and the import of a centred-reflection file (LOAD INT).
#include "centering/LOAD.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <memory>

#include "centering/Zref_Commands.h"
#include "centering/Zref_averages.h"
#include "platform/window.h"
#include "reflections/MATFILE.h"
#include "kit/FILES.h"
#include "kit/Graphics.h"
#include "kit/fortran_format.h"
#include "kit/text_util.h"
#include "state/files.h"
#include "state/flowcontrol.h"
#include "state/kelvor.h"
#include "state/newdif.h"
#include "state/pending.h"
#include "state/reset.h"

namespace kelvor {

namespace {

// The LOAD dialogue's state lives across console inputs. RUN_LOAD and LOAD_INT each resume from
// their step on the next call.
struct LoadState {
    int32_t run_step = 0;    // RUN_LOAD: 0 idle, 1 import under way
    int32_t int_step = 0;    // LOAD_INT: 0 start, 1 waiting for the overwrite answer
    bool overwrite = false;  // the operator asked for the list to be replaced
    std::ifstream file;      // the file OPEN_INTFILE opened
};

// The reset is registered on the first call. It also closes any file left open.
LoadState& state() {
    static LoadState s;
    [[maybe_unused]] static const bool registered = register_reset([] {
        s.run_step = 0;
        s.int_step = 0;
        s.overwrite = false;
        if (s.file.is_open()) s.file.close();
        s.file.clear();
    });
    return s;
}

// The records of the last import, kept until the next one.
IntRecords& records() {
    static auto r = std::make_unique<IntRecords>();
    [[maybe_unused]] static const bool registered = register_reset([] { r = std::make_unique<IntRecords>(); });
    return *r;
}

// Prints all eight settings of the group. A slot whose ISET is not 1 prints as not found.
void write_group(const IntRecords& rec, int32_t i, const IntGroup& g) {
    WRITE_OUT_CR(2);
    WRITE_OUT(Line("     ")
                  .a(" Results from Reflection: hkl= ")
                  .i(rec.INT_HKL(i, 1), 5)
                  .i(rec.INT_HKL(i, 2), 5)
                  .i(rec.INT_HKL(i, 3), 5)
                  .str());
    WRITE_OUT("          2Theta    Omega      Chi      Phi    Intensity");
    for (int k = 1; k <= 8; ++k) {
        if (g.ISET(k) != 1) {
            WRITE_OUT("  Reflection not found");
            continue;
        }
        Line l("       ");
        for (int j = 1; j <= 4; ++j) l.f(g.ANGLESET(k, j), 9, 4);
        WRITE_OUT(l.i(g.INTENSITY(k), 10).str());
    }
}

int32_t count_set(const Arr1<int32_t, 8>& ISET) {
    int32_t n = 0;
    for (int k = 1; k <= 8; ++k) n += ISET(k) == 1 ? 1 : 0;
    return n;
}

// Evaluates and prints every group, appending an entry for each success.
// False when the list became full (the import has then ended).
bool import_groups(const IntRecords& rec, int32_t N, int32_t& added, ZeroAverages& averages) {
    // Records already marked in IUSED are skipped. IUSED is passed to gather_int_group with each
    // group.
    Arr1<int32_t, MAX_INT_RECORDS> IUSED;
    for (int32_t i = 1; i <= N; ++i) {
        if (IUSED(i) != 0) continue;
        IntGroup g;
        // The settings are numbered from setting 1 of the record's indices,
        // wherever the group starts, so that its entry indexes as them.
        gather_int_group(rec, N, i, int_record_setting(rec, i), IUSED, g);
        write_group(rec, i, g);

        RESULTS_t RESULTS;
        int32_t IERR = 0;
        CALC_OFFSETS(g.ANGLESET, ANGCOM.PARITY, GONCOM.GONCON(1), GONCOM.GONCON(2), RESULTS, g.ISET, IERR);
        const int32_t nset = count_set(g.ISET);
        float phi = 0.0f;
        // Counting down leaves phi at the lowest-numbered setting found.
        for (int k = 8; k >= 1; --k)
            if (g.ISET(k) == 1) phi = g.ANGLESET(k, 4);
        WRITE_OFFSETS(IERR, RESULTS, phi, nset, offsets_computable(GONCOM.GONCON(1), GONCOM.GONCON(2)),
                      IERR == 0 && tth_with_zero(g.ISET), zeroes_given(g.ISET));
        // A group whose offsets failed is printed, but it is neither averaged nor added.
        if (IERR != 0) continue;

        averages.add(RESULTS, g.ISET, GONCOM.GONCON(1), GONCOM.GONCON(2));
        // The list is saved with the entries added so far. The false return makes import_file skip
        // the summary.
        if (LISTCOM.NREFLN >= NLST) {
            WRITE_OUT("  List now full - no further reflections can be added");
            WRITE_OUT_CR(2);
            WRITE_MATFILE();
            return false;
        }
        const int32_t e = ++LISTCOM.NREFLN;
        for (int j = 1; j <= 3; ++j) LISTCOM.IHLST(j, e) = static_cast<float>(rec.INT_HKL(i, j));
        const Arr1<float, 4> entry = zref_entry_setting(g.ANGLESET, g.ISET, RESULTS);
        for (int j = 1; j <= 4; ++j) LISTCOM.ANGLST(j, e) = entry(j);
        LISTCOM.IUSE(e) = 1;
        // IREF holds how many of the eight settings were found.
        LISTCOM.IREF(e) = nset;
        int64_t sum = 0;   // each term fits an integer, their sum need not
        for (int k = 1; k <= 8; ++k)
            if (g.ISET(k) == 1) sum += g.INTENSITY(k);
        // A mean beyond the file's count field would be written as asterisks
        // and the entry refused when the file is read again.
        LISTCOM.LSTCOUNT(e) = storable_count(sum / nset);
        // The operator is told when the stored count differs from the mean.
        if (LISTCOM.LSTCOUNT(e) != sum / nset) report_count_stored(LISTCOM.LSTCOUNT(e));
        ++added;
    }
    return true;
}

// Reads the open file and imports it.
void import_file() {
    LoadState& s = state();
    IntRecords& rec = records();
    int32_t IERR = 0, N = 0;
    READ_INTFILE(s.file, rec, IERR, N);
    // The file is closed whether or not the read succeeded.
    s.file.close();
    if (IERR != 0) return;

    WRITE_OUT_CR(1);
    if (N == 0) {
        WRITE_OUT("NO REFLECTIONS FOUND IN INT FILE");
        return;
    }
    WRITE_OUT(Line().i(N, 5).a(" REFLECTIONS READ FROM INT FILE").str());
    WRITE_OUT_CR(1);

    // The list is replaced only now that there is something to replace it with.
    if (s.overwrite) LISTCOM.NREFLN = 0;
    int32_t added = 0;
    ZeroAverages averages;
    if (!import_groups(rec, N, added, averages)) return;

    WRITE_MATFILE();
    WRITE_OUT_CR(2);
    WRITE_OUT(Line(" LOAD INT read in ").i(N, 3).a(" individual reflections").str());
    WRITE_OUT(Line(" And added ").i(added, 2).a(" reflections to the reflection list").str());
    averages.write();
    WRITE_OUT_CR(2);
}

}  // namespace

// Repeats the file browser until a file opens, until the choice is empty, or until the operator
// declines to retry. OPENED stays 0 unless a file opened.
void OPEN_INTFILE(int32_t& OPENED) {
    LoadState& s = state();
    OPENED = 0;
    for (;;) {
        const platform::FileChoice c = platform::window().file_browser(
            "KELVOR: Open Int File", "*.int|Int File|*.*|All Files", "", FILECOM.WORKING_DIR);
        const std::string name = trim_right(c.name);
        if (name.empty() || name[0] == ' ') return;
        std::string dir = c.dir;
        if (!dir.empty() && dir.back() != '/') dir += '/';
        const std::string path = dir + name;
        s.file.close();
        s.file.clear();
        std::error_code ec;
        // A directory is not opened. The error_code form of is_directory reports failure through
        // ec and does not throw.
        if (!std::filesystem::is_directory(path, ec)) s.file.open(path);
        if (s.file.is_open()) {
            const size_t slash = name.find_last_of('/');
            // Only the last path component is shown, cut to 40 characters.
            const std::string shown = slash == std::string::npos ? name : name.substr(slash + 1);
            WRITE_OUT_CR(1);
            WRITE_OUT("SUCCESSFULLY OPENED INT FILE: " + shown.substr(0, 40));
            WRITE_OUT_CR(1);
            OPENED = 1;
            return;
        }
        if (platform::window().yes_no_box("Error opening file: Do you want to try again?", "KELVOR") !=
            platform::ANSWER_YES)
            return;
    }
}

// With a non-empty list, the first call asks about overwriting and returns DONE 0. The next call
// reads the answer from STRINGIN. An empty list is never replaced, so overwrite stays false.
void LOAD_INT(int32_t& DONE) {
    LoadState& s = state();
    DONE = 1;
    if (s.int_step == 0) {
        s.overwrite = false;
        if (LISTCOM.NREFLN > 0) {
            WRITE_OUT_CR(1);
            SET_PROMPT(Line(" Do you want to overwrite the ")
                           .i(LISTCOM.NREFLN, 2)
                           .a(" reflections in the list  <Y/N>? ")
                           .str());
            s.int_step = 1;
            DONE = 0;
            return;
        }
    } else {
        const std::string& answer = FLOWCOM.STRINGIN;
        s.overwrite = !answer.empty() && is_yes(answer[0]);
    }
    // The step is reset before the browser opens, so a cancelled choice leaves the dialogue at its
    // start.
    s.int_step = 0;

    int32_t OPENED = 0;
    OPEN_INTFILE(OPENED);
    if (OPENED == 1) import_file();
}

void reset_load_dialogue() {
    LoadState& s = state();
    s.run_step = 0;
    s.int_step = 0;
    s.overwrite = false;
}

void RUN_LOAD() {
    LoadState& s = state();
    // A new LOAD command starts from idle. A blank argument only lists the options.
    if (FLOWCOM.PENDING_CMD != pending::LOAD) {
        reset_load_dialogue();
        if (pad_right(FLOWCOM.STRINGIN, 5) == "     ") {
            WRITE_OUT_CR(1);
            WRITE_OUT(" OPTIONS FOR THE LOAD COMMAND ARE: ");
            WRITE_OUT_CR(1);
            WRITE_OUT("INT ");
            return;
        }
    }
    if (s.run_step == 0) {
        FLOWCOM.PENDING_CMD = pending::LOAD;
        std::string& text = FLOWCOM.STRINGIN;
        for (char& c : text)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        // "INT" anywhere in the upper-cased text selects the import.
        if (text.find("INT") == std::string::npos) {
            WRITE_OUT(" OPTION NOT RECOGNISED");
            FLOWCOM.PENDING_CMD = 0;
            return;
        }
        s.run_step = 1;
    }
    int32_t DONE = 0;
    LOAD_INT(DONE);
    // While DONE is 0, PENDING_CMD stays LOAD. The answer then returns here with run_step 1 and
    // goes straight to LOAD_INT.
    if (DONE == 1) {
        FLOWCOM.PENDING_CMD = 0;
        reset_load_dialogue();
    }
}

}  // namespace kelvor
