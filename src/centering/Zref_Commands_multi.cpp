// ZREM: the eight-position series of ZREF over several experiment files, one
// after the other, without the operator in between.
#include <filesystem>
#include <fstream>

#include "centering/Zref_dialogues.h"
#include "centering/Zref_order.h"
#include "reflections/MATFILE.h"
#include "kit/DISPLAY.h"
#include "kit/FILES.h"
#include "kit/Graphics.h"
#include "kit/clock.h"
#include "kit/fortran_format.h"
#include "kit/list_input.h"
#include "kit/text_util.h"
#include "state/device.h"
#include "state/files.h"
#include "state/flowcontrol.h"
#include "state/kelvor.h"
#include "state/pending.h"
#include "state/reset.h"

namespace kelvor {

namespace {

// A series takes at most five experiment files. Entering the fifth name moves straight on to the
// questions.
constexpr int MAX_FILES = 5;
constexpr const char* PROMPT_NAME = "Input filename (no extension, <CR> to start measurement): ";

// step 1 collects names and steps 2 to 5 ask the run's questions. FNAMES holds the names as typed,
// nnames how many there are.
struct MultiDialogue {
    int32_t step = 0;   // 0 idle, 1 names, 2 calc/list, 3 chi order, 4 continue after failures, 5 phi order
    std::string FNAMES[MAX_FILES];
    int32_t nnames = 0;
    int32_t ICALC = 0, ICONT = 0, ORDER_MODE = 0;
    std::string prompt;
};

MultiDialogue& multi() {
    static MultiDialogue d;
    [[maybe_unused]] static const bool registered = register_reset([] { d = {}; });
    return d;
}

// The experiment file a name stands for, as the experiment choice finds it:
// in the working directory, the name without a final ".mat", then ".mat".
std::string experiment_file_of(const std::string& name) {
    // For example, with matfile_root_name giving "abc", this is WORKING_DIR + "abc.mat".
    return FILECOM.WORKING_DIR + matfile_root_name(name) + ".mat";
}

// The error_code overload keeps a missing or inaccessible path from throwing. The file must be a
// regular file and also open for reading.
bool readable_file(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return false;
    std::ifstream f(path);
    return f.is_open();
}

std::string crystal_line(int32_t i, int32_t n) {
    return Line(fmt_x(10)).a("*****STARTING CRYSTAL # ").i(i, 1).a(" OF ").i(n, 1).a(" IN ZREM *****").str();
}

void measure_crystal(const MultiDialogue& d, int32_t i) {
    WRITE_OUT_CR(2);
    WRITE_OUT(crystal_line(i, d.nnames));
    // The current experiment's root name is saved before loading, so that a failed load can
    // restore it.
    const std::string root = FILECOM.ROOT_NAME;
    const int32_t len = FILECOM.LEN_ROOT_NAME;
    std::string fname = d.FNAMES[i - 1];
    int32_t IERR = 0;
    MATFILE(1, fname, IERR);
    if (IERR != 0) {
        WRITE_OUT(Line(" Error reading matfile #").i(i, 1).a("It will not be measured").str());
        FILECOM.ROOT_NAME = root;   // later saves go to the experiment still held
        FILECOM.LEN_ROOT_NAME = len;
        return;
    }
    // The crystal line is written again after a successful load, now followed by the start time.
    WRITE_OUT(crystal_line(i, d.nnames));
    const DateTimeTexts now = date_time_texts();
    // Only the first five characters of the time text are written.
    WRITE_OUT(fmt_x(10) + "at " + now.date + ":" + now.time.substr(0, 5));
    WRITE_OUT_CR(1);
    PRINT_MATFILE();
    DISPLAY_DEVICE();
    DISPLAY_CELL();
    DISPLAY_UB();
    WRITE_OUT_CR(1);
    DISPLAY_CENTER_PARMS();
    // An empty list, or one with no flagged entries, skips this crystal only; run_series goes on
    // to the next file.
    if (LISTCOM.NREFLN < 1) {
        WRITE_OUT(" Reflection List Empty, ZREF Aborted.");
        return;
    }
    int32_t flagged = 0;
    for (int k = 1; k <= LISTCOM.NREFLN; ++k)
        if (LISTCOM.IUSE(k) != 0) ++flagged;
    if (flagged == 0) {
        WRITE_OUT("There are NO reflections with the USE flag set: ZREF Aborted");
        return;
    }
    WRITE_OUT(Line("There are ").i(flagged, 2).a(" reflections with the USE flag set for this crystal").str());
    WRITE_OUT_CR(1);
    // ORDER_MODE 0 runs the list order with ICONT. Any other mode runs the ordered series, which
    // takes no ICONT.
    if (d.ORDER_MODE == 0)
        zref_engines().list_order(d.ICONT, d.ICALC, IERR);
    else
        zref_engines().ordered(d.ICALC, d.ORDER_MODE, IERR);
}

void run_series(MultiDialogue& d) {
    // Clearing PENDING_CMD and step before the loop leaves no dialogue waiting while the files are
    // measured.
    FLOWCOM.PENDING_CMD = 0;   // no line is read while the series runs
    d.step = 0;
    for (int32_t i = 1; i <= d.nnames; ++i) {
        measure_crystal(d, i);
        // A halt ends the series. A file that fails to load, or has nothing to measure, does not.
        if (FLOWCOM.IFATAL != 0) return;
    }
}

void take_name(MultiDialogue& d) {
    const std::string line = trim_right(FLOWCOM.STRINGIN);
    // A blank line ends the names. With no names yet it ends the command instead of asking the
    // questions.
    if (line.find_first_not_of(' ') == std::string::npos) {
        if (d.nnames == 0) {
            WRITE_OUT("No filenames entered: ZREF aborted");
            FLOWCOM.PENDING_CMD = 0;
            d.step = 0;
            return;
        }
        ZREF_QUESTION(1, d.prompt);
        d.step = 2;
        SET_PROMPT(d.prompt);
        return;
    }
    std::string name;
    // Only the first item on the line is read as the name; a line that does not parse, or gives no
    // name, is asked for again.
    if (!list_read(line, {&name}).ok() || name.empty()) {
        SET_PROMPT("Error on input, try again:");
        return;
    }
    // The file is looked for exactly where its loading will read it.
    if (!readable_file(experiment_file_of(name))) {
        WRITE_OUT_LONG(" *****MatFile " + matfile_root_name(name) + ".mat does not exist");
        SET_PROMPT(PROMPT_NAME);
        return;
    }
    // The name is stored as typed; matfile_root_name is applied again when the file is located.
    d.FNAMES[d.nnames++] = name;
    if (d.nnames == MAX_FILES) {
        ZREF_QUESTION(1, d.prompt);
        d.step = 2;
    } else {
        d.prompt = PROMPT_NAME;
    }
    SET_PROMPT(d.prompt);
}

}  // namespace

void reset_zref_multi_dialogue() { multi().step = 0; }

void RUN_ZREF_MULTI() {
    MultiDialogue& d = multi();
    // A start always begins with an empty name list. The questions' earlier answers stay in the
    // dialogue until ZREF_ANSWER sets them.
    if (FLOWCOM.PENDING_CMD != pending::ZREM) {
        FLOWCOM.PENDING_CMD = pending::ZREM;
        WRITE_OUT("Multiple Zref: Input mat file names in order of measurement:");
        d.nnames = 0;
        d.prompt = PROMPT_NAME;
        d.step = 1;
        SET_PROMPT(d.prompt);
        return;
    }
    if (d.step == 1) return take_name(d);

    char answer = ' ';
    if (!read_answer_character(answer)) {
        SET_PROMPT("Error on input, try again:");
        return;
    }
    // ZREF_ANSWER records the answer and chooses what follows: zref_ask sets the next prompt,
    // zref_run starts the series, and zref_closed returns with no prompt set.
    switch (ZREF_ANSWER(answer, d.step, d.ICALC, d.ICONT, d.ORDER_MODE, d.prompt)) {
        case zref_ask: break;
        case zref_run: return run_series(d);
        case zref_closed: return;
    }
    SET_PROMPT(d.prompt);
}

}  // namespace kelvor
