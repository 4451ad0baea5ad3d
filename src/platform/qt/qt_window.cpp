#include "platform/qt/qt_window.h"

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QToolButton>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/clock.h"
#include "platform/detached_window.h"
#include "platform/qt/console_view.h"
#include "platform/qt/layout_grid.h"
#include "platform/qt/main_window.h"
#include "platform/x_display.h"

namespace kelvor::platform::qt {

namespace {

QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// A real-number field: right-aligned in `width` characters with `decimals`
// decimals; a value that does not fit fills the field with asterisks.
QString value_text(double value, int width, int decimals) {
    width = std::clamp(width, 0, 40);
    decimals = std::clamp(decimals, 0, 15);
    char buf[128];
    const int n = std::snprintf(buf, sizeof buf, "%*.*f", width, decimals, value);
    if (!std::isfinite(value) || n < 0 || (width > 0 && n > width)) return QString(std::max(width, 1), QLatin1Char('*'));
    return QString::fromLatin1(buf);
}

constexpr int PUMP_INTERVAL_MS = 100;

// A signal to end is noted by its handler, which writes a byte into this
// pipe; the window's event loop watches its other end.  Made once for the
// process, never closed.
std::atomic<bool> g_end_signal{false};
std::atomic<int> g_end_signal_number{0};   // the last of them, for the logs
int g_end_pipe[2] = {-1, -1};
// The signals' handling as it was before the first window, given back when
// the last one goes.
struct sigaction g_old_int, g_old_hup, g_old_term;
int g_windows = 0;

extern "C" void on_end_signal_caught(int sig) {
    const int saved = errno;
    g_end_signal_number = sig;
    g_end_signal = true;
    const char byte = 1;
    if (g_end_pipe[1] >= 0) {
        const ssize_t n = ::write(g_end_pipe[1], &byte, 1);   // a full pipe wakes the loop already
        static_cast<void>(n);
    }
    errno = saved;
}

void install_end_handler(int sig, struct sigaction* old) {
    struct sigaction sa{};
    sa.sa_handler = on_end_signal_caught;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(sig, &sa, old);
}

// Text for the standard output (a box that nobody can answer any more).
void print_box(std::FILE* to, std::string_view title, std::string_view text) {
    std::fprintf(to, "%.*s: %.*s\n", static_cast<int>(title.size()), title.data(), static_cast<int>(text.size()),
                 text.data());
    std::fflush(to);
}

}  // namespace

QtWindow::QtWindow(std::unique_ptr<QApplication> owned_app)
    : owned_app_(std::move(owned_app)), main_(std::make_unique<MainWindow>(plot_)), timer_(std::make_unique<QTimer>()) {
    QGuiApplication::setQuitOnLastWindowClosed(false);
    main_->on_close = [this] { post({CB_CLOSE, {}}); };
    main_->console()->on_line = [this](const QString& line) { post({CB_LINE, line.toStdString()}); };
    QObject::connect(main_->halt_button(), &QToolButton::clicked, main_.get(), [this] {
        if (halt_status_ == STATUS_ACTIVE) post({CB_HALT, {}});
    });
    QObject::connect(timer_.get(), &QTimer::timeout, main_.get(), [this] {
        if (timer_callback_ == 0) return;
        // A poll may take longer than the interval: one tick waits at most.
        for (const Event& e : queue_)
            if (e.code == timer_callback_) return;
        post({timer_callback_, {}});
    });
    since_pump_.start();
    g_end_signal = false;
    g_end_signal_number = 0;
    if (g_end_pipe[0] < 0 && ::pipe2(g_end_pipe, O_NONBLOCK | O_CLOEXEC) != 0) g_end_pipe[0] = g_end_pipe[1] = -1;
    if (g_end_pipe[0] >= 0) {
        end_signals_ = std::make_unique<QSocketNotifier>(static_cast<qintptr>(g_end_pipe[0]), QSocketNotifier::Read);
        QObject::connect(end_signals_.get(), &QSocketNotifier::activated, main_.get(), [this] { on_end_signal(); });
    }
    if (g_windows++ == 0) {
        install_end_handler(SIGINT, &g_old_int);
        install_end_handler(SIGHUP, &g_old_hup);
        install_end_handler(SIGTERM, &g_old_term);
    }
    dialogs_.set_ended([this] { return end_signalled_; });
    // The program's fixed delays (shutter settling, pauses after long moves)
    // serve none of its events, but the window goes on painting meanwhile.
    set_sleep_pump([] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); });
}

QtWindow::~QtWindow() {
    if (--g_windows == 0) {
        sigaction(SIGINT, &g_old_int, nullptr);
        sigaction(SIGHUP, &g_old_hup, nullptr);
        sigaction(SIGTERM, &g_old_term, nullptr);
    }
    end_signals_.reset();
    set_sleep_pump({});
    // Lines written before any window could show them are not lost.
    if (!built_)
        for (const std::string& l : early_lines_) std::fprintf(stderr, "%s\n", l.c_str());
    timer_.reset();
    main_.reset();
}

void QtWindow::post(Event e) {
    queue_.push_back(std::move(e));
    wake_wait();
}

void QtWindow::wake_wait() {
    if (!loops_.empty()) loops_.back()->quit();
}

void QtWindow::on_end_signal() {
    char buf[64];
    while (::read(g_end_pipe[0], buf, sizeof buf) > 0) {
    }
    if (!g_end_signal) return;
    end_signalled_ = true;
    // A box or dialog open now waits for nobody: it is closed, and the call
    // that opened it gives the answer for the end of input.
    for (int i = 0; i < 16; ++i) {
        QWidget* open = QApplication::activeModalWidget();
        if (!open) break;
        if (auto* dialog = qobject_cast<QDialog*>(open))
            dialog->reject();
        else
            open->close();
        if (QApplication::activeModalWidget() == open) break;
    }
    wake_wait();
}

int QtWindow::end_code(bool on_instrument) {
    if (!end_signalled_) return 0;
    if (on_instrument) {
        // The work on the instrument is halted at once, as by the halt
        // icon; the end comes once it has ended.  Without the halt icon (the
        // program's own end, a start) the work goes on.
        if (!end_halted_ && halt_status_ == STATUS_ACTIVE) {
            end_halted_ = true;
            return CB_HALT;
        }
        return 0;
    }
    return end_halted_ ? CB_END : CB_CLOSE;
}

std::string QtWindow::end_cause() const { return end_signalled_ ? end_signal_name(g_end_signal_number) : std::string(); }

bool QtWindow::work_on_instrument() const {
    return end_halted_ || (halt_status_ == STATUS_ACTIVE && (port_waits_ > 0 || timer_callback_ != 0));
}

QWidget* QtWindow::box_parent() {
    show_window();
    return built_ ? main_.get() : nullptr;
}

void QtWindow::keep_alive() {
    if (since_pump_.elapsed() < PUMP_INTERVAL_MS) return;
    since_pump_.restart();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// --- life cycle

void QtWindow::build_main_window(Layout layout, std::string_view title) {
    layout_ = layout;
    // The console is 20 grid rows high in the full layout and 30 in the
    // reduced one, less on a small screen, never so small it is useless.
    const int rows = screen_rows();
    const int console_rows =
        std::max(8, layout == Layout::full ? std::min(20, rows - 20) : std::min(30, rows - 6));
    main_->build(layout, qs(title), console_rows);
    built_ = true;
    early_lines_.clear();
    dialogs_.set_parent(main_.get());
    set_halt_status(halt_status_);
}

// The program creates the status fields after the window; the window shows
// with the first thing the operator is to see, so it opens at its full size.
void QtWindow::show_window() {
    if (!built_ || shown_) return;
    shown_ = true;
    main_->show_sized();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void QtWindow::set_title_text(std::string_view text) { main_->setWindowTitle(qs(text)); }

int QtWindow::screen_rows() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return 40;
    return std::max(1, screen->availableGeometry().height() / GRID_ROW);
}

// --- console

void QtWindow::append_line(std::string_view text) {
    show_window();
    main_->console()->append(qs(text), highlight_);
    if (!built_) early_lines_.emplace_back(text);
    keep_alive();
}

void QtWindow::set_prompt(std::string_view prompt) {
    show_window();
    main_->console()->set_prompt(qs(prompt));
}

void QtWindow::set_console_status(int status) {
    show_window();
    main_->console()->set_status(status);
}

void QtWindow::focus_console() {
    show_window();
    main_->console()->focus_input();
}

// --- status fields

void QtWindow::create_field(int field, FieldKind kind, std::string_view text, int width, int decimals,
                            FieldPlace place) {
    if (fields_.count(field)) {
        set_field_text(field, text);
        return;
    }
    QString shown = qs(text);
    if (kind == FieldKind::value && shown.trimmed().isEmpty()) shown = value_text(0.0, width, decimals);
    fields_[field] = {kind, main_->add_field(kind, shown, width, place)};
}

QWidget* QtWindow::field_widget(int field) const {
    auto it = fields_.find(field);
    return it == fields_.end() ? nullptr : it->second.widget;
}

void QtWindow::set_field_text(int field, std::string_view text) {
    QWidget* w = field_widget(field);
    if (!w) return;
    if (auto* label = qobject_cast<QLabel*>(w)) {
        label->setText(qs(text));
    } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        edit->setText(qs(text));
        // A number too long for its cell loses its leading blanks, never its digits.
        const bool value = fields_.at(field).kind == FieldKind::value;
        edit->setCursorPosition(value ? static_cast<int>(edit->text().size()) : 0);
    }
    if (w->isVisible()) w->repaint();
    keep_alive();
}

void QtWindow::set_field_value(int field, double value, int width, int decimals) {
    auto it = fields_.find(field);
    if (it == fields_.end()) return;
    set_field_text(field, value_text(value, width, decimals).toStdString());
}

void QtWindow::set_field_status(int field, int status) {
    QWidget* w = field_widget(field);
    if (!w) return;
    // The fields take no input in any case: only hiding shows.
    w->setVisible(status != STATUS_HIDDEN);
}

// --- events

int QtWindow::wait_event() {
    show_window();
    for (;;) {
        if (const int code = end_code(timer_callback_ != 0)) return code;
        if (!queue_.empty()) break;
        QEventLoop loop;
        loops_.push_back(&loop);
        loop.exec();
        loops_.pop_back();
    }
    Event e = std::move(queue_.front());
    queue_.pop_front();
    if (e.code == CB_LINE) entered_ = std::move(e.line);
    return e.code;
}

int QtWindow::wait_event_or_ready(int fd, short events, int64_t timeout_ms) {
    show_window();
    // The timer rests meanwhile (its ticks still queued are dropped) and
    // starts over afterwards.
    const TimerSetting outer = timer();
    set_timer(0, 0);
    int outcome = 0;
    auto end_wait = [this, &outcome](int code) {
        if (outcome == 0) outcome = code;
        if (!loops_.empty()) loops_.back()->quit();
    };
    QSocketNotifier port(static_cast<qintptr>(fd), (events & POLLOUT) ? QSocketNotifier::Write : QSocketNotifier::Read);
    QObject::connect(&port, &QSocketNotifier::activated, main_.get(), [&] {
        port.setEnabled(false);
        end_wait(CB_READY);
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    QObject::connect(&deadline, &QTimer::timeout, main_.get(), [&] { end_wait(CB_DEADLINE); });
    deadline.start(static_cast<int>(std::clamp<int64_t>(timeout_ms, 0, INT_MAX)));
    ++port_waits_;
    int end = 0;
    for (;;) {
        end = end_code(true);
        if (end != 0 || !queue_.empty() || outcome != 0) break;
        QEventLoop loop;
        loops_.push_back(&loop);
        loop.exec();
        loops_.pop_back();
    }
    --port_waits_;
    if (outer.callback != 0) set_timer(outer.interval_ms, outer.callback);
    if (end != 0) return end;
    if (queue_.empty()) return outcome;
    Event e = std::move(queue_.front());
    queue_.pop_front();
    if (e.code == CB_LINE) entered_ = std::move(e.line);
    return e.code;
}

void QtWindow::set_timer(int interval_ms, int callback) {
    if (callback != timer_callback_ || callback == 0) {
        const int old = timer_callback_;
        std::erase_if(queue_, [old](const Event& e) { return old != 0 && e.code == old; });
    }
    timer_callback_ = callback;
    if (callback == 0) {
        timer_->stop();
        return;
    }
    timer_->start(std::max(1, interval_ms));
}

TimerSetting QtWindow::timer() const { return {timer_callback_ != 0 ? timer_->interval() : 0, timer_callback_}; }

void QtWindow::set_halt_status(int status) {
    halt_status_ = status;
    QToolButton* halt = main_->halt_button();
    halt->setEnabled(status == STATUS_ACTIVE);
    // The reduced layout shows the icon only while it can be clicked.
    halt->setVisible(built_ && (layout_ == Layout::full ? status != STATUS_HIDDEN : status == STATUS_ACTIVE));
    if (halt->isVisible()) halt->repaint();
}

// --- boxes

// Once a request to end has come, a question takes the answer it has for
// the end of input and the other boxes go to the standard output (an
// error's to the standard error), as the terminal shows them.
int QtWindow::yes_no_box(std::string_view text, std::string_view title, bool yes_at_end_of_input) {
    const int unanswered = yes_at_end_of_input ? ANSWER_YES : 7;
    if (end_signalled_) return unanswered;
    QMessageBox box(QMessageBox::Question, qs(title), qs(text), QMessageBox::Yes | QMessageBox::No, box_parent());
    const bool yes = box.exec() == QMessageBox::Yes;
    if (end_signalled_) return unanswered;
    return yes ? ANSWER_YES : 7;
}

void QtWindow::notice_box(std::string_view text, std::string_view title) {
    if (end_signalled_) return print_box(stdout, title, text);
    QMessageBox box(QMessageBox::Warning, qs(title), qs(text), QMessageBox::Ok, box_parent());
    box.exec();
}

void QtWindow::info_box(std::string_view text, std::string_view title) {
    if (end_signalled_) return print_box(stdout, title, text);
    QMessageBox box(QMessageBox::Information, qs(title), qs(text), QMessageBox::Ok, box_parent());
    box.exec();
}

void QtWindow::error_box(std::string_view text, std::string_view title) {
    if (end_signalled_) return print_box(stderr, std::string(title) + " ERROR", text);
    QMessageBox box(QMessageBox::Critical, qs(title), qs(text), QMessageBox::Ok, box_parent());
    box.exec();
}

FileChoice QtWindow::file_browser(std::string_view title, std::string_view filter, std::string_view default_name,
                                  std::string_view start_dir) {
    if (end_signalled_) return {};
    FileChoice chosen = browse_file(box_parent(), qs(title), qs(filter), qs(default_name), qs(start_dir));
    if (end_signalled_) return {};
    return chosen;
}

int QtWindow::start_dialog() {
    if (end_signalled_) return 99;
    int mode = 99;
    DialogModel dlg(START_DIALOG);
    auto choose = [&mode](int m) {
        return [&mode, m](DialogModel& d, int) {
            mode = m;
            d.close(DIALOG_OK);
        };
    };
    dlg.on(START_REAL, choose(1));
    dlg.on(START_DUMMY, choose(0));
    dlg.on(START_SUPERVISOR, choose(-1));
    dialogs_.show_modal(dlg);
    return mode;
}

}  // namespace kelvor::platform::qt

namespace kelvor::platform {

namespace {

QtMessageHandler g_previous_messages = nullptr;
bool g_display_lost = false;

// The X display is gone: Qt would end the process the moment this returns.
// Nothing of Qt may run any more, the window is left as it stands (never
// destroyed), a stand-in takes its place, and the program is brought to
// its end by the action the shell installed.
[[noreturn]] void end_for_lost_display() {
    set_sleep_pump({});
    bool work_runs = false;
    if (const auto* w = dynamic_cast<const qt::QtWindow*>(&window())) work_runs = w->work_on_instrument();
    set_window(std::make_unique<DetachedWindow>()).release();
    const FrontEndLostAction action = front_end_lost_action();
    const int status = action ? action(work_runs) : EXIT_FAILURE;
    std::fflush(nullptr);
    ::_exit(status);
}

// Qt says that the X connection broke just before it ends the process: on
// the thread of the window, the program is ended from here instead.
void on_qt_message(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    const bool lost = message.startsWith(QLatin1String("The X11 connection broke"));
    if (g_previous_messages)
        g_previous_messages(type, context, message);
    else
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    const QCoreApplication* app = QCoreApplication::instance();
    if (lost && !g_display_lost && app && QThread::currentThread() == app->thread()) {
        g_display_lost = true;
        end_for_lost_display();
    }
}

}  // namespace

std::unique_ptr<QApplication> make_qt_application(int& argc, char** argv, bool& unreachable) {
    unreachable = false;
    if (QCoreApplication::instance()) return nullptr;
    // Qt aborts when its display cannot be opened: a local X server that is
    // gone leaves the program to the terminal instead.
    if (local_x_display_unreachable(std::getenv("QT_QPA_PLATFORM"), std::getenv("DISPLAY"))) {
        unreachable = true;
        return nullptr;
    }
    g_previous_messages = qInstallMessageHandler(on_qt_message);
    return std::make_unique<QApplication>(argc, argv);
}

std::unique_ptr<Window> make_qt_window(int& argc, char** argv) {
    bool unreachable = false;
    std::unique_ptr<QApplication> app = make_qt_application(argc, argv, unreachable);
    if (unreachable) return nullptr;
    QCoreApplication::setApplicationName(QStringLiteral("kelvor"));
    return std::make_unique<qt::QtWindow>(std::move(app));
}

}  // namespace kelvor::platform
