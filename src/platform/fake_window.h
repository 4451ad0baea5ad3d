// An in-memory front end for the tests: records what the program shows and
// plays back a script of events, typed lines and answers.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/dialogs.h"
#include "platform/plot.h"
#include "platform/window.h"

namespace kelvor::platform {

class FakeDialogs : public Dialogs {
public:
    // Each scripted step acts on the dialog before it is closed; with none
    // left the dialog is cancelled.
    std::deque<std::function<void(DialogModel&)>> script;
    std::vector<int> shown;   // template ids, in order
    int show_modal(DialogModel& dialog) override;
};

class FakeWindow : public Window {
public:
    struct ConsoleLine {
        std::string text;
        bool highlighted = false;
    };
    struct Box {
        std::string kind;   // "yes_no", "notice", "info", "error", "browser"
        std::string text;
        std::string title;
    };

    // --- script
    // Events come back from wait_event() in order; typed lines wait while a
    // timer runs and the console takes no input.  With the script used up a
    // running timer ticks (sleeping one interval on the program's clock
    // first), otherwise the window is closed.
    void type_line(std::string line) { events_.push_back({CB_LINE, std::move(line)}); }
    void push_event(int code) { events_.push_back({code, {}}); }
    // CODE comes from the first wait for an event at which READY (asked on
    // the program's thread) is true, ahead of the script: a halt pressed
    // once a controller has started its work.
    void push_event_when(int code, std::function<bool()> ready) { pending_.push_back({code, std::move(ready)}); }
    // Called with each console line as it is appended: a test looks at the
    // program's state at the moment a display writes.
    std::function<void(const std::string&)> on_line;
    std::deque<int> yes_no_answers;        // ANSWER_YES or anything else; empty: No
    std::deque<FileChoice> file_choices;   // empty: cancel
    int start_mode = 0;

    // --- what was shown
    std::vector<ConsoleLine> console;
    std::vector<Box> boxes;
    std::vector<std::string> prompts;      // every prompt set, in order
    std::string prompt;
    int console_status = STATUS_INACTIVE;
    int halt_status = STATUS_INACTIVE;
    int timer_interval = 0, timer_callback = 0;
    std::vector<int> field_order;
    std::map<int, FieldKind> field_kinds;
    std::map<int, FieldPlace> field_places;
    std::map<int, std::string> field_texts;
    std::map<int, double> field_values;
    std::map<int, int> field_status;
    std::string title;
    Layout layout = Layout::reduced;
    bool built = false;
    std::string work_dir;

    // Console lines as plain texts.
    std::vector<std::string> console_texts() const;
    void clear_record() { console.clear(); boxes.clear(); prompts.clear(); }

    // --- Window
    void build_main_window(Layout l, std::string_view t) override { layout = l; title = t; built = true; }
    void set_title_text(std::string_view t) override { title = t; }
    int screen_rows() override { return rows; }
    int rows = 40;

    void append_line(std::string_view text) override {
        console.push_back({std::string(text), highlight_});
        if (on_line) on_line(console.back().text);
    }
    void set_highlight(bool on) override { highlight_ = on; }
    void set_prompt(std::string_view p) override { prompt = p; prompts.push_back(prompt); }
    std::string entered_line() override { return entered_; }
    void set_console_status(int s) override { console_status = s; }
    void focus_console() override {}
    void create_field(int f, FieldKind k, std::string_view t, int, int, FieldPlace place = {}) override {
        field_order.push_back(f);
        field_places[f] = place;
        field_kinds[f] = k;
        field_texts[f] = t;
    }
    void set_field_text(int f, std::string_view t) override { field_texts[f] = t; }
    void set_field_value(int f, double v, int, int) override { field_values[f] = v; }
    void set_field_status(int f, int s) override { field_status[f] = s; }
    void set_work_dir(std::string_view d) override { work_dir = d; }

    int wait_event() override;
    // Takes the events between slices of SLICE_MS on a timer of its own
    // (callback SLICE_TICK): the script's events, a halt a test presses from
    // another thread (through an override of wait_event()) and the ready()
    // conditions of push_event_when() are looked at between slices, and each
    // slice moves a simulated clock on as a tick of a motor wait does, so
    // that the program's clock keeps pace with a simulator on real time.
    int wait_event_or_ready(int fd, short events, int64_t timeout_ms) override;
    static constexpr int SLICE_MS = 10;
    static constexpr int SLICE_TICK = 995;
    void set_timer(int interval_ms, int callback) override { timer_interval = interval_ms; timer_callback = callback; }
    TimerSetting timer() const override { return {timer_interval, timer_callback}; }
    void set_halt_status(int s) override { halt_status = s; }

    int yes_no_box(std::string_view text, std::string_view t, bool yes_at_end_of_input = false) override;
    void notice_box(std::string_view text, std::string_view t) override { boxes.push_back({"notice", std::string(text), std::string(t)}); }
    void info_box(std::string_view text, std::string_view t) override { boxes.push_back({"info", std::string(text), std::string(t)}); }
    void error_box(std::string_view text, std::string_view t) override { boxes.push_back({"error", std::string(text), std::string(t)}); }
    FileChoice file_browser(std::string_view title, std::string_view filter, std::string_view default_name,
                            std::string_view start_dir) override;
    int start_dialog() override { return start_mode; }
    bool input_ended() const override { return events_.empty() && yes_no_answers.empty() && file_choices.empty(); }

    Plot& plot() override { return plot_; }
    Dialogs& dialogs() override { return dialogs_; }
    FakeDialogs& fake_dialogs() { return dialogs_; }

private:
    struct Event {
        int code;
        std::string line;
    };
    std::deque<Event> events_;
    struct Pending {
        int code;
        std::function<bool()> ready;
    };
    std::deque<Pending> pending_;
    std::string entered_;
    bool highlight_ = false;
    Plot plot_;
    FakeDialogs dialogs_;
};

}  // namespace kelvor::platform
