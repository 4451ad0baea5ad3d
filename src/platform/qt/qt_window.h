// The Qt 6 front end: one main window in the full or the reduced layout,
// events delivered through nested QEventLoops, modal boxes and dialogs.
// The program never runs QApplication::exec(): wait_event() serves the
// window system until a callback number is queued.
//
// SIGTERM, SIGHUP and SIGINT (Ctrl-C in the terminal the window was started
// from) are the request to end, as SIGTERM and SIGHUP are on the terminal:
// while the program waits on the instrument with the halt icon active it is
// the halt, at once, and the program ends once that work has ended
// (CB_END); anywhere else it is the close request (CB_CLOSE), whose
// question then answers itself.  From then on no box or dialog waits for
// an operator: a box open at the time is closed, a question takes its
// answer for the end of input, a dialog is cancelled.  A lost X display
// ends the program through the front-end-lost action (window.h).
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QElapsedTimer>

#include "platform/qt/plot_frame.h"
#include "platform/qt/qt_dialogs.h"
#include "platform/window.h"

class QApplication;
class QEventLoop;
class QSocketNotifier;
class QTimer;
class QWidget;

namespace kelvor::platform::qt {

class MainWindow;

class QtWindow : public Window {
public:
    // A QApplication must exist; `owned_app` is kept alive as long as the
    // window (the factory passes the one it made).
    explicit QtWindow(std::unique_ptr<QApplication> owned_app = nullptr);
    ~QtWindow() override;

    void build_main_window(Layout layout, std::string_view title) override;
    void set_title_text(std::string_view text) override;
    int screen_rows() override;
    // The plot shows in its frame: no picture file is written.
    void set_work_dir(std::string_view) override {}

    void append_line(std::string_view text) override;
    void set_highlight(bool on) override { highlight_ = on; }
    void set_prompt(std::string_view prompt) override;
    std::string entered_line() override { return entered_; }
    void set_console_status(int status) override;
    void focus_console() override;

    void create_field(int field, FieldKind kind, std::string_view text, int width, int decimals,
                      FieldPlace place = {}) override;
    void set_field_text(int field, std::string_view text) override;
    void set_field_value(int field, double value, int width, int decimals) override;
    void set_field_status(int field, int status) override;

    int wait_event() override;
    int wait_event_or_ready(int fd, short events, int64_t timeout_ms) override;
    void set_timer(int interval_ms, int callback) override;
    TimerSetting timer() const override;
    void set_halt_status(int status) override;

    int yes_no_box(std::string_view text, std::string_view title, bool yes_at_end_of_input = false) override;
    void notice_box(std::string_view text, std::string_view title) override;
    void info_box(std::string_view text, std::string_view title) override;
    void error_box(std::string_view text, std::string_view title) override;
    FileChoice file_browser(std::string_view title, std::string_view filter, std::string_view default_name,
                            std::string_view start_dir) override;
    int start_dialog() override;
    // An operator can always answer, until a request to end has come.
    bool input_ended() const override { return end_signalled_; }
    bool end_requested() const override { return end_halted_; }
    std::string end_cause() const override;

    Plot& plot() override { return plot_; }
    Dialogs& dialogs() override { return dialogs_; }

    // --- for the tests and the screenshots
    MainWindow& main_window() { return *main_; }
    QWidget* field_widget(int field) const;
    std::size_t pending_events() const { return queue_.size(); }
    // True while the program waits on the instrument with the halt icon
    // active, or once a request to end has halted its work.
    bool work_on_instrument() const;

private:
    struct Event {
        int code;
        std::string line;
    };
    struct Field {
        FieldKind kind;
        QWidget* widget;
    };

    void post(Event e);
    // The request to end (a signal) as the wait that runs receives it:
    // ON_INSTRUMENT, a wait of the program on the instrument.  0: none,
    // or none that ends this wait.
    int end_code(bool on_instrument);
    void on_end_signal();
    // The innermost wait takes up what has come.
    void wake_wait();
    QWidget* box_parent();
    void show_window();
    // Keeps the window painted during a long command without handing it
    // any of the operator's input.
    void keep_alive();

    std::unique_ptr<QApplication> owned_app_;   // destroyed last
    QtPlot plot_;
    QtDialogs dialogs_;
    std::unique_ptr<MainWindow> main_;
    std::unique_ptr<QTimer> timer_;
    int timer_callback_ = 0;
    std::deque<Event> queue_;
    std::vector<QEventLoop*> loops_;   // the waits now running, innermost last
    std::string entered_;
    bool highlight_ = false;
    bool built_ = false;
    bool shown_ = false;
    Layout layout_ = Layout::reduced;
    int halt_status_ = STATUS_INACTIVE;
    std::map<int, Field> fields_;
    std::vector<std::string> early_lines_;   // written before the window was built
    QElapsedTimer since_pump_;
    std::unique_ptr<QSocketNotifier> end_signals_;
    bool end_signalled_ = false;   // a signal to end has come
    bool end_halted_ = false;      // ... and has been turned into the halt
    int port_waits_ = 0;           // port waits now running
};

}  // namespace kelvor::platform::qt

namespace kelvor::platform {

// The factory that main registers: makes the QApplication and the window;
// nothing when a local X display named by DISPLAY cannot be reached.  The
// application it makes takes the loss of its X display as the end of the
// window: a stand-in (detached_window.h) takes the window's place and the
// front-end-lost action ends the program, before Qt would end the process
// itself.
std::unique_ptr<Window> make_qt_window(int& argc, char** argv);
// The application alone, as make_qt_window makes it (nothing where one
// exists already; nothing and UNREACHABLE where the display cannot be
// reached).
std::unique_ptr<QApplication> make_qt_application(int& argc, char** argv, bool& unreachable);

}  // namespace kelvor::platform
