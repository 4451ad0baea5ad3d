#include "shell/PLATFORMGino.h"

#include <optional>
#include <string>

#include "instrument/Drive_fixed.h"
#include "instrument/Drive_positions.h"
#include "instrument/Drive_shutter.h"
#include "instrument/Drive_wait.h"
#include "instrument/Interface.h"
#include "instrument/end_state.h"
#include "instrument/controller/serial_wait.h"
#include "instrument/controller/setting_display.h"
#include "orientation/Unitcell.h"
#include "platform/window.h"
#include "reflections/LAUE.h"
#include "reflections/MATFILE.h"
#include "reflections/REFLECTION_LIST.h"
#include "shell/DISPLAY_show.h"
#include "shell/Graphics_setting.h"
#include "kit/FILES.h"
#include "kit/Graphics.h"
#include "shell/KLVR_DISP.h"
#include "shell/READPROF.h"
#include "shell/SETUP.h"
#include "shell/instrument_links.h"
#include "kit/text_util.h"
#include "state/all.h"
#include "state/reset.h"

namespace kelvor {

namespace {

constexpr const char* VERSION_TEXT = "9Rariz2024";
constexpr const char* TERMINATION = " Normal program termination";
constexpr const char* UNSAFE_TERMINATION = " Program ended without the diffractometer made safe";

// A start-up message: the install log and the console, not the experiment
// log (the experiment is not chosen yet).
void startup_line(std::string_view text) {
    INSTLOG(text);
    WRITE_TERM(text);
}

// Step 1: the shared records' start values.
void set_start_values() {
    IDENTCOM.VERSION = VERSION_TEXT;
    FLOWCOM.IFATAL = 0;
    FLOWCOM.PENDING_CMD = 0;
    RUNCOM.RUN_MODE = 0;
    FILECOM.MATFILE_OPEN = 0;
    SCANCOM.MAX_SCAN_POINTS = SCAN_DIM;
    for (int m = 1; m <= NMOTORS_MAX; ++m) {
        POSCOM.IFLAG(m) = 0;
        POSCOM.FIXMOTOR(m) = false;
    }
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) UBCOM.UB(i, j) = (i == j) ? 0.1f : 0.0f;
    OMTOB(1);
}

// Step 2: the layout grid.  Only the second value means anything here: the
// rows the screen offers, which bound the console's height.
void read_grid() {
    GRIDCOM.IGRID(1) = 0;
    GRIDCOM.IGRID(2) = platform::window().screen_rows();
    GRIDCOM.IGRID(3) = 32;
    GRIDCOM.IGRID(4) = 24;
}

bool g_port_open = false;   // the instrument's port is open

// The serial port of the instrument modes; false when it could not be opened.
bool open_port() {
    instrument_links.OPEN_COMMPORT();
    g_port_open = FLOWCOM.IFATAL == 0;
    return g_port_open;
}

// Mode 1 hardware start, each step only while the one before succeeded.
void start_instrument() {
    const instrument_links_t& ins = instrument_links;
    const char* failed = nullptr;
    ins.WAKE_MOTORS();
    if (FLOWCOM.IFATAL != 0) failed = "Error from wake_motors";
    if (!failed && MOTCOM.NOSHUT == 0) {
        ins.SHUTTER(0);
        if (FLOWCOM.IFATAL != 0) {
            failed = "Error from shutter control";
        } else {
            // The start closed it (the record starts closed): the status
            // field says so.
            DISPLAY_SHUTTER(0);
        }
    }
    if (MOTCOM.NOSHUT == 1) DISPLAY_SHUTTER(3);   // the program does not control the shutter
    if (!failed) {
        load_parked_offsets();
        ins.CHECK_PARK();
        if (FLOWCOM.IFATAL != 0)
            failed = "Error from check_park";
        else
            save_parked_offsets();   // parked with the offsets now in force
    }
    if (!failed) {
        ins.INIT_MOTORS();
        if (FLOWCOM.IFATAL != 0) failed = "Error from init_motors";
    }
    if (failed) {
        startup_line(failed);
        startup_line("DIFFRACTOMETER NOT INITIALISED!!! BE CAREFUL!!!!");
        return;
    }
    DISPLAY_INIT();
}

// Where the program stands on its way to its end, for an end that the loss
// of the front end forces on it (end_without_front_end).
bool g_in_event_loop = false;
std::optional<EndWay> g_ending;

// The end after the close that the way of ending asked for: the verdict,
// the port closed, the last line.
int judged_end(EndWay way);

// S1 in every way the program ends.  In real mode an end other than EXIT
// first sends the close EXIT sends, where the shutter may be open (the
// quit question's "without parking" leaves the motors where they are, not
// the beam on); then the console says what was left, and the end is called
// normal only where nothing unsafe is left.
int end_program(EndWay way) {
    g_ending = way;
    if (RUNCOM.RUN_MODE == 1 && way != EndWay::exit) {
        // The request that ends the program is no halt of its own close,
        // and the console takes no more lines.
        platform::Window& w = platform::window();
        w.set_halt_status(platform::STATUS_INACTIVE);
        w.set_console_status(platform::STATUS_INACTIVE);
        close_shutter_for_end();
    }
    return judged_end(way);
}

int judged_end(EndWay way) {
    platform::Window& w = platform::window();
    bool unsafe = false;
    if (RUNCOM.RUN_MODE == 1) {
        const EndVerdict verdict = judge_end(way);
        for (const std::string& line : verdict.lines) MESSAGE(line, Wrap::words);
        unsafe = verdict.unsafe;
    }
    if (RUNCOM.RUN_MODE != 0 && instrument_links.CLOSE_COMMPORT) instrument_links.CLOSE_COMMPORT();
    if (unsafe) {
        INSTLOG(UNSAFE_TERMINATION);
        w.error_box(UNSAFE_TERMINATION, "KELVOR");
        return EXIT_INSTRUMENT_NOT_SAFE;
    }
    INSTLOG(TERMINATION);
    w.info_box(TERMINATION, "KELVOR");
    return EXIT_NORMAL;
}

// A start that ends before an experiment is chosen: the port is closed as
// at the normal end, but the end is not called normal, for it is not.
int failed_start_end() {
    if (RUNCOM.RUN_MODE != 0 && instrument_links.CLOSE_COMMPORT) instrument_links.CLOSE_COMMPORT();
    return EXIT_START_FAILED;
}

// The front end is gone (the window's display was lost) and a stand-in has
// taken its place: the program ends here, as a request to end would end it.
// Work on the instrument is halted first; at the prompt it is the quit
// without a park; an end already under way is judged as it stands (its
// close, if one went out, may be unanswered); before the first prompt the
// start ends, the shutter closed first in real mode.
int end_without_front_end(bool work_runs) {
    MESSAGE(" The window's display was lost: the program ends");
    if (g_ending) return judged_end(*g_ending);
    if (!g_in_event_loop) {
        if (g_port_open) close_shutter_for_end();
        return failed_start_end();
    }
    if (RUNCOM.RUN_MODE == 1 && work_runs) {
        if (!halt_in_progress() && !halt_served()) report_serial_halt();
        FLOWCOM.IFATAL = 0;
        return end_program(EndWay::halted);
    }
    FLOWCOM.IFATAL = 0;
    return end_program(EndWay::quit);
}

// Loop head: the console (and in mode 1 the halt icon) takes input again and
// shows the standard prompt.
void loop_head() {
    platform::Window& w = platform::window();
    w.focus_console();
    w.set_console_status(platform::STATUS_ACTIVE);
    if (RUNCOM.RUN_MODE == 1) w.set_halt_status(platform::STATUS_ACTIVE);
    SET_PROMPT_KELVOR();
}

int event_loop() {
    platform::Window& w = platform::window();
    g_in_event_loop = true;
    loop_head();
    for (;;) {
        const int code = w.wait_event();
        if (code == platform::CB_END && RUNCOM.RUN_MODE == 1) {
            // A request to end halted the work on the instrument: the
            // program ends without a question, the motors where the halt
            // left them.
            return end_program(EndWay::halted);
        }
        if (code == platform::CB_CLOSE || code == platform::CB_END) {
            const char* question = RUNCOM.RUN_MODE > 0 ? "DO YOU WISH TO QUIT KELVOR WITHOUT PARKING THE DIFFRACTOMETER?"
                                                       : "DO YOU WISH TO QUIT KELVOR?";
            if (w.yes_no_box(question, "KELVOR", true) == platform::ANSWER_YES) return end_program(EndWay::quit);
            // No: the dialogue that waited is dropped; IFATAL stays as it is.
            cancel_pending_input();
            loop_head();
            continue;
        }
        if (code == platform::CB_LINE) {
            int32_t exitflag = 0;
            KLVR_DISP(exitflag);
            if (exitflag == 1) return end_program(EndWay::exit);
            w.set_work_dir(FILECOM.WORKING_DIR);   // SET MATFILE may have moved the experiment
            w.set_console_status(platform::STATUS_ACTIVE);
            w.focus_console();
        }
        FLOWCOM.IFATAL = 0;
    }
}

}  // namespace

void RUN_START_DIALOG(int32_t& IERR, int preset_mode) {
    IERR = 0;
    RUNCOM.RUN_MODE = 99;
    const int mode = preset_mode != 99 ? preset_mode : platform::window().start_dialog();
    RUNCOM.RUN_MODE = (mode == 1 || mode == 0 || mode == -1) ? mode : 99;
}

void WRITE_HEADER() {
    const std::string indent(20, ' ');
    WRITE_TERM("     ");
    WRITE_TERM("     ");
    WRITE_TERM(indent + "KELVOR2014 Diffractometer Control Program ");
    WRITE_TERM(indent + "      BASE VERSION OF " + pad_right(IDENTCOM.VERSION, 12));
    WRITE_TERM("     ");
    WRITE_TERM("     ");
}

void link_units() {
    unitcell_links.write_matfile = WRITE_MATFILE;
    unitcell_links.matrix_in_use_changed = show_indices_of_matrix_in_use;
    link_instrument();
}

void link_instrument() {
    instrument_links_t& ins = instrument_links;
    ins.OPEN_COMMPORT = open_controller_port;
    ins.CLOSE_COMMPORT = close_controller_port;
    ins.WAKE_MOTORS = WAKE_MOTORS;
    ins.SHUTTER = SHUTTER;
    ins.CHECK_PARK = CHECK_PARK;
    ins.INIT_MOTORS = INIT_MOTORS;
    ins.OFBEAM = OFBEAM;
    ins.PARK = PARK;
    ins.FINISH = FINISH;
    ins.RDALLMTR = RDALLMTR;
    ins.RDMTR = RDMTR;
    ins.begin_command = begin_command_shutter_record;
    ins.shutter_after_stop = shutter_after_stop;
    ins.show_circles_after_scan = show_circles_after_scan;
    // A halt served while the serial port is waited on stops the instrument
    // as a halt during a motor wait does.
    set_serial_halt_action(STPALL);
}

// A reset of the program leaves every link as the start installs it.
[[maybe_unused]] const bool installer_registered = register_installer(link_units);

int kelvor_main(const ProgramOptions& options) {
    platform::Window& w = platform::window();

    g_port_open = false;
    g_in_event_loop = false;
    g_ending.reset();
    platform::set_front_end_lost_action(end_without_front_end);
    link_units();
    set_start_values();
    read_grid();

    set_system_dir_override(options.system_dir);
    int32_t ierr = 0;
    SET_DIRECTORY(ierr);
    if (ierr == 1) return failed_start_end();
    INSTLOG("Starting Program Version of " + pad_right(IDENTCOM.VERSION, 12));

    RUN_START_DIALOG(ierr, options.mode);
    if (ierr != 0 || RUNCOM.RUN_MODE == 99) return EXIT_NORMAL;

    if (RUNCOM.RUN_MODE > 0)
        CREATE_REAL_MASTER();
    else
        CREATE_DUMMY_MASTER();
    w.set_work_dir(FILECOM.WORKING_DIR);
    WRITE_HEADER();

    READ_DIFPROF();
    if (FLOWCOM.IFATAL != 0) return EXIT_START_FAILED;

    startup_line("VERSION FOR " + trim_right(IDENTCOM.DIFNAME));
    WRITE_TERM("     ");
    WRITE_TERM("     ");

    if (RUNCOM.RUN_MODE == 0) {
        startup_line("Using VIRTUAL Diffractometer.");
        startup_line("No operations on actual machine hardware will be permitted");
        SET_MASTER_TITLE();
    } else if (RUNCOM.RUN_MODE < 0) {
        startup_line("SUPERVISOR MODE");
        startup_line(std::string("Only direct communcation with diffractometer") + " using DCOM  will be permitted");
        SET_SUPERV_TITLE();
        if (!open_port()) return EXIT_START_FAILED;
    } else {
        startup_line("NORMAL MODE");
        if (!open_port()) return EXIT_START_FAILED;
        start_instrument();
    }

    // The experiment: chosen or created before the first prompt.  IFATAL is
    // not cleared first, as a failed hardware step leaves it.
    FLOWCOM.STRINGIN = "MATFILE";
    RUN_SET();
    if (FILECOM.MATFILE_OPEN == 0) {
        // The input ended before an experiment was chosen: nothing can run.
        WRITE_TERM(" No experiment file was chosen");
        INSTLOG(" No experiment file was chosen: the program ends");
        return failed_start_end();
    }
    w.set_work_dir(FILECOM.WORKING_DIR);

    return event_loop();
}

}  // namespace kelvor
