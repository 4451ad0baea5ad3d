// kelvor in its Qt window in real mode, with an operator who types the
// given command lines into the console one prompt at a time, names the
// experiment "crystal" in the file browser, says yes to its creation and
// clicks every box away (its text goes to the standard output).
// Once the prompt stands after the last line it prints SCRIPT_DONE on the
// standard output and waits there like an operator who has stepped away:
// what ends the program then is up to the test (a signal, the X display
// taken away).
//
//     kelvor_scripted_window SYSTEM_DIR LINE...
#include <cstdio>
#include <deque>
#include <memory>
#include <string>

#include <QApplication>
#include <QLineEdit>

#include "kit/options.h"
#include "platform/qt/console_view.h"
#include "platform/qt/main_window.h"
#include "platform/qt/qt_window.h"
#include "shell/PLATFORMGino.h"

namespace {

using kelvor::platform::qt::QtWindow;

class ScriptedWindow : public QtWindow {
public:
    using QtWindow::QtWindow;
    std::deque<std::string> lines;

    void set_console_status(int status) override {
        console_active_ = status == kelvor::platform::STATUS_ACTIVE;
        QtWindow::set_console_status(status);
    }
    // At the prompt (the console takes a line, no motor is waited for).
    int wait_event() override {
        if (console_active_ && timer().callback == 0 && !input_ended()) {
            if (!lines.empty()) {
                QLineEdit* input = main_window().console()->input();
                input->setText(QString::fromStdString(lines.front()));
                lines.pop_front();
                emit input->returnPressed();
            } else if (!told_) {
                told_ = true;
                std::fputs("SCRIPT_DONE\n", stdout);
                std::fflush(stdout);
            }
        }
        return QtWindow::wait_event();
    }
    kelvor::platform::FileChoice file_browser(std::string_view title, std::string_view filter,
                                              std::string_view default_name, std::string_view start_dir) override {
        if (input_ended()) return QtWindow::file_browser(title, filter, default_name, start_dir);
        std::string dir(start_dir);
        if (!dir.empty() && dir.back() == '/') dir.pop_back();
        return {"crystal", dir};
    }
    int yes_no_box(std::string_view text, std::string_view title, bool yes_at_end_of_input) override {
        if (input_ended()) return QtWindow::yes_no_box(text, title, yes_at_end_of_input);
        return kelvor::platform::ANSWER_YES;
    }

    // The operator reads a box and clicks it away; it is kept on the
    // standard output.
    void notice_box(std::string_view text, std::string_view title) override { print(title, text); }
    void info_box(std::string_view text, std::string_view title) override { print(title, text); }
    void error_box(std::string_view text, std::string_view title) override { print(title, text); }

private:
    static void print(std::string_view title, std::string_view text) {
        std::printf("%.*s: %.*s\n", static_cast<int>(title.size()), title.data(), static_cast<int>(text.size()),
                    text.data());
        std::fflush(stdout);
    }
    bool console_active_ = false;
    bool told_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: kelvor_scripted_window SYSTEM_DIR LINE...\n", stderr);
        return 64;
    }
    int qt_argc = 1;
    bool unreachable = false;
    std::unique_ptr<QApplication> app = kelvor::platform::make_qt_application(qt_argc, argv, unreachable);
    if (!app) {
        std::fputs("kelvor_scripted_window: no display\n", stderr);
        return 65;
    }
    auto window = std::make_unique<ScriptedWindow>(std::move(app));
    window->lines.assign(argv + 2, argv + argc);
    kelvor::platform::set_window(std::move(window));
    kelvor::ProgramOptions options;
    options.mode = 1;
    options.system_dir = argv[1];
    const int status = kelvor::kelvor_main(options);
    kelvor::platform::set_window(nullptr);
    return status;
}
