#include "platform/qt/qt_window.h"

#include <QApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <QToolButton>

#include <poll.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/clock.h"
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
    // The program's fixed delays (shutter settling, pauses after long moves)
    // serve none of its events, but the window goes on painting meanwhile.
    set_sleep_pump([] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); });
}

QtWindow::~QtWindow() {
    set_sleep_pump({});
    // Lines written before any window could show them are not lost.
    if (!built_)
        for (const std::string& l : early_lines_) std::fprintf(stderr, "%s\n", l.c_str());
    timer_.reset();
    main_.reset();
}

void QtWindow::post(Event e) {
    queue_.push_back(std::move(e));
    if (!loops_.empty()) loops_.back()->quit();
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
    while (queue_.empty()) {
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
    while (queue_.empty() && outcome == 0) {
        QEventLoop loop;
        loops_.push_back(&loop);
        loop.exec();
        loops_.pop_back();
    }
    if (outer.callback != 0) set_timer(outer.interval_ms, outer.callback);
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
    halt->setVisible(built_ && layout_ == Layout::full && status != STATUS_HIDDEN);
    if (halt->isVisible()) halt->repaint();
}

// --- boxes

int QtWindow::yes_no_box(std::string_view text, std::string_view title, bool) {
    QMessageBox box(QMessageBox::Question, qs(title), qs(text), QMessageBox::Yes | QMessageBox::No, box_parent());
    return box.exec() == QMessageBox::Yes ? ANSWER_YES : 7;
}

void QtWindow::notice_box(std::string_view text, std::string_view title) {
    QMessageBox box(QMessageBox::Warning, qs(title), qs(text), QMessageBox::Ok, box_parent());
    box.exec();
}

void QtWindow::info_box(std::string_view text, std::string_view title) {
    QMessageBox box(QMessageBox::Information, qs(title), qs(text), QMessageBox::Ok, box_parent());
    box.exec();
}

void QtWindow::error_box(std::string_view text, std::string_view title) {
    QMessageBox box(QMessageBox::Critical, qs(title), qs(text), QMessageBox::Ok, box_parent());
    box.exec();
}

FileChoice QtWindow::file_browser(std::string_view title, std::string_view filter, std::string_view default_name,
                                  std::string_view start_dir) {
    return browse_file(box_parent(), qs(title), qs(filter), qs(default_name), qs(start_dir));
}

int QtWindow::start_dialog() {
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

std::unique_ptr<Window> make_qt_window(int& argc, char** argv) {
    std::unique_ptr<QApplication> app;
    if (!QCoreApplication::instance()) {
        // Qt aborts when its display cannot be opened: a local X server
        // that is gone leaves the program to the terminal instead.
        if (local_x_display_unreachable(std::getenv("QT_QPA_PLATFORM"), std::getenv("DISPLAY"))) return nullptr;
        app = std::make_unique<QApplication>(argc, argv);
    }
    QCoreApplication::setApplicationName(QStringLiteral("kelvor"));
    return std::make_unique<qt::QtWindow>(std::move(app));
}

}  // namespace kelvor::platform
