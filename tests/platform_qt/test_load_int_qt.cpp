// LOAD INT in the Qt window: the file browser in the working directory with
// the int-file filters, the retry box after a file that cannot be opened,
// and the import of the file chosen then.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>
#include <fstream>
#include <memory>

#include "centering/LOAD.h"
#include "platform/qt/qt_window.h"
#include "qt_test_util.h"
#include "shell/PLATFORMGino.h"
#include "state/all.h"
#include "support/test_env.h"

namespace kelvor {
namespace {

// Checks that the widget is the file dialog, copies out its filters (joined by ';') and its folder
// when asked, types the name into the dialog's file-name line edit and accepts. A failed ASSERT
// returns from here at once, so nothing is typed.
void choose(QWidget* w, const std::string& name, std::string* filters = nullptr, std::string* dir = nullptr) {
    auto* dlg = qobject_cast<QFileDialog*>(w);
    ASSERT_NE(dlg, nullptr);
    if (filters) *filters = test::str(dlg->nameFilters().join(';'));
    if (dir) *dir = test::str(dlg->directory().absolutePath());
    EXPECT_EQ(test::str(dlg->windowTitle()), "KELVOR: Open Int File");
    auto* edit = dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(edit, nullptr);
    edit->setText(QString::fromStdString(name));
    // Accepting through the meta-object makes the dialog take the typed name as if its open button
    // had been pressed.
    QMetaObject::invokeMethod(dlg, "accept");
}

TEST(LoadIntQt, BrowserRetryBoxAndImport) {
    test::Env env;
    platform::set_window(std::make_unique<platform::qt::QtWindow>());
    RUNCOM.RUN_MODE = 0;
    FILECOM.MATFILE_OPEN = 1;
    std::ofstream(env.tmp().path() / "test.mat") << "stale\n";
    GONCOM.GONCON(1) = 180.0f;
    GONCOM.GONCON(2) = 200.0f;
    for (int m = 1; m <= 4; ++m) ANGCOM.PARITY(m) = 1.0f;
    const std::string fixture = std::string(KELVOR_FIXTURES_DIR) + "/centering/centred.int";

    // Each driver answers one modal in turn: the first browser, the retry box, then the second
    // browser.
    test::ModalDriver first, box, second;
    std::string filters, dir, box_text, box_title;
    first.next([&](QWidget* w) {
        // The box driver is armed inside the first handler, before the name is typed, so a handler
        // is ready when the failed open raises the retry box.
        box.next([&](QWidget* b) {
            auto* mb = qobject_cast<QMessageBox*>(b);
            ASSERT_NE(mb, nullptr);
            box_text = test::str(mb->text());
            box_title = test::str(mb->windowTitle());
            // Armed before Yes is clicked, because Yes reopens the browser at once and that
            // browser is then given the fixture.
            second.next([&](QWidget* w2) { choose(w2, fixture); });
            mb->button(QMessageBox::Yes)->click();
        });
        choose(w, "missing.int", &filters, &dir);
    });
    FLOWCOM.STRINGIN = " INT";
    RUN_LOAD();
    const std::vector<std::string> out = env.experiment_log();   // the console's lines, as logged

    EXPECT_EQ(filters, "Int File (*.int);All Files (*)");
    // The folder's absolute path has no trailing slash, but env.dir() ends with one.
    EXPECT_EQ(dir + "/", env.dir());
    EXPECT_EQ(box_title, "KELVOR");
    EXPECT_EQ(box_text, "Error opening file: Do you want to try again?");
    EXPECT_NE(std::find(out.begin(), out.end(), "SUCCESSFULLY OPENED INT FILE: centred.int"), out.end());
    EXPECT_EQ(LISTCOM.NREFLN, 3);
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 0);
}

}  // namespace
}  // namespace kelvor
