// The two layouts of the main window and the start dialog as a person sees
// them, saved as pictures in the build folder; and one command typed into
// the console and answered there.
#include <gtest/gtest.h>

#include <QDialog>
#include <QDir>
#include <QPainter>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>

#include "known_scan.h"
#include "platform/qt/console_view.h"
#include "platform/qt/main_window.h"
#include "platform/qt/qt_window.h"
#include "qt_test_util.h"
#include "instrument/controller/setting_display.h"
#include "kit/FILES.h"
#include "kit/Graphics.h"
#include "shell/KLVR_DISP.h"
#include "shell/PLATFORMGino.h"
#include "state/RUNCOM.h"
#include "state/files.h"
#include "state/flowcontrol.h"
#include "state/kelvor.h"
#include "support/test_env.h"

namespace kelvor {
namespace {

using platform::qt::QtWindow;

using test::save_shot;

// Each test gets a fresh QtWindow installed as the platform window, and fixed identity and file
// names that show up in the header, the title and the prompt.
class Screens : public ::testing::Test {
protected:
    void SetUp() override {
        auto w = std::make_unique<QtWindow>();
        // The raw pointer has to be taken before the move: after std::move, w is empty, and
        // ownership has passed to platform::set_window, so win never owns the window.
        win = w.get();
        platform::set_window(std::move(w));
        IDENTCOM.VERSION = "9Rariz2024";
        IDENTCOM.DIFNAME = "TEST FOUR-CIRCLE";
        FILECOM.ROOT_NAME = "quartz_0412";
        // Kept in step with ROOT_NAME by hand: for "quartz_0412" the length is 11.
        FILECOM.LEN_ROOT_NAME = static_cast<int32_t>(FILECOM.ROOT_NAME.size());
    }
    // Walks the scrollback document block by block, with one block per console line, so the tests
    // can look for whole lines exactly as they were printed.
    std::vector<std::string> console_lines() {
        std::vector<std::string> out;
        const QTextDocument* doc = win->main_window().console()->scrollback()->document();
        for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) out.push_back(test::str(b.text()));
        return out;
    }

    test::Env env;
    QtWindow* win = nullptr;
    // Answers the next modal widget that opens; a test registers its handler with next() before
    // the call that opens the dialog.
    test::ModalDriver modal;
};

// RUN_MODE 1 with the real master gives the full layout, and every display field is filled before
// the picture is taken.
TEST_F(Screens, FullLayoutWithAScan) {
    RUNCOM.RUN_MODE = 1;
    CREATE_REAL_MASTER();
    WRITE_HEADER();
    WRITE_OUT("VERSION FOR " + IDENTCOM.DIFNAME);
    WRITE_OUT("NORMAL MODE");
    WARNING(" Slit 5 is narrower than the beam");
    test::set_plot_state();
    Arr1<float, 4> at;
    at(1) = 26.12f, at(2) = 0.0f, at(3) = 12.3f, at(4) = 45.6f;
    DISPLAY_ACTION(2, at);
    DISPLAY_SHUTTER(1);
    Arr1<float, 2> slits;
    slits(1) = 1.5f, slits(2) = 0.8f;
    DISPLAY_SLITS(slits);
    DISPLAY_COUNTER(2431.0f);
    DISPLAY_DD(175.0f);
    DISPLAY_SAMPLEZ(0.125f);
    DISPLAY_MATFILE();
    test::draw_known_scan();
    SET_PROMPT_KELVOR();
    win->set_console_status(platform::STATUS_ACTIVE);
    win->set_halt_status(platform::STATUS_ACTIVE);
    win->focus_console();
    // There is no Return, so "SCAN" stays in the input field and the picture shows it half typed.
    QTest::keyClicks(win->main_window().console()->input(), "SCAN");
    save_shot(win->main_window(), "main_window_full.png");
}

// RUN_MODE 0 with the dummy master gives the reduced layout of the virtual instrument.
TEST_F(Screens, ReducedLayoutAndAnsweredHelp) {
    RUNCOM.RUN_MODE = 0;
    CREATE_DUMMY_MASTER();
    WRITE_HEADER();
    WRITE_OUT("VERSION FOR " + IDENTCOM.DIFNAME);
    WRITE_OUT("Using VIRTUAL Diffractometer.");
    WRITE_OUT("No operations on actual machine hardware will be permitted");
    SET_MASTER_TITLE();
    DISPLAY_MATFILE();
    SET_PROMPT_KELVOR();
    win->set_console_status(platform::STATUS_ACTIVE);
    win->focus_console();

    // The operator types HELP; the dispatcher answers in the console.
    QTest::keyClicks(win->main_window().console()->input(), "HELP");
    QTest::keyClick(win->main_window().console()->input(), Qt::Key_Return);
    // Return makes the window hand over a whole line; wait_event must report CB_LINE before
    // KLVR_DISP reads that line and answers it.
    ASSERT_EQ(win->wait_event(), platform::CB_LINE);
    int32_t exitflag = 0;
    KLVR_DISP(exitflag);
    // HELP leaves exitflag at 0.
    EXPECT_EQ(exitflag, 0);
    const std::vector<std::string> lines = console_lines();
    // The match is exact and covers the whole line, so leading spaces in the expected text must
    // also match.
    auto has = [&](const std::string& s) { return std::find(lines.begin(), lines.end(), s) != lines.end(); };
    EXPECT_TRUE(has("13-DEC-26:09:55:DMKELVOR>HELP")) << "the typed line behind its prompt";
    EXPECT_TRUE(has(" The Following commands are available:"));
    EXPECT_TRUE(has("   HELP   EXIT   CELL   OM     COM    CALC   DRIV"));
    // After answering, the prompt label shows the prompt again, ready for the next line.
    EXPECT_EQ(test::str(win->main_window().console()->prompt_label()->text()), "13-DEC-26:09:55:DMKELVOR>");
    win->set_console_status(platform::STATUS_ACTIVE);
    save_shot(win->main_window(), "main_window_reduced.png");
}

// What a newcomer sees first after choosing the mode: the window without
// an instrument, and over it the choice of the experiment file.
TEST_F(Screens, StartWithTheExperimentChoice) {
    RUNCOM.RUN_MODE = 0;
    FILECOM.ROOT_NAME = "KELVOR_TEMP";
    CREATE_DUMMY_MASTER();
    WRITE_HEADER();
    WRITE_OUT("VERSION FOR " + IDENTCOM.DIFNAME);
    WRITE_OUT("     ");
    WRITE_OUT("     ");
    WRITE_OUT("Using VIRTUAL Diffractometer.");
    WRITE_OUT("No operations on actual machine hardware will be permitted");
    SET_MASTER_TITLE();
    QWidget& main = win->main_window();
    // The window grows to at least its size hint and never shrinks below its current size, so the
    // picture is not cramped.
    main.resize(main.sizeHint().expandedTo(main.size()));
    main.show();
    QApplication::processEvents();
    // The handler runs while file_browser's dialog is open. It composes the picture, then rejects
    // the dialog, which is what lets file_browser return.
    modal.next([&](QWidget* dialog) {
        // Pending paint events are processed first, so both grabs show the widgets fully drawn.
        QApplication::processEvents();
        QPixmap picture = main.grab();
        const QPixmap over = dialog->grab();
        ASSERT_FALSE(picture.isNull());
        ASSERT_FALSE(over.isNull());
        {
            // The dialog as a window manager frames it: its title above it.
            QPainter p(&picture);
            constexpr int TITLE = 24;
            // The dialog is centred across and sits a third of the way down. For example, a
            // 800x600 window and a 400x300 dialog give x = 200 and y = 100 + 24 = 124, with the
            // title bar spanning y 100 to 124.
            const QPoint at((picture.width() - over.width()) / 2, (picture.height() - over.height()) / 3 + TITLE);
            const QRect bar(at.x(), at.y() - TITLE, over.width(), TITLE);
            // The shadow is offset by 4 pixels down and right, and covers both the bar and the
            // dialog.
            p.fillRect(QRect(bar.topLeft() + QPoint(4, 4), QSize(over.width(), over.height() + TITLE)),
                       QColor(0, 0, 0, 60));   // its shadow
            p.fillRect(bar, QColor(60, 64, 72));
            p.setPen(Qt::white);
            p.drawText(bar.adjusted(8, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, dialog->windowTitle());
            p.drawPixmap(at, over);
        }
        // The folder is created first, because QPixmap::save fails if the folder is missing.
        QDir().mkpath(QStringLiteral(KELVOR_SCREENSHOT_DIR));
        EXPECT_TRUE(picture.save(QStringLiteral(KELVOR_SCREENSHOT_DIR "/start_experiment_choice.png")));
        qobject_cast<QDialog*>(dialog)->reject();
    });
    const platform::FileChoice c = win->file_browser("KELVOR: Open Mat File", "*.mat|Kelvor", "KELVOR_TEMP.mat",
                                                     env.dir());
    // The rejected dialog gives an empty name.
    EXPECT_EQ(c.name, "");
}

TEST_F(Screens, StartDialog) {
    // Clicking the button named start_3 closes the dialog, and start_dialog then returns 0.
    modal.next([](QWidget* w) {
        save_shot(*w, "start_dialog.png");
        w->findChild<QPushButton*>(QStringLiteral("start_3"))->click();
    });
    EXPECT_EQ(win->start_dialog(), 0);
}

}  // namespace
}  // namespace kelvor
