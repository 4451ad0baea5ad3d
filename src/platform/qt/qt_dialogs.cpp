/*
 * Shows a DialogModel modally in one of three forms, chosen by show_modal. The start dialog is
 * built from fixed dialog-unit positions; a model with a layout goes to run_template_dialog; any
 * other model becomes a generic form with one row per control. Every button click and edit goes
 * through model.activate. The Qt dialog ends only once the model reports itself closed, and the
 * model's result becomes exec's code. A dialog left by any other route is recorded as
 * DIALOG_CANCEL. browse_file turns an alternating pattern|description filter string into Qt name
 * filters and returns the chosen name and directory separately.
 */
#include "platform/qt/qt_dialogs.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include <vector>

#include "platform/qt/icons.h"
#include "platform/qt/qt_template_dialog.h"

namespace kelvor::platform::qt {

namespace {

QString qs(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

// The start dialog, its controls placed in dialog units as the template
// places them (4 units a character wide, 8 units a character high).
void run_start_dialog(DialogModel& model, QWidget* parent) {
    QDialog dlg(parent);
    dlg.setWindowTitle(QStringLiteral("Kelvor"));
    dlg.setWindowIcon(program_icon());
    const QFontMetrics fm(dlg.font());
    // Dialog units: for example, an average character width of 7 px and a height of 16 px give ux
    // 1.75 and uy 2.
    const double ux = fm.averageCharWidth() / 4.0, uy = fm.height() / 8.0;
    // The width starts at the template's 285 units and grows when a control reaches further right.
    int extent = static_cast<int>(285 * ux);
    // A text wider in this font than in the template's keeps its centre.
    auto place = [&](QWidget* w, int x, int y, int cx, int cy) {
        w->setParent(&dlg);
        // A control is never narrower than its size hint, so its text is not cut off.
        const int width = std::max(static_cast<int>(cx * ux), w->sizeHint().width());
        // The centre is kept and the left edge clamped at 0. For example, "Cancel" at x=125 and
        // cx=50 with ux 1.75 centres at 262.5 px, so a 100 px button starts at 212.
        const int left = std::max(0, static_cast<int>((x + cx / 2.0) * ux - width / 2.0));
        w->setGeometry(left, static_cast<int>(y * uy), width, static_cast<int>(cy * uy));
        // An 8-unit margin is kept to the right of the rightmost control.
        extent = std::max(extent, left + width + static_cast<int>(8 * ux));
    };

    struct Button {
        int id;
        const char* text;
        int x, y, cx, cy;
    };
    const Button buttons[] = {
        {START_REAL, "Real Diffractometer", 20, 47, 78, 14},
        {DIALOG_CANCEL, "Cancel", 125, 69, 50, 14},
        {START_DUMMY, "Dummy", 125, 47, 50, 14},
        {START_SUPERVISOR, "Supervisor", 208, 47, 50, 14},
    };
    for (const Button& b : buttons) {
        auto* button = new QPushButton(QString::fromLatin1(b.text));
        // The name "start_<id>" lets the button be found by its model id.
        button->setObjectName(QStringLiteral("start_%1").arg(b.id));
        // With auto-default off, Return presses no button past the model.
        button->setAutoDefault(false);
        place(button, b.x, b.y, b.cx, b.cy);
        const int id = b.id;
        // A click only tells the model; the dialog ends only if the model then reports itself
        // closed.
        QObject::connect(button, &QPushButton::clicked, &dlg, [&model, &dlg, id] {
            model.activate(id);
            if (model.closed()) dlg.done(model.result());
        });
    }
    auto* text = new QLabel(QStringLiteral("Select the mode for running KELVOR"));
    text->setAlignment(Qt::AlignCenter);
    place(text, 77, 23, 132, 15);
    // The icons are 20 units high, with their pixmaps drawn at that pixel size.
    const int icon_px = static_cast<int>(20 * uy);
    auto* left = new QLabel;
    left->setPixmap(program_pixmap(icon_px));
    place(left, 21, 17, 20, 20);
    auto* right = new QLabel;
    right->setPixmap(pattern_pixmap(icon_px));
    place(right, 242, 17, 20, 20);

    // The height is fixed at 95 units; the width is the extent reached by the controls.
    dlg.setFixedSize(extent, static_cast<int>(95 * uy));
    // The template's place, 100 by 100 units from the owner's corner (the
    // screen's while there is no main window yet).
    QPoint origin;
    if (parent)
        origin = parent->mapToGlobal(QPoint(0, 0));
    else if (const QScreen* screen = QGuiApplication::primaryScreen())
        origin = screen->availableGeometry().topLeft();
    // The dialog is placed 100 units right of and below the origin.
    dlg.move(origin + QPoint(static_cast<int>(100 * ux), static_cast<int>(100 * uy)));
    dlg.exec();
    // Closed by other means than a button (the window's close box, Escape).
    if (!model.closed()) model.close(DIALOG_CANCEL);
}

// Any other dialog as a plain form: each control with its value, a box for
// its logical value and a button that activates it.
void run_form_dialog(DialogModel& model, QWidget* parent) {
    QDialog dlg(parent);
    dlg.setWindowTitle(QStringLiteral("KELVOR - dialog %1").arg(model.template_id()));
    auto* form = new QFormLayout;
    struct Row {
        int id;
        QLineEdit* value;
        QCheckBox* logical;
        QPushButton* act;
    };
    std::vector<Row> rows;
    // Copies the model back into every row: the text when it is non-empty, otherwise the integer.
    // The signal blocker keeps setChecked from firing toggled and activating the control again.
    auto refresh = [&] {
        for (Row& r : rows) {
            const DialogControl& c = model.control(r.id);
            r.value->setText(c.text.empty() ? QString::number(c.int_value) : qs(c.text));
            const QSignalBlocker block(r.logical);
            r.logical->setChecked(c.logical);
            for (QWidget* w : {static_cast<QWidget*>(r.value), static_cast<QWidget*>(r.logical),
                               static_cast<QWidget*>(r.act)})
                w->setEnabled(c.enabled);
        }
    };
    // After the model handles a control it can change other controls, so the whole form is
    // refreshed unless the dialog closed.
    auto activate = [&](int id) {
        model.activate(id);
        if (model.closed()) dlg.done(model.result());
        else refresh();
    };
    // The lambdas capture rows, activate and the widgets by reference; all of them live until exec
    // returns.
    for (const auto& [id, c] : model.controls()) {
        (void)c;
        Row r{id, new QLineEdit, new QCheckBox, new QPushButton(QStringLiteral("Activate"))};
        const int cid = id;
        // The text is stored on every edit, but int_value changes only when the trimmed text
        // parses: " 12 " gives 12, while "abc" keeps the old value. Editing does not activate the
        // control.
        QObject::connect(r.value, &QLineEdit::editingFinished, &dlg, [&model, cid, edit = r.value] {
            DialogControl& dc = model.control(cid);
            dc.text = edit->text().toStdString();
            bool ok = false;
            const int v = edit->text().trimmed().toInt(&ok);
            if (ok) dc.int_value = v;
        });
        // Toggling sets the control's logical value first and then activates the control.
        QObject::connect(r.logical, &QCheckBox::toggled, &dlg, [&model, cid, &activate](bool on) {
            model.control(cid).logical = on;
            activate(cid);
        });
        QObject::connect(r.act, &QPushButton::clicked, &dlg, [cid, &activate] { activate(cid); });
        auto* line = new QHBoxLayout;
        line->addWidget(r.value, 1);
        line->addWidget(r.logical);
        line->addWidget(r.act);
        form->addRow(QStringLiteral("%1").arg(id), line);
        rows.push_back(r);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    // OK and Cancel also go through the model, which decides whether the dialog closes.
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, [&activate] { activate(DIALOG_OK); });
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, [&activate] { activate(DIALOG_CANCEL); });
    auto* box = new QVBoxLayout(&dlg);
    box->addLayout(form);
    box->addWidget(buttons);
    refresh();
    dlg.exec();
    if (!model.closed()) model.close(DIALOG_CANCEL);
}

}  // namespace

// reopen() lets a model that was shown and closed before run again.
int QtDialogs::show_modal(DialogModel& dialog) {
    dialog.reopen();
    // When the ended_ callback reports true, no window opens and the dialog counts as cancelled.
    if (ended_ && ended_()) {
        dialog.close(DIALOG_CANCEL);
        return dialog.result();
    }
    if (dialog.template_id() == START_DIALOG)
        run_start_dialog(dialog, parent_);
    else if (dialog.layout())
        run_template_dialog(dialog, parent_);
    else
        run_form_dialog(dialog, parent_);
    return dialog.result();
}

// For example, "*.dat|Data files|*.*|All files" becomes "Data files (*.dat)" and "All files (*)".
QStringList name_filters(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString pattern = parts[i].trimmed();
        if (pattern == QLatin1String("*.*")) pattern = QStringLiteral("*");   // every file, dotted or not
        out << QStringLiteral("%1 (%2)").arg(parts[i + 1].trimmed(), pattern);
    }
    // A trailing unpaired, non-empty part is kept as a filter on its own.
    if (parts.size() % 2 == 1 && !parts.back().trimmed().isEmpty()) out << parts.back().trimmed();
    return out;
}

FileChoice browse_file(QWidget* parent, const QString& title, const QString& filter, const QString& default_name,
                       const QString& start_dir) {
    QFileDialog dlg(parent, title, start_dir);
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    // With AnyFile, a name that does not exist yet is accepted.
    dlg.setFileMode(QFileDialog::AnyFile);   // a new name is allowed: it may be created
    const QStringList filters = name_filters(filter);
    if (!filters.isEmpty()) dlg.setNameFilters(filters);
    if (!default_name.trimmed().isEmpty()) dlg.selectFile(default_name.trimmed());
    // A cancelled dialog or an empty selection returns an empty choice.
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return {};
    const QFileInfo info(dlg.selectedFiles().constFirst());
    // A selected path with no file name part also gives an empty choice.
    if (info.fileName().isEmpty()) return {};
    // Trailing slashes are stripped, but a lone "/" is kept because the loop stops at size 1.
    QString dir = info.absolutePath();
    while (dir.size() > 1 && dir.endsWith(QLatin1Char('/'))) dir.chop(1);
    return {info.fileName().toStdString(), dir.toStdString()};
}

}  // namespace kelvor::platform::qt
