// The data-collection dialog in the Qt window: its four pages as pictures,
// and clicks and typing that reach the dialog's model and, on OK, the
// parameters.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>

#include <memory>

#include "datacollection/data_dialog_fixture.h"
#include "platform/qt/qt_window.h"
#include "qt_test_util.h"

namespace kelvor {
namespace {

using test::DataDialogTest;

// This fixture installs a Qt window as the program's window, so RUN_DATA_DIALOG opens the Qt
// dialog. Because that call blocks in the dialog's own loop, each test hands its clicks to the
// ModalDriver first.
class QtDataDialog : public DataDialogTest {
protected:
    QtDataDialog() { platform::set_window(std::make_unique<platform::qt::QtWindow>()); }

    // The control of template `page` with this id.
    template <class W>
    static W* control(QWidget* dialog, int page, int id) {
        // Each control is found by an object name built from its page and id; for example, page
        // 102 id 1009 looks for "c102_1009".
        W* w = dialog->findChild<W*>(QStringLiteral("c%1_%2").arg(page).arg(id));
        EXPECT_NE(w, nullptr) << page << " " << id;
        return w;
    }
    static void type(QWidget* dialog, int page, int id, const char* text) {
        auto* e = control<QLineEdit>(dialog, page, id);
        // Selecting everything first makes the typed text replace what the field held instead of
        // adding to it.
        e->selectAll();
        QTest::keyClicks(e, QString::fromLatin1(text));
    }

    test::ModalDriver modal;
};

TEST_F(QtDataDialog, PagesShownAndWorkedWithTheMouseAndKeys) {
    // This runs inside the dialog's loop once it shows. Page 101 holds the tab widget (1000), and
    // buttons 1 and 2 close the dialog.
    modal.next([](QWidget* w) {
        auto* tabs = control<QTabWidget>(w, 101, 1000);
        EXPECT_EQ(tabs->count(), 4);
        EXPECT_EQ(tabs->currentIndex(), 0);
        EXPECT_EQ(test::str(w->windowTitle()), "Kelvor: Data Collection Parameters");
        const char* shots[] = {"data_dialog_scans.png", "data_dialog_index_limits.png",
                               "data_dialog_2theta_limits.png", "data_dialog_standards.png"};
        // Each tab is made current before it is grabbed, so each picture shows a different page.
        for (int i = 0; i < 4; ++i) {
            tabs->setCurrentIndex(i);
            test::save_shot(*w, shots[i]);
        }

        tabs->setCurrentIndex(0);
        EXPECT_TRUE(control<QRadioButton>(w, 102, 1003)->isChecked());
        EXPECT_FALSE(control<QLineEdit>(w, 102, 1009)->isEnabled());
        // Radio buttons of one group exclude each other, so checking 1004 must clear 1003.
        control<QRadioButton>(w, 102, 1004)->click();
        EXPECT_FALSE(control<QRadioButton>(w, 102, 1003)->isChecked()) << "one button of a group on";
        // Choosing 1008 is what enables the field 1009 that starts out disabled.
        control<QRadioButton>(w, 102, 1008)->click();
        EXPECT_TRUE(control<QLineEdit>(w, 102, 1009)->isEnabled());
        type(w, 102, 1005, "0.05");
        type(w, 102, 1009, "25");

        tabs->setCurrentIndex(1);
        control<QRadioButton>(w, 103, 1004)->click();
        type(w, 103, 1001, "P 21 21 21");
        control<QRadioButton>(w, 103, 1022)->click();   // k fastest: h medium
        EXPECT_TRUE(control<QRadioButton>(w, 103, 1010)->isChecked());
        control<QCheckBox>(w, 103, 1014)->click();      // k positive off while k negative off: on again
        EXPECT_TRUE(control<QCheckBox>(w, 103, 1014)->isChecked());
        control<QCheckBox>(w, 103, 1015)->click();
        control<QCheckBox>(w, 103, 1016)->click();      // l negative only
        EXPECT_EQ(test::str(control<QLabel>(w, 103, 1023)->text()), "1/4 sphere");

        tabs->setCurrentIndex(2);
        control<QCheckBox>(w, 104, 1013)->click();
        type(w, 104, 1030, "45");
        type(w, 104, 1008, "60");

        tabs->setCurrentIndex(3);
        control<QCheckBox>(w, 105, 1038)->click();
        type(w, 105, 1001, "75");
        // Button 1 ends the dialog and hands the edited values to DCCOM, which the checks below
        // read after RUN_DATA_DIALOG returns.
        control<QPushButton>(w, 101, 1)->click();
    });
    RUN_DATA_DIALOG();

    const DCCOM_t& d = DCCOM;
    EXPECT_EQ(d.SCAN(1), 2.0f);
    EXPECT_EQ(d.SCAN(5), 1.0f);
    // The typed values come back here: "0.05" in 1005 as SCAN(3) and "25" in 1009 as SCAN(6).
    EXPECT_FLOAT_EQ(d.SCAN(3), 0.05f);
    EXPECT_EQ(d.SCAN(6), 25.0f);
    EXPECT_EQ(d.SCAN(8), 1.0f);
    // The space group typed in upper case is stored in lower case.
    EXPECT_EQ(SYMCOM.SPG, "p 21 21 21");
    EXPECT_EQ(d.IORDER(1), 2);
    EXPECT_EQ(d.IORDER(2), 1);
    EXPECT_EQ(d.HKLR(5), -1);
    EXPECT_EQ(d.HKLR(6), 0);
    EXPECT_EQ(d.ISHELL(3), 1);
    // The limits typed on page 104 ("45" in 1030, "60" in 1008) land in the third shell's two
    // bounds.
    EXPECT_EQ(d.SHELL(1, 3), 45.0f);
    EXPECT_EQ(d.SHELL(2, 3), 60.0f);
    EXPECT_EQ(d.IUSE_STD(2), 0);
    EXPECT_EQ(d.NSTD, 1);
    // The "75" typed on page 105 becomes NSTDINT.
    EXPECT_EQ(d.NSTDINT, 75);
}

TEST_F(QtDataDialog, EscapeCancelsAndTheProgramGoesOn) {
    // A copy of the parameters is taken first, so the check after cancelling compares against
    // values from before the dialog.
    const DCCOM_t before = DCCOM;
    modal.next([](QWidget* w) {
        control<QRadioButton>(w, 102, 1004)->click();
        // Escape closes the dialog as a cancel, so the click on 1004 just above must leave DCCOM
        // unchanged.
        QTest::keyClick(w, Qt::Key_Escape);
    });
    RUN_DATA_DIALOG();
    EXPECT_TRUE(test::same_parameters(DCCOM, before));
    // The window system was told nothing that ends the program: another
    // dialog still opens and closes.
    modal.next([](QWidget* w) { control<QPushButton>(w, 101, 2)->click(); });
    // A second dialog opening and then closing with button 2 shows the first cancel did not end
    // the event loop or the program.
    RUN_DATA_DIALOG();
    EXPECT_TRUE(test::same_parameters(DCCOM, before));
}

}  // namespace
}  // namespace kelvor
