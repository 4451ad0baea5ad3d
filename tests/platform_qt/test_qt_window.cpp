// The Qt main window driven offscreen: typing into the console, the events
// it delivers, the status fields, the halt icon, timers, nested waits, the
// boxes, the file browser and the start dialog.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QToolButton>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>

#include "platform/qt/console_view.h"
#include "platform/qt/layout_grid.h"
#include "platform/qt/main_window.h"
#include "platform/qt/plot_frame.h"
#include "platform/qt/qt_window.h"
#include "qt_test_util.h"
#include "kit/Graphics.h"
#include "state/RUNCOM.h"
#include "support/test_env.h"

namespace kelvor {
namespace {

using platform::qt::QtWindow;

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    int count = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++count;
        return false;
    }
};

class QtWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto w = std::make_unique<QtWindow>();
        win = w.get();
        platform::set_window(std::move(w));
    }
    platform::qt::ConsoleView& console() { return *win->main_window().console(); }
    QLineEdit* input() { return console().input(); }
    std::vector<std::string> console_lines() {
        std::vector<std::string> out;
        const QTextDocument* doc = console().scrollback()->document();
        for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) out.push_back(test::str(b.text()));
        return out;
    }
    void build_full() {
        RUNCOM.RUN_MODE = 1;
        CREATE_REAL_MASTER();
    }
    void type_line(const QString& text) {
        QTest::keyClicks(input(), text);
        QTest::keyClick(input(), Qt::Key_Return);
    }

    test::Env env;   // owns the installed window from SetUp on and removes it at the end
    QtWindow* win = nullptr;
    test::ModalDriver modal;
};

TEST_F(QtWindowTest, TypedLineIsDeliveredAsTwentyOneWithItsLeadingBlanks) {
    build_full();
    win->set_prompt("13-DEC-26:09:55:KELVOR>");
    win->set_console_status(platform::STATUS_ACTIVE);
    win->focus_console();
    type_line("  CELL 5 5 5");
    EXPECT_EQ(win->wait_event(), platform::CB_LINE);
    EXPECT_EQ(win->entered_line(), "  CELL 5 5 5");
    // Echoed behind the prompt; the input line is empty and takes no more
    // keys until the program asks for the next line.
    EXPECT_EQ(console_lines().back(), "13-DEC-26:09:55:KELVOR>  CELL 5 5 5");
    EXPECT_TRUE(input()->text().isEmpty());
    EXPECT_FALSE(input()->isEnabled());
    type_line("LIST");
    EXPECT_TRUE(input()->text().isEmpty());
    EXPECT_EQ(win->pending_events(), 0u);
    EXPECT_EQ(test::str(console().prompt_label()->text()), "13-DEC-26:09:55:KELVOR>");
}

TEST_F(QtWindowTest, FocusAskedForWhileInactiveIsTakenWhenTheConsoleTurnsActive) {
    build_full();
    QMainWindow& main = win->main_window();
    win->focus_console();   // shows the window
    main.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
    // The loop head gives the focus first and then makes the console active.
    win->set_console_status(platform::STATUS_INACTIVE);
    win->focus_console();
    win->set_console_status(platform::STATUS_ACTIVE);
    EXPECT_TRUE(input()->hasFocus());
    // A line taken leaves the console inactive; the loop's focus brings it back.
    type_line("LIST");
    ASSERT_EQ(win->wait_event(), platform::CB_LINE);
    win->set_console_status(platform::STATUS_ACTIVE);
    win->focus_console();
    EXPECT_TRUE(input()->hasFocus());
}

TEST_F(QtWindowTest, LinesTypedQuicklyComeBackInOrder) {
    build_full();
    win->set_console_status(platform::STATUS_ACTIVE);
    type_line("FIRST");
    win->set_console_status(platform::STATUS_ACTIVE);
    type_line("SECOND");
    win->set_halt_status(platform::STATUS_ACTIVE);
    QTest::mouseClick(win->main_window().halt_button(), Qt::LeftButton);
    ASSERT_EQ(win->wait_event(), platform::CB_LINE);
    EXPECT_EQ(win->entered_line(), "FIRST");
    ASSERT_EQ(win->wait_event(), platform::CB_LINE);
    EXPECT_EQ(win->entered_line(), "SECOND");
    EXPECT_EQ(win->wait_event(), platform::CB_HALT);
}

TEST_F(QtWindowTest, ConsoleKeepsColumnsAndHighlightsWarnings) {
    build_full();
    win->append_line("   1.0   2.0   3.0");
    win->set_highlight(true);
    win->append_line(" **WARNING**");
    win->set_highlight(false);
    win->append_line("after");
    const std::vector<std::string> lines = console_lines();
    ASSERT_GE(lines.size(), 3u);
    const size_t n = lines.size();
    EXPECT_EQ(lines[n - 3], "   1.0   2.0   3.0");
    EXPECT_EQ(lines[n - 2], " **WARNING**");
    const QTextDocument* doc = console().scrollback()->document();
    auto bold = [&](size_t i) {
        const QTextBlock b = doc->findBlockByNumber(static_cast<int>(i));
        return b.begin().fragment().charFormat().fontWeight() == QFont::Bold;
    };
    EXPECT_FALSE(bold(n - 3));
    EXPECT_TRUE(bold(n - 2));
    EXPECT_FALSE(bold(n - 1));
    EXPECT_TRUE(QFontInfo(console().scrollback()->font()).fixedPitch());
    // A line is painted as it is written, without the event loop running, as
    // during a long command.
    PaintCounter paints;
    console().scrollback()->viewport()->installEventFilter(&paints);
    win->append_line("painted at once");
    EXPECT_GE(paints.count, 1);
    console().scrollback()->viewport()->removeEventFilter(&paints);
    // Many lines: the view follows the last one.
    for (int i = 0; i < 200; ++i) win->append_line("line " + std::to_string(i));
    const QScrollBar* bar = console().scrollback()->verticalScrollBar();
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(QtWindowTest, HaltIconDeliversOnlyWhileActive) {
    build_full();
    QToolButton* halt = win->main_window().halt_button();
    EXPECT_TRUE(halt->isVisible());
    EXPECT_FALSE(halt->isEnabled());   // created inactive
    QTest::mouseClick(halt, Qt::LeftButton);
    EXPECT_EQ(win->pending_events(), 0u);
    win->set_halt_status(platform::STATUS_ACTIVE);
    // A command runs: the console is inactive, the halt icon stays clickable.
    win->set_console_status(platform::STATUS_INACTIVE);
    QTest::mouseClick(halt, Qt::LeftButton);
    EXPECT_EQ(win->wait_event(), platform::CB_HALT);
}

TEST_F(QtWindowTest, TimerTicksAreCoalescedAndDroppedWhenSwitchedOff) {
    build_full();
    win->set_timer(5, 990);
    EXPECT_EQ(win->wait_event(), 990);
    QTest::qWait(80);   // many intervals pass without a wait taking them
    // A starved event loop may not have fired yet: give it time to.
    for (int i = 0; i < 1000 && win->pending_events() == 0; ++i) QTest::qWait(10);
    EXPECT_EQ(win->pending_events(), 1u);
    EXPECT_EQ(win->wait_event(), 990);
    win->set_timer(50, 0);
    QTest::qWait(30);
    EXPECT_EQ(win->pending_events(), 0u);
}

TEST_F(QtWindowTest, NestedWaitsEachTakeTheirOwnEvent) {
    build_full();
    win->set_halt_status(platform::STATUS_ACTIVE);
    int inner = 0;
    // While the outer wait runs, something inside it waits again (as a halt
    // handler does); the halt goes to the inner wait, the line to the outer.
    QTimer::singleShot(0, [&] {
        QTimer::singleShot(10, [&] { QTest::mouseClick(win->main_window().halt_button(), Qt::LeftButton); });
        inner = win->wait_event();
        win->set_console_status(platform::STATUS_ACTIVE);
        type_line("OUTER");
    });
    EXPECT_EQ(win->wait_event(), platform::CB_LINE);
    EXPECT_EQ(inner, platform::CB_HALT);
    EXPECT_EQ(win->entered_line(), "OUTER");
}

// The wait on the serial port: a reply, the deadline or the halt icon ends
// it, whichever comes first; the timer does not tick meanwhile, and starts
// over afterwards.
TEST_F(QtWindowTest, PortWaitEndsAtTheReplyTheDeadlineOrTheHalt) {
    build_full();
    win->set_halt_status(platform::STATUS_ACTIVE);
    int port[2];
    ASSERT_EQ(::pipe2(port, O_NONBLOCK), 0);
    win->set_timer(5, 990);
    QTimer::singleShot(30, [&] { ASSERT_EQ(::write(port[1], "x", 1), 1); });
    EXPECT_EQ(win->wait_event_or_ready(port[0], POLLIN, 60000), platform::CB_READY);
    EXPECT_EQ(win->pending_events(), 0u);   // no tick came meanwhile
    char c = 0;
    ASSERT_EQ(::read(port[0], &c, 1), 1);
    EXPECT_EQ(win->wait_event_or_ready(port[0], POLLIN, 20), platform::CB_DEADLINE);
    QTimer::singleShot(30, [&] { QTest::mouseClick(win->main_window().halt_button(), Qt::LeftButton); });
    EXPECT_EQ(win->wait_event_or_ready(port[0], POLLIN, 60000), platform::CB_HALT);
    EXPECT_EQ(win->timer().callback, 990);
    EXPECT_EQ(win->wait_event(), 990);
    win->set_timer(0, 0);
    ::close(port[0]);
    ::close(port[1]);
}

TEST_F(QtWindowTest, CloseRequestIsAnEventAndTheWindowStays) {
    build_full();
    EXPECT_FALSE(win->main_window().close());
    EXPECT_TRUE(win->main_window().isVisible());
    EXPECT_EQ(win->wait_event(), platform::CB_CLOSE);
}

// SIGTERM, SIGHUP and SIGINT are the request to end: in a wait on the
// instrument (a motor wait's timer, or the port) with the halt icon active
// it is the halt, at once, and the next wait outside the instrument ends
// the program (CB_END); from then on nobody answers a question.
TEST(QtWindowEnd, SignalInAWaitOnTheInstrumentHaltsThenEnds) {
    struct Case {
        int sig;
        bool port;   // the wait is the port's, not a motor wait's timer
    } cases[] = {{SIGTERM, false}, {SIGHUP, true}, {SIGINT, false}, {SIGINT, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sig);
        test::Env env;
        auto owned = std::make_unique<QtWindow>();
        QtWindow* win = owned.get();
        platform::set_window(std::move(owned));
        RUNCOM.RUN_MODE = 1;
        CREATE_REAL_MASTER();
        win->set_halt_status(platform::STATUS_ACTIVE);
        int port[2];
        ASSERT_EQ(::pipe2(port, O_NONBLOCK), 0);
        QTimer::singleShot(20, [&] { ::raise(c.sig); });
        int code = 0;
        if (c.port) {
            code = win->wait_event_or_ready(port[0], POLLIN, 60000);
        } else {
            win->set_timer(5, 990);
            while ((code = win->wait_event()) == 990) {
            }
        }
        EXPECT_EQ(code, platform::CB_HALT);
        EXPECT_TRUE(win->end_requested());
        EXPECT_TRUE(win->input_ended());
        // The halt's own waits go on; then the end comes, no question asked.
        win->set_timer(5, 990);
        EXPECT_EQ(win->wait_event(), 990);
        EXPECT_EQ(win->wait_event_or_ready(port[0], POLLIN, 10), platform::CB_DEADLINE);
        win->set_timer(0, 0);
        EXPECT_EQ(win->wait_event(), platform::CB_END);
        EXPECT_EQ(win->yes_no_box("DO YOU WISH TO QUIT KELVOR?", "KELVOR", true), platform::ANSWER_YES);
        EXPECT_EQ(win->yes_no_box("Create the file?", "KELVOR"), 7);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        ::close(port[0]);
        ::close(port[1]);
    }
}

// At the prompt, or with the halt icon inactive, the signal is the close
// request, and a box open at the time closes with the answer for the end
// of input.
TEST_F(QtWindowTest, SignalAtThePromptIsTheCloseRequestAndClosesAnOpenBox) {
    build_full();
    QTimer::singleShot(20, [] { ::raise(SIGTERM); });
    EXPECT_EQ(win->wait_event(), platform::CB_CLOSE);
    EXPECT_FALSE(win->end_requested());
    EXPECT_TRUE(win->input_ended());

    test::Env again;
    auto owned = std::make_unique<QtWindow>();
    QtWindow* fresh = owned.get();
    platform::set_window(std::move(owned));
    RUNCOM.RUN_MODE = 1;
    CREATE_REAL_MASTER();
    bool shown = false;
    modal.next([&](QWidget* w) {
        shown = qobject_cast<QMessageBox*>(w) != nullptr;
        ::raise(SIGHUP);
    });
    EXPECT_EQ(fresh->yes_no_box("DO YOU WISH TO QUIT KELVOR?", "KELVOR", true), platform::ANSWER_YES);
    EXPECT_TRUE(shown);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(fresh->wait_event(), platform::CB_CLOSE);
}

TEST_F(QtWindowTest, StatusFieldsShowValuesTextsAndHide) {
    build_full();
    auto edit = [&](int i, int k) { return qobject_cast<QLineEdit*>(win->field_widget(widget_id(i, k))); };
    auto label = [&](int i, int k) { return qobject_cast<QLabel*>(win->field_widget(widget_id(i, k))); };
    ASSERT_NE(edit(1, 41), nullptr);
    ASSERT_NE(label(1, 51), nullptr);
    EXPECT_EQ(test::str(label(1, 51)->text()), "Count Rate");
    EXPECT_EQ(test::str(edit(1, 41)->text()), "   0.00");   // value fields start at 0
    EXPECT_EQ(test::str(edit(1, 68)->text()), " 0.000");
    win->set_field_value(widget_id(1, 41), 12.5, 7, 2);
    win->set_field_value(widget_id(1, 52), 1234567.0, 6, 0);
    win->set_field_text(widget_id(1, 48), "Shutter: open");
    EXPECT_EQ(test::str(edit(1, 41)->text()), "  12.50");
    EXPECT_EQ(test::str(edit(1, 52)->text()), "******");   // too wide for its field
    EXPECT_EQ(test::str(edit(1, 48)->text()), "Shutter: open");
    // A label and its value share a row, the value to the right.
    const QPoint l = label(1, 51)->mapTo(&win->main_window(), QPoint(0, 0));
    const QPoint v = edit(1, 52)->mapTo(&win->main_window(), QPoint(0, 0));
    EXPECT_LT(l.x(), v.x());
    EXPECT_NEAR(l.y(), v.y(), 8);
    win->set_field_status(widget_id(1, 65), platform::STATUS_HIDDEN);
    win->set_field_status(widget_id(1, 66), platform::STATUS_HIDDEN);
    EXPECT_FALSE(label(1, 65)->isVisible());
    EXPECT_FALSE(edit(1, 66)->isVisible());
    EXPECT_TRUE(label(1, 67)->isVisible());
}

TEST_F(QtWindowTest, FieldsStandAtTheirGridPlacesAroundThePlotFrame) {
    using platform::qt::GRID_COL;
    using platform::qt::GRID_ROW;
    build_full();
    win->focus_console();   // shows the window
    struct Case {
        int k, col, row, width;
    };
    // Row 0 is the first row under the console.
    const Case cases[] = {
        {17, 1, 0, 3},  {13, 4, 0, 2},  {16, 10, 0, 2}, {30, 2, 1, 1},  {31, 4, 1, 4},  {18, 1, 14, 4},
        {20, 6, 14, 8}, {61, 12, 0, 3}, {63, 15, 0, 9}, {62, 15, 1, 9}, {68, 21, 5, 2}, {48, 12, 7, 6},
        {47, 18, 8, 2}, {54, 14, 10, 4}, {44, 18, 11, 2}, {40, 12, 12, 6},
    };
    QWidget* panel = win->main_window().panel();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.k);
        QWidget* w = win->field_widget(widget_id(1, c.k));
        ASSERT_NE(w, nullptr);
        ASSERT_EQ(w->parentWidget(), panel);
        const QRect g = w->geometry();
        EXPECT_EQ(g.x() / GRID_COL, c.col);
        EXPECT_EQ(g.y() / GRID_ROW, c.row);
        EXPECT_EQ((g.right() + 1) / GRID_COL + ((g.right() + 1) % GRID_COL ? 1 : 0), c.col + c.width);
        EXPECT_TRUE(w->isVisible());
    }
    // The panel starts under the console; the plot's angles stand above its
    // frame, the scan kind below it, and the status fields to its right.
    const QWidget& main = win->main_window();
    const int console_bottom = console().mapTo(&main, QPoint(0, console().height())).y();
    EXPECT_GE(panel->mapTo(&main, QPoint(0, 0)).y(), console_bottom);
    const QRect frame = win->main_window().plot_frame()->geometry();
    EXPECT_EQ(frame.x() / GRID_COL, 1);
    EXPECT_EQ(frame.y() / GRID_ROW, 2);
    EXPECT_LT(win->field_widget(widget_id(1, 31))->geometry().bottom(), frame.top());
    EXPECT_GT(win->field_widget(widget_id(1, 18))->geometry().top(), frame.bottom());
    EXPECT_GT(win->field_widget(widget_id(1, 51))->geometry().left(), frame.right());
    // Value fields show all their characters.
    auto* slit = qobject_cast<QLineEdit*>(win->field_widget(widget_id(1, 46)));
    ASSERT_NE(slit, nullptr);
    EXPECT_LE(QFontMetrics(slit->font()).horizontalAdvance(slit->text()), slit->width());
}

TEST_F(QtWindowTest, FieldsWithoutAPlaceFollowInOrderUnderThePanel) {
    using platform::qt::GRID_COL;
    using platform::qt::GRID_ROW;
    RUNCOM.RUN_MODE = 0;
    CREATE_DUMMY_MASTER();
    win->create_field(9001, platform::FieldKind::label, "Extra", 5, 0);
    win->create_field(9002, platform::FieldKind::value, "", 6, 2);
    win->create_field(9003, platform::FieldKind::text, "next row", 10, 0);
    const QRect l = win->field_widget(9001)->geometry();
    const QRect v = win->field_widget(9002)->geometry();
    const QRect t = win->field_widget(9003)->geometry();
    EXPECT_EQ(l.x() / GRID_COL, 0);
    EXPECT_EQ(l.y() / GRID_ROW, 2);   // under the experiment and title rows
    EXPECT_GT(v.x(), l.right());
    EXPECT_EQ(v.y(), l.y());
    EXPECT_EQ(t.x() / GRID_COL, 0);
    EXPECT_EQ(t.y() / GRID_ROW, 3);
    EXPECT_GE(win->main_window().panel()->height(), 4 * GRID_ROW);
}

TEST_F(QtWindowTest, ReducedLayoutHasNoPlotAndNoHaltIcon) {
    RUNCOM.RUN_MODE = 0;
    CREATE_DUMMY_MASTER();
    EXPECT_FALSE(win->main_window().plot_frame()->isVisible());
    EXPECT_FALSE(win->main_window().halt_button()->isVisible());
    EXPECT_TRUE(console().isVisible());
    ASSERT_NE(win->field_widget(widget_id(1, 62)), nullptr);
    EXPECT_TRUE(win->field_widget(widget_id(1, 62))->isVisible());
}

// A calculation that can be halted in the reduced layout (INDC) makes the
// halt icon active; it shows and delivers only for that while.
TEST_F(QtWindowTest, ReducedLayoutShowsTheHaltIconOnlyWhileActive) {
    RUNCOM.RUN_MODE = 0;
    CREATE_DUMMY_MASTER();
    QToolButton* halt = win->main_window().halt_button();
    win->set_halt_status(platform::STATUS_INACTIVE);
    EXPECT_FALSE(halt->isVisible());
    win->set_halt_status(platform::STATUS_ACTIVE);
    ASSERT_TRUE(halt->isVisible());
    QTest::mouseClick(halt, Qt::LeftButton);
    EXPECT_EQ(win->wait_event(), platform::CB_HALT);
    win->set_halt_status(platform::STATUS_INACTIVE);
    EXPECT_FALSE(halt->isVisible());
}

TEST_F(QtWindowTest, YesNoAndMessageBoxes) {
    struct Case {
        QMessageBox::StandardButton press;
        int answer;
    } cases[] = {{QMessageBox::Yes, platform::ANSWER_YES}, {QMessageBox::No, 7}};
    for (const Case& c : cases) {
        std::string title, text;
        modal.next([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            ASSERT_NE(box, nullptr);
            title = test::str(box->windowTitle());
            text = test::str(box->text());
            box->button(c.press)->click();
        });
        EXPECT_EQ(win->yes_no_box("DO YOU WISH TO QUIT KELVOR?", "KELVOR"), c.answer);
        EXPECT_EQ(title, "KELVOR");
        EXPECT_EQ(text, "DO YOU WISH TO QUIT KELVOR?");
    }
    bool shown = false;
    modal.next([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        shown = box->icon() == QMessageBox::Critical && box->text() == QStringLiteral("Motor error");
        box->accept();
    });
    win->error_box("Motor error", "KELVOR");
    EXPECT_TRUE(shown);
}

TEST_F(QtWindowTest, FileBrowserGivesNameAndFolderApartAndTakesNewNames) {
    test::TempDir tmp;
    std::filesystem::create_directories(tmp.path() / "sub");
    std::ofstream(tmp.path() / "sub" / "old.mat") << "x\n";
    struct Case {
        std::string typed;
        std::string name, dir;
    } cases[] = {
        {"new.mat", "new.mat", tmp.path().string()},
        {(tmp.path() / "sub" / "old.mat").string(), "old.mat", (tmp.path() / "sub").string()},
        {"", "", ""},   // cancelled
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        std::string filters;
        modal.next([&](QWidget* w) {
            auto* dlg = qobject_cast<QFileDialog*>(w);
            ASSERT_NE(dlg, nullptr);
            filters = test::str(dlg->nameFilters().join(';'));
            if (c.typed.empty()) {
                dlg->reject();
                return;
            }
            auto* edit = dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(edit, nullptr);
            edit->setText(QString::fromStdString(c.typed));
            QMetaObject::invokeMethod(dlg, "accept");
        });
        const platform::FileChoice got =
            win->file_browser("Select a MAT file", "*.mat|Kelvor|*.*|All Files", "", tmp.dir());
        EXPECT_EQ(got.name, c.name);
        EXPECT_EQ(got.dir, c.dir);
        EXPECT_EQ(filters, "Kelvor (*.mat);All Files (*)");
    }
}

TEST_F(QtWindowTest, StartDialogButtonsGiveTheRunMode) {
    const std::pair<const char*, int> cases[] = {
        {"start_1041", 1}, {"start_3", 0}, {"start_4", -1}, {"start_2", 99}, {nullptr, 99}};
    for (const auto& [button, mode] : cases) {
        std::string caption, text;
        QPoint at;
        modal.next([&, button = button](QWidget* w) {
            caption = test::str(w->windowTitle());
            at = w->pos();
            for (auto* l : w->findChildren<QLabel*>())
                if (!l->text().isEmpty()) text = test::str(l->text());
            if (!button) {
                qobject_cast<QDialog*>(w)->reject();   // closed by the window's close box
                return;
            }
            auto* b = w->findChild<QPushButton*>(QString::fromLatin1(button));
            ASSERT_NE(b, nullptr);
            b->click();
        });
        EXPECT_EQ(win->start_dialog(), mode) << (button ? button : "closed");
        EXPECT_EQ(caption, "Kelvor");
        EXPECT_EQ(text, "Select the mode for running KELVOR");
        // Placed 100 by 100 dialog units from the screen's corner (a unit is
        // a quarter of the average character width, an eighth of its height).
        const QFontMetrics fm(QApplication::font("QDialog"));
        const QPoint corner = QGuiApplication::primaryScreen()->availableGeometry().topLeft();
        EXPECT_NEAR(at.x() - corner.x(), 25.0 * fm.averageCharWidth(), 1.0);
        EXPECT_NEAR(at.y() - corner.y(), 12.5 * fm.height(), 1.0);
    }
}

TEST_F(QtWindowTest, PlotFrameDrawsWithYUpward) {
    build_full();
    platform::Plot& p = win->plot();
    p.clear();
    p.colour(2);
    p.fill_rect(10, 5, 40, 25);     // near the lower left corner
    p.colour(3);
    p.fill_rect(260, 170, 290, 195);  // near the upper right corner
    p.flush();
    QWidget* frame = win->main_window().plot_frame();
    QImage img = frame->grab().toImage();
    auto pixel = [&](float x, float y) {
        return img.pixelColor(static_cast<int>(x / 300 * img.width()), static_cast<int>((1 - y / 200) * img.height()));
    };
    // The frame's own units stay 300 by 200 whatever its size on the screen.
    for (const QSize size : {frame->size(), QSize(517, 143)}) {
        SCOPED_TRACE(test::str(QStringLiteral("%1x%2").arg(size.width()).arg(size.height())));
        frame->resize(size);
        img = frame->grab().toImage();
        EXPECT_EQ(pixel(25, 15).rgb() & 0xffffff, platform::plot_colour_rgb(2));
        EXPECT_EQ(pixel(275, 182).rgb() & 0xffffff, platform::plot_colour_rgb(3));
        EXPECT_EQ(pixel(150, 100).rgb() & 0xffffff, 0xffffffu);
    }
    // Character sizes from the profile that no font can take draw nothing
    // harmful and leave the rest of the picture.
    for (const float h : {1.0e30f, -5.0f, std::nanf("")}) {
        p.char_size(h, h);
        p.move(150, 100);
        p.text("  12.000", 90.f);
    }
    p.flush();
    EXPECT_EQ(frame->grab().toImage().pixelColor(img.width() / 12, img.height() * 11 / 12).rgb() & 0xffffff,
              platform::plot_colour_rgb(2));
    p.clear();
    p.flush();
    EXPECT_EQ(frame->grab().toImage().pixelColor(img.width() / 10, img.height() * 9 / 10).rgb() & 0xffffff, 0xffffffu);
}

}  // namespace
}  // namespace kelvor

namespace kelvor {
namespace {

// The console shows its last line after every line written or typed: also
// when a long line has brought a horizontal scroll bar, and also when the
// operator had scrolled back.
TEST_F(QtWindowTest, ConsoleShowsItsEndAfterEveryLine) {
    RUNCOM.RUN_MODE = 0;
    CREATE_DUMMY_MASTER();
    win->main_window().resize(900, 600);
    win->main_window().show();
    QApplication::processEvents();
    QPlainTextEdit* view = console().scrollback();
    const auto last_line_shown = [&] {
        QApplication::processEvents();
        QTextCursor end(view->document());
        end.movePosition(QTextCursor::End);
        const QRect r = view->cursorRect(end);
        return r.top() >= 0 && r.bottom() <= view->viewport()->height() && view->horizontalScrollBar()->value() == 0;
    };
    for (int i = 0; i < 100; ++i) win->append_line("line " + std::to_string(i));
    EXPECT_TRUE(last_line_shown());
    win->append_line(std::string(400, 'x'));   // wider than the console
    win->append_line("after the long line");
    EXPECT_TRUE(last_line_shown());
    EXPECT_TRUE(view->horizontalScrollBar()->isVisible());

    view->verticalScrollBar()->setValue(0);    // the operator scrolls back
    view->horizontalScrollBar()->setValue(view->horizontalScrollBar()->maximum());
    win->append_line("a new line");
    EXPECT_TRUE(last_line_shown());

    view->verticalScrollBar()->setValue(0);
    win->set_prompt("P>");
    win->set_console_status(platform::STATUS_ACTIVE);
    type_line("HELP");
    EXPECT_TRUE(last_line_shown());
    EXPECT_EQ(console_lines().back(), "P>HELP");
}

}  // namespace
}  // namespace kelvor
