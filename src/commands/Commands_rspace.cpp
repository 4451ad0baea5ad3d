// SCAN and RMAP: the questions of a line scan and of a grid map in
// reciprocal space, the summary, and the results file.
#include <cmath>
#include <fstream>
#include <string>

#include "centering/PROFILE_scans.h"
#include "commands/Commands.h"
#include "instrument/Interface.h"
#include "kit/FILES.h"
#include "kit/Graphics.h"
#include "kit/fortran_format.h"
#include "kit/list_input.h"
#include "state/files.h"
#include "state/flowcontrol.h"
#include "state/pending.h"
#include "state/reset.h"

namespace kelvor {

namespace {

// One dialogue's step and the answers kept for the next use of its command.
struct RspaceDialogue {
    // Runs from 0 (no dialogue) through 1 start hkl, 2 final hkl, 3 steps or points, 4 count time
    // and 5 confirmation, to 6 for the file name.
    int step = 0;
    float start[3] = {0, 0, 0};
    float final[3] = {0, 0, 0};
    // SCAN fills points and never steps; RMAP fills steps and never points.
    int32_t points = 0;            // SCAN
    float steps[3] = {0, 0, 0};    // RMAP
    float time = 0.0f;
};
RspaceDialogue scan_d, rmap_d;
[[maybe_unused]] const bool rspace_registered = register_reset([] {
    scan_d = {};
    rmap_d = {};
});

// Binds a pending code, a dialogue's state, its texts and the map flag, so that one dialogue
// function serves both SCAN and RMAP.
struct Kind {
    int32_t code;
    RspaceDialogue& d;
    const char* intro[3];
    const char* steps_prompt;
    bool map;
};

const Kind SCAN_KIND{pending::SCAN, scan_d,
                     {"   This utility does a point-by-point line scan in reciprocal space",
                      "   bounded by the starting & final hkl. ", "   If you want a recip space map, use rmap."},
                     "INPUT NUMBER OF STEPS:", false};
const Kind RMAP_KIND{pending::RMAP, rmap_d,
                     {"   This utility does a point-by-point count at points in reciprocal space",
                      "   bounded by the starting & final hkl. If the start and final indices differ ",
                      "   that recip space direction will be part of the scan."},
                     "INPUT STEPS IN HKL (1, 2 or 3 values):", true};

void end_dialogue(RspaceDialogue& d) {
    d.step = 0;
    FLOWCOM.PENDING_CMD = 0;
}

void invalid() { SET_PROMPT("Invalid Value, ReType:"); }

// The test is exact, so 0.001 in any index does not count as zero.
bool all_zero(const float h[3]) { return std::fabs(h[0]) + std::fabs(h[1]) + std::fabs(h[2]) == 0.0f; }

// A results file named relative to the working directory, as every file of
// the experiment is.
std::string results_path(const std::string& name) {
    // A name starting with / is kept as it is. Any other name is joined to WORKING_DIR by plain
    // concatenation, with no separator added.
    if (!name.empty() && name.front() == '/') return name;
    return FILECOM.WORKING_DIR + name;
}

Line& three(Line& l, const float v[3]) {
    for (int k = 0; k < 3; ++k) l.f(v[k], 6, 2);
    return l;
}

void summary(const Kind& k) {
    RspaceDialogue& d = k.d;
    float shown[3];
    // A 64-bit product, so the per-axis point counts of a map are multiplied without 32-bit
    // overflow.
    int64_t total = 1;
    for (int i = 0; i < 3; ++i) {
        if (k.map) {
            shown[i] = d.steps[i];
            total *= map_points(d.start[i], d.final[i], d.steps[i]);
        } else {
            // Example: start 0 0 0, final 1 0 0 and 11 points show steps of 0.10 0.00 0.00. Step 3
            // ensures points is at least 2, so there is no division by zero.
            shown[i] = (d.final[i] - d.start[i]) / static_cast<float>(d.points - 1);
        }
    }
    if (!k.map) total = d.points;
    WRITE_OUT_CR(1);
    WRITE_OUT("   The requested scan parameters are:");
    Line from("             From ");
    WRITE_OUT(three(from, d.start).str());
    Line to("               to ");
    WRITE_OUT(three(to, d.final).str());
    Line with("    with steps of ");
    WRITE_OUT(three(with, shown).str());
    WRITE_OUT(Line("    ").i(total, 6).a(" points will be collected with ").f(d.time, 5, 1).a(" secs per point").str());
    WRITE_OUT_CR(1);
}

void run(const Kind& k, std::ostream* results) {
    RspaceDialogue& d = k.d;
    if (k.map)
        MAPHKL(d.start, d.final, d.steps, d.time, results);
    else
        SCANHKL(d.start, d.final, d.points, d.time, results);
}

void dialogue(const Kind& k) {
    RspaceDialogue& d = k.d;
    // When another command waits, or none does, the dialogue starts again at step 0.
    if (FLOWCOM.PENDING_CMD != k.code) d.step = 0;
    const std::string& line = FLOWCOM.STRINGIN;
    switch (d.step) {
        case 0:
            WRITE_OUT_CR(1);
            WAIT();
            if (FLOWCOM.IFATAL != 0) return;
            FLOWCOM.PENDING_CMD = k.code;
            d.step = 1;
            for (const char* t : k.intro) WRITE_OUT(t);
            WRITE_OUT_CR(1);
            SET_PROMPT("INPUT STARTING HKL: ");
            return;
        case 1:
        case 2: {
            // Step 1 fills start and step 2 fills final. Values the line does not give keep their
            // previous answers.
            float* h = d.step == 1 ? d.start : d.final;
            float v[3] = {h[0], h[1], h[2]};
            if (!list_read_array(line, v).ok()) return invalid();
            for (int i = 0; i < 3; ++i) h[i] = v[i];
            // An answer of 0 0 0, for start or final, ends the dialogue.
            if (all_zero(h)) return end_dialogue(d);
            ++d.step;
            // After the increment, 2 means the final hkl is asked next and 3 means the steps or
            // points.
            SET_PROMPT(d.step == 2 ? "   INPUT FINAL HKL:" : k.steps_prompt);
            return;
        }
        case 3:
            if (k.map) {
                float v[3] = {d.steps[0], d.steps[1], d.steps[2]};
                if (!list_read_array(line, v).ok()) return invalid();
                for (int i = 0; i < 3; ++i) d.steps[i] = v[i];
                if (all_zero(d.steps)) return end_dialogue(d);
                // Small steps are filled from the left. For example, 0.05 0 0 becomes 0.05 0.05
                // 0.05, and 0 0.1 0 becomes 0.01 0.1 0.1.
                if (std::fabs(d.steps[0]) < 0.01f) d.steps[0] = 0.01f;
                if (std::fabs(d.steps[1]) < 0.01f) d.steps[1] = d.steps[0];
                if (std::fabs(d.steps[2]) < 0.01f) d.steps[2] = d.steps[1];
            } else {
                int32_t n = d.points;
                if (!list_read(line, {&n}).ok()) return invalid();
                // The count is stored even when it ends the dialogue, so below 2 is also offered
                // as the next default.
                d.points = n;
                if (n < 2) return end_dialogue(d);
            }
            d.step = 4;
            SET_PROMPT("ENTER COUNT TIME PER STEP:");
            return;
        case 4: {
            float t = d.time;
            if (!list_read(line, {&t}).ok()) return invalid();
            // Above 99 is refused and not stored. Below 0.1 is stored and ends the dialogue.
            if (t > 99.0f) return invalid();
            d.time = t;
            if (t < 0.1f) return end_dialogue(d);
            d.step = 5;
            summary(k);
            SET_PROMPT("Is this OK (Y/N)<N>?");
            return;
        }
        case 5: {
            std::string word;
            list_read(line, {&word});
            // The default is N: a blank or unreadable answer ends the dialogue without running.
            if (word.empty() || (word[0] != 'Y' && word[0] != 'y')) return end_dialogue(d);
            d.step = 6;
            SET_PROMPT("If you want results written to a file, input the filename:");
            return;
        }
        default: {
            const size_t b = line.find_first_not_of(' ');
            // Leading and trailing blanks are trimmed; a line of blanks gives an empty name and
            // runs with no file.
            const std::string name = b == std::string::npos ? std::string() : line.substr(b, line.find_last_not_of(' ') - b + 1);
            if (name.empty()) {
                end_dialogue(d);
                run(k, nullptr);
                return;
            }
            // The file is opened for appending, so earlier results stay. A file that fails to open
            // keeps step 6 and asks again.
            std::ofstream file(results_path(name), std::ios::app);
            if (!file) return invalid();
            // The dialogue is closed before the run, which writes into the file while it is open
            // in this scope.
            end_dialogue(d);
            run(k, &file);
            return;
        }
    }
}

}  // namespace

void RUN_SCANHKL() { dialogue(SCAN_KIND); }
void RUN_RMAP() { dialogue(RMAP_KIND); }

// Only the steps are cleared; the answers stay as defaults for the next SCAN or RMAP.
void reset_rspace_dialogues() {
    scan_d.step = 0;
    rmap_d.step = 0;
}

}  // namespace kelvor
