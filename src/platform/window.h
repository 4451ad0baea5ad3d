// The window, console, event, box and browser services the program needs from
// its surroundings.  Three front ends implement them: the Qt main window, a
// plain terminal, and an in-memory fake for the tests.  The program talks to
// whichever is installed through platform::window().
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace kelvor::platform {

// Callback numbers returned by wait_event().
inline constexpr int CB_LINE = 21;     // a line was entered in the console
inline constexpr int CB_CLOSE = -1;    // the window is to be closed
inline constexpr int CB_HALT = 9999;   // the halt icon was clicked
// What else ends wait_event_or_ready().
inline constexpr int CB_READY = -2;      // the descriptor is ready
inline constexpr int CB_DEADLINE = -3;   // the time given has passed
// A request to end the program (a signal) came while it waited on the
// instrument: the wait was given the halt (CB_HALT) at
// once, and once that work has ended the program is to end, without a
// question (the terminal front end).
inline constexpr int CB_END = -4;

// Widget status values.
inline constexpr int STATUS_HIDDEN = -1;
inline constexpr int STATUS_INACTIVE = 0;
inline constexpr int STATUS_ACTIVE = 1;

// Answer of a Yes/No box that means Yes; every other answer is No.
inline constexpr int ANSWER_YES = 6;

// Window layouts.
enum class Layout { full, reduced };

enum class FieldKind { label, text, value };

// Where a status field sits in the window's layout grid: column from the
// left, row counted from the first row under the console (whose height
// depends on the screen), width in grid columns.  The default place means
// "next in order": the front end puts the field after the one before.
struct FieldPlace {
    int col = -1;
    int row = -1;
    int width = 0;
    bool given() const { return col >= 0 && row >= 0 && width > 0; }
};

// A periodic timer as set: its interval and callback (0: no timer).
struct TimerSetting {
    int interval_ms = 0;
    int callback = 0;
};

// Chosen file, name and folder apart.  A blank name means the choice was cancelled.
struct FileChoice {
    std::string name;
    std::string dir;
};

class Plot;
class Dialogs;

class Window {
public:
    virtual ~Window() = default;

    // --- life cycle and layout
    virtual void build_main_window(Layout layout, std::string_view title) = 0;
    virtual void set_title_text(std::string_view text) = 0;   // window title
    virtual int screen_rows() = 0;                            // grid rows the screen offers
    // The experiment's working directory, where the terminal writes its plot.
    virtual void set_work_dir(std::string_view dir) = 0;

    // --- console
    virtual void append_line(std::string_view text) = 0;      // shown at once
    virtual void set_highlight(bool on) = 0;
    virtual void set_prompt(std::string_view prompt) = 0;
    virtual std::string entered_line() = 0;                   // as typed, leading blanks kept
    virtual void set_console_status(int status) = 0;
    virtual void focus_console() = 0;

    // --- status fields (identified by the caller's own numbers), title line
    // Fields are created once, in the order the status panel shows them: a
    // label (fixed text), a text field or a real-value field with its width
    // and decimals (in characters), and optionally its place in the grid.
    virtual void create_field(int field, FieldKind kind, std::string_view text, int width, int decimals,
                              FieldPlace place = {}) = 0;
    virtual void set_field_text(int field, std::string_view text) = 0;
    virtual void set_field_value(int field, double value, int width, int decimals) = 0;
    virtual void set_field_status(int field, int status) = 0;

    // --- events
    // One callback number at a time, first in first out; may be called from
    // inside a command (nested waits).
    virtual int wait_event() = 0;
    // A periodic timer delivering `callback`; callback 0 switches it off.  At
    // most one tick is pending at any time.
    virtual void set_timer(int interval_ms, int callback) = 0;
    // The timer as set now, so that a wait nested in another can put the
    // outer wait's timer back when it ends.
    virtual TimerSetting timer() const = 0;
    // The wait of the program on the instrument: the next event, as from
    // wait_event(), or CB_READY once FD is ready for EVENTS (poll() events;
    // a hang-up or an error of the descriptor counts as ready), or
    // CB_DEADLINE once TIMEOUT_MS milliseconds of real time have passed,
    // whichever comes first.  Meanwhile typed lines and a close request wait
    // as they do while a timer runs, and the timer does not tick: it starts
    // over at its interval when the wait ends.  Nothing else wakes the
    // program: a front end blocks until one of these comes.
    virtual int wait_event_or_ready(int fd, short events, int64_t timeout_ms) = 0;
    virtual void set_halt_status(int status) = 0;

    // --- boxes (all modal)
    // `yes_at_end_of_input`: the answer when no operator can answer any more
    // (a terminal whose input has ended); otherwise such a question is No.
    virtual int yes_no_box(std::string_view text, std::string_view title, bool yes_at_end_of_input = false) = 0;
    virtual void notice_box(std::string_view text, std::string_view title) = 0;
    virtual void info_box(std::string_view text, std::string_view title) = 0;
    virtual void error_box(std::string_view text, std::string_view title) = 0;

    // File browser: `filter` is a list of "pattern|label" pairs joined by '|'.
    // Accepts names that do not exist yet.
    // True once nobody can answer a question any more (a terminal whose
    // input has ended, a test whose script is used up).  A routine that
    // would ask again until it gets an answer gives up then.
    virtual bool input_ended() const = 0;
    // True once a request to end has halted the program's work (CB_END
    // follows): nothing is waited for any longer than a reply sent at once.
    virtual bool end_requested() const { return false; }
    // What asked the program to end, for the logs: the signal's name
    // ("SIGTERM"), or the loss of the window's display; empty while nothing
    // has (and for a front end that cannot tell).
    virtual std::string end_cause() const { return {}; }

    virtual FileChoice file_browser(std::string_view title, std::string_view filter,
                                    std::string_view default_name, std::string_view start_dir) = 0;

    // Start dialog: returns the run mode chosen, 1 real, 0 dummy, -1 supervisor,
    // or 99 when cancelled.
    virtual int start_dialog() = 0;

    virtual Plot& plot() = 0;
    virtual Dialogs& dialogs() = 0;
};

// The installed front end.  Before any is installed a silent one is used.
Window& window();
// The name a request to end by signal SIG is logged with ("SIGTERM");
// empty for 0.
std::string end_signal_name(int sig);
// Installs a front end and returns the previous one.
std::unique_ptr<Window> set_window(std::unique_ptr<Window> w);

// What the program does when its front end is gone for good (the window's
// display was lost) while the program runs: it brings the program to its
// end and returns the exit status.  WORK_RUNS: the loss came while the
// program waited on the instrument with the halt icon active, so the work
// is to be halted first.  The front end has put a stand-in in its place
// (console lines to the standard output, nothing to answer questions);
// the process ends with the status returned, nothing of the program's
// frames under the call running on.  The shell installs it; none: status 1.
using FrontEndLostAction = int (*)(bool work_runs);
void set_front_end_lost_action(FrontEndLostAction action);
FrontEndLostAction front_end_lost_action();

}  // namespace kelvor::platform
