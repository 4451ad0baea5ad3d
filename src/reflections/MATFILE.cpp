// Choosing the current experiment: by name, or through the file browser
// with the creation of a new experiment file from the state in memory.
#include "reflections/MATFILE.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/window.h"
#include "kit/DISPLAY.h"
#include "kit/FILES.h"
#include "kit/Graphics.h"
#include "kit/PLOTSCAN_draw.h"
#include "kit/clock.h"
#include "kit/text_util.h"
#include "state/RUNCOM.h"
#include "state/datacol.h"
#include "state/files.h"
#include "state/flowcontrol.h"
#include "state/kelvor.h"

namespace kelvor {

namespace {

constexpr std::string_view BOX_TITLE = "KELVOR";

// ROOT_NAME and its length always change together; the experiment file's path is built from
// ROOT_NAME and WORKING_DIR.
void set_root_name(const std::string& root) {
    FILECOM.ROOT_NAME = root;
    FILECOM.LEN_ROOT_NAME = static_cast<int32_t>(root.size());
}

// The browser gives the folder without a final separator.
void set_working_dir(const std::string& dir) {
    std::string d = trim_right(dir);
    if (d.empty()) return;  // no folder given: the experiment stays where it was
    // A separator is appended so that the directory and the root name join into a path:
    // "/data/exp" becomes "/data/exp/".
    if (d.back() != '/') d += '/';
    FILECOM.WORKING_DIR = d;
    FILECOM.LEN_WORKING_DIR = static_cast<int32_t>(d.size());
}

enum class Probe { readable, missing, unreadable };

// A missing file is told apart first so that it alone is offered for creation; a directory,
// another non-regular entry, a failed status or a file that will not open all count as unreadable.
Probe probe(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (st.type() == fs::file_type::not_found) return Probe::missing;
    if (ec || !fs::is_regular_file(st)) return Probe::unreadable;
    std::ifstream in(path, std::ios::binary);
    return in.is_open() ? Probe::readable : Probe::unreadable;
}

// A new, empty file; never one that exists already.
bool create_empty(const std::string& path) {
    // O_EXCL makes the open fail when the path already exists, so a file that appeared after the
    // probe is never truncated.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0) return false;
    return ::close(fd) == 0;
}

void banner() {
    USERLOG("     ");
    USERLOG("     ");
    USERLOG(std::string(20, ' ') + "KELVOR2014 Diffractometer Control Program ");
    USERLOG(std::string(20, ' ') + "      BASE VERSION OF " + pad_right(IDENTCOM.VERSION, 12));
    USERLOG("VERSION FOR " + trim_right(IDENTCOM.DIFNAME));
    const int32_t mode = RUNCOM.RUN_MODE;
    USERLOG(mode == 1 ? "NORMAL MODE" : mode == -1 ? "SUPERVISOR MODE" : "DUMMY MODE");
    const DateTimeTexts now = date_time_texts();
    USERLOG("Started at:" + now.date + " " + now.time.substr(0, 5));
    USERLOG("     ");
    USERLOG("     ");
}

}  // namespace

std::string matfile_root_name(std::string_view fname) {
    std::string s = trim_right(fname);
    if (s.size() >= 4 && s.compare(s.size() - 4, 4, ".mat") == 0) s.resize(s.size() - 4);
    return s;
}

void MATFILE(int32_t MODE, std::string& FNAME, int32_t& IERR) {
    CLEAR_PLOT();
    IERR = 0;
    // Any MODE other than 1 goes through the browser.
    const bool browser = MODE != 1;
    platform::Window& win = platform::window();

    // Each pass picks a name, checks it and reads it. Browser mode repeats until a reading
    // succeeds; MODE 1 returns with IERR 1 at its first failure.
    for (;;) {
        if (browser) {
            FNAME = FILECOM.ROOT_NAME + ".mat";
            platform::FileChoice choice;
            for (;;) {
                choice = win.file_browser("KELVOR: Open Mat File", "*.mat|Kelvor", FNAME, FILECOM.WORKING_DIR);
                // An empty name, or one that starts with a blank, counts as a cancelled browser.
                if (!choice.name.empty() && choice.name[0] != ' ') break;
                // A cancel while an experiment is open returns with IERR 0, and that experiment
                // stays current.
                if (FILECOM.MATFILE_OPEN == 1) return;
                if (win.input_ended()) {   // nobody left to choose one
                    IERR = 1;
                    return;
                }
                win.notice_box("YOU MUST SELECT A MAT FILE OR CREATE A NEW ONE", BOX_TITLE);
                FNAME.clear();
            }
            FNAME = choice.name;
            // The previous experiment is no longer open from here on, so a later cancel cannot
            // return early and a file must be chosen.
            FILECOM.MATFILE_OPEN = 0;
            set_working_dir(choice.dir);
        }

        // For example, "data.mat " gives "data", while "a.b.mat" gives "a.b".
        const std::string root = matfile_root_name(FNAME);
        if (root.empty()) {  // ".mat" alone names no experiment
            if (!browser) {
                IERR = 1;
                return;
            }
            win.notice_box("YOU MUST SELECT A MAT FILE OR CREATE A NEW ONE", BOX_TITLE);
            continue;
        }
        // ROOT_NAME is set before the probe, so a failure in MODE 1 leaves the new name in place.
        set_root_name(root);
        const std::string path = matfile_path();

        switch (probe(path)) {
        case Probe::readable:
            break;
        case Probe::unreadable:
            // Never offered for creation: that would empty a file that holds an experiment.
            if (!browser) {
                IERR = 1;
                return;
            }
            WARNING("MAT FILE EXISTS BUT CANNOT BE READ: " + path);
            continue;
        case Probe::missing:
            if (!browser) {
                IERR = 1;
                return;
            }
            if (win.yes_no_box("Do you wish to create a new MAT file?", BOX_TITLE) != platform::ANSWER_YES)
                continue;
            if (!create_empty(path)) {
                WARNING("FAILED TO CREATE MAT FILE " + path);
                continue;
            }
            // The empty file is filled from memory before it is read back, so the reading below
            // loads what was just written.
            WRITE_MATFILE();  // the new experiment starts from the state in memory
            break;
        }

        // In browser mode a failed reading shows the browser again, and IERR is reset so that the
        // caller sees 0.
        READ_MATFILE(IERR);
        if (IERR == 1) {
            if (!browser) return;
            IERR = 0;
            continue;
        }
        break;
    }

    banner();
    WRITE_OUT("SUCCESSFULLY OPENED MAT FILE: ");
    WRITE_SAVEFILE();
    DISPLAY_MATFILE();
    // An open data file belongs to the previous experiment, so it is closed and its name cleared.
    if (FILECOM.DATAFILE_OPEN == 1) {
        FILECOM.DATAFILE_OPEN = 0;
        FILECOM.LEN_DATA_NAME = 0;
        FILECOM.DATA_NAME.clear();
        DISPLAY_DATFILE();
    }
    if (browser) {
        WRITE_OUT_CR(1);
        PRINT_MATFILE();
        WRITE_OUT_CR(1);
        DISPLAY_CELL();
        WRITE_OUT_CR(1);
        DISPLAY_CENTER_PARMS();
        WRITE_OUT_CR(1);
        DISPLAY_DEVICE();
        WRITE_OUT_CR(2);
        DCCOM.ISEQ = 0;  // the data files of this experiment number from 1
    }
    // This is set only after a successful reading, so in MODE 1 an early return leaves the flag as
    // it was.
    FILECOM.MATFILE_OPEN = 1;
    FLOWCOM.PENDING_CMD = 0;
}

}  // namespace kelvor
