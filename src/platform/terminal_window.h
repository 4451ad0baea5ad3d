// The terminal front end: lines from standard input, console lines on
// standard output.  Ctrl-C is the halt icon; end of input, SIGHUP and
// SIGTERM are the close request.  SIGHUP or SIGTERM while the program waits
// on the instrument (the halt icon active) is the halt, at once, and the
// program ends once that work has ended (CB_END).  The end of input halts
// nothing: the command runs to its end, and the prompt meets the end of
// input.  A box is a line (an error's on the standard error), a question
// a prompt; either is broken between words where it is wider than the
// console's 80 columns.  On an interactive terminal the status fields are
// shown in the bottom lines of the screen, outside the scrolling region of
// the console lines.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/dialogs.h"
#include "platform/plot.h"
#include "platform/window.h"

namespace kelvor::platform {

class TerminalPlot : public Plot {
public:
    std::string dir;   // where scanplot.svg is written; empty: not written
protected:
    void on_flush() override;
};

class TerminalDialogs : public Dialogs {
public:
    explicit TerminalDialogs(class TerminalWindow& w) : w_(w) {}
    int show_modal(DialogModel& dialog) override;
private:
    TerminalWindow& w_;
};

class TerminalWindow : public Window {
public:
    TerminalWindow(int in_fd = 0, int out_fd = 1, int err_fd = 2);
    ~TerminalWindow() override;

    void build_main_window(Layout layout, std::string_view title) override;
    void set_title_text(std::string_view text) override;
    int screen_rows() override { return 40; }
    void set_work_dir(std::string_view dir) override { plot_.dir = dir; }

    void append_line(std::string_view text) override;
    void set_highlight(bool on) override { highlight_ = on; }
    void set_prompt(std::string_view prompt) override;
    std::string entered_line() override { return entered_; }
    void set_console_status(int status) override;
    void focus_console() override {}
    // The terminal keeps the fields in creation order; their places do not apply.
    void create_field(int field, FieldKind kind, std::string_view text, int width, int decimals,
                      FieldPlace place = {}) override;
    void set_field_text(int field, std::string_view text) override;
    void set_field_value(int field, double value, int width, int decimals) override;
    void set_field_status(int field, int status) override;

    int wait_event() override;
    int wait_event_or_ready(int fd, short events, int64_t timeout_ms) override;
    void set_timer(int interval_ms, int callback) override;
    TimerSetting timer() const override { return {timer_interval_, timer_callback_}; }
    void set_halt_status(int status) override { halt_status_ = status; }

    int yes_no_box(std::string_view text, std::string_view title, bool yes_at_end_of_input = false) override;
    void notice_box(std::string_view text, std::string_view title) override;
    void info_box(std::string_view text, std::string_view title) override;
    void error_box(std::string_view text, std::string_view title) override;
    FileChoice file_browser(std::string_view title, std::string_view filter, std::string_view default_name,
                            std::string_view start_dir) override;
    int start_dialog() override;
    // Also after a close request (SIGHUP, SIGTERM): questions are no longer
    // read then, so nobody can answer them.
    bool input_ended() const override;
    bool end_requested() const override { return end_halted_; }
    std::string end_cause() const override;

    Plot& plot() override { return plot_; }
    Dialogs& dialogs() override { return dialogs_; }

    // Ctrl-C is the halt icon, so it must reach this program alone, not a
    // parent in the same process group (make, a script) that it would end.
    // When the input is the controlling terminal and the program is not the
    // leader of the terminal's foreground group, it moves into a group of
    // its own and makes that the foreground; the old one gets the terminal
    // back when the window ends.
    void own_terminal_foreground();

    // A line for a question (boxes, dialogs): type-ahead first.  False at
    // end of input.
    bool read_answer(std::string_view question, std::string& line);
    void write_raw(std::string_view s);

    // The status fields as the bottom lines show them, wrapped to `columns`:
    // a label with the fields that follow it, then " | " before the next
    // group, so that no field reads as another one's value.  A label whose
    // text field is empty is left out with it.
    std::vector<std::string> status_lines(int columns) const;

private:
    // Waits up to TIMEOUT_MS (-1: for as long as it takes) for input, a
    // signal, or FD ready for EVENTS (FD < 0: none), and takes the input
    // that has come; true when FD is ready.
    bool pump_input(int timeout_ms, int fd = -1, short events = 0);
    void read_input();
    // wait_event(), and with FD >= 0 the port wait up to DEADLINE (ms, steady clock).
    int next_event(int fd, short events, long long deadline);
    void show_prompt_once();
    void draw_status(bool may_resize);
    void release_status_area();
    void note_unanswered();
    void give_back_foreground();
    // The close request as the loop receives it: CB_END once it has halted
    // the program's work.
    int close_code() const;

    int in_fd_, out_fd_, err_fd_;
    pid_t foreground_before_ = -1;   // the group that had the terminal, when taken
    struct sigaction old_tstp_{};    // Ctrl-Z as it was before
    bool in_tty_, out_tty_;
    bool highlight_ = false;
    std::string prompt_;
    bool prompt_shown_ = false;
    std::string entered_;
    int console_status_ = STATUS_INACTIVE;
    int halt_status_ = STATUS_INACTIVE;
    int timer_interval_ = 0, timer_callback_ = 0;
    long long timer_next_ = 0;
    std::string partial_;
    std::deque<std::string> typeahead_;
    bool eof_ = false;               // the input has ended for good (a pipe or file)
    // Ctrl-D on an empty line of a terminal: one end of input, the close
    // request or the answer "cancel", after which the terminal reads on.
    bool tty_end_ = false;
    bool end_halted_ = false;           // a signal to end has been turned into the halt
    std::vector<int> field_order_;
    std::map<int, std::string> fields_;
    std::map<int, FieldKind> kinds_;
    std::set<int> hidden_;
    bool status_shown_;              // an interactive terminal shows the status fields
    int status_reserved_ = 0;        // bottom lines kept for them
    int status_rows_ = 0;            // screen height when they were drawn
    std::vector<std::string> status_drawn_;
    int unanswered_ = 0;             // questions met after the end of input
    TerminalPlot plot_;
    TerminalDialogs dialogs_{*this};
};

}  // namespace kelvor::platform
