// The stand-in for a window whose display is gone while the program still
// has to end its work: console lines go to the standard output, boxes to
// the standard output (errors to the standard error), nobody answers a
// question, a dialog is cancelled, and the only waits are the port's and
// the timer's.  It
// says from the start that the end is requested, so that no reply is waited
// for longer than one sent at once.
#pragma once

#include "platform/dialogs.h"
#include "platform/plot.h"
#include "platform/window.h"

namespace kelvor::platform {

class DetachedDialogs : public Dialogs {
public:
    int show_modal(DialogModel& dialog) override;
};

class DetachedWindow : public Window {
public:
    DetachedWindow(int out_fd = 1, int err_fd = 2) : out_fd_(out_fd), err_fd_(err_fd) {}

    void build_main_window(Layout, std::string_view) override {}
    void set_title_text(std::string_view) override {}
    int screen_rows() override { return 40; }
    void set_work_dir(std::string_view) override {}

    void append_line(std::string_view text) override;
    void set_highlight(bool) override {}
    void set_prompt(std::string_view) override {}
    std::string entered_line() override { return {}; }
    void set_console_status(int) override {}
    void focus_console() override {}

    void create_field(int, FieldKind, std::string_view, int, int, FieldPlace = {}) override {}
    void set_field_text(int, std::string_view) override {}
    void set_field_value(int, double, int, int) override {}
    void set_field_status(int, int) override {}

    // The timer's ticks, and else the request to end: nothing else comes.
    int wait_event() override;
    int wait_event_or_ready(int fd, short events, int64_t timeout_ms) override;
    void set_timer(int interval_ms, int callback) override;
    TimerSetting timer() const override { return timer_; }
    void set_halt_status(int) override {}

    int yes_no_box(std::string_view text, std::string_view title, bool yes_at_end_of_input = false) override;
    void notice_box(std::string_view text, std::string_view title) override;
    void info_box(std::string_view text, std::string_view title) override;
    void error_box(std::string_view text, std::string_view title) override;
    FileChoice file_browser(std::string_view, std::string_view, std::string_view, std::string_view) override {
        return {};
    }
    int start_dialog() override { return 99; }
    bool input_ended() const override { return true; }
    bool end_requested() const override { return true; }
    std::string end_cause() const override { return "the loss of the window's display"; }

    Plot& plot() override { return plot_; }
    Dialogs& dialogs() override { return dialogs_; }

private:
    int out_fd_, err_fd_;
    TimerSetting timer_;
    long long timer_next_ = 0;
    Plot plot_;
    DetachedDialogs dialogs_;
};

}  // namespace kelvor::platform
