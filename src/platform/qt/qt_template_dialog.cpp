/*
 * Shows a dialog model as a modal QDialog built from its template. The constructor derives a pixel
 * scale from the dialog font. `build` then places every control, and for a tab widget it recurses
 * into each page with that page's own model. Each control with a nonzero id is recorded in
 * `bound_` together with the model that owns it. `run` sends init, copies the model's state into
 * the widgets and runs the dialog. After each click, `after_action` either ends the dialog with
 * the model's result or redraws every bound control from the model.
 */
#include "platform/qt/qt_template_dialog.h"

#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "platform/qt/icons.h"

namespace kelvor::platform::qt {

namespace {

// The length is passed explicitly, so the view needs no terminating null.
QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

// One widget tied to control `id` of `model`, which is either the frame or one of its pages, so
// that `refresh` reads the right model.
struct Bound {
    DialogModel* model;
    int id;
    ControlKind kind;
    QWidget* widget;
};

class TemplateView {
public:
    TemplateView(DialogModel& frame, QWidget* parent) : frame_(frame), dlg_(parent) {
        const DialogTemplate& t = *frame.layout();
        dlg_.setWindowTitle(qs(t.title));
        dlg_.setWindowIcon(program_icon());
        const QFontMetrics fm(dlg_.font());
        // One dialog unit is a quarter of the average character width across and an eighth of the
        // line height down. For example, an 8 px average width gives `ux_` = 2.0, so a template x
        // of 50 becomes 100 px.
        ux_ = fm.averageCharWidth() / 4.0;
        uy_ = fm.height() / 8.0;
        const QSize grown = build(frame, &dlg_);
        // The dialog is never smaller than its template size, nor smaller than the extent its
        // controls need.
        dlg_.setFixedSize(std::max(du_x(t.cx), grown.width()), std::max(du_y(t.cy), grown.height()));
    }

    void run() {
        frame_.notify(DialogNotice::init);
        refresh();
        dlg_.exec();
        // Closed by other means than a button (the close box, Escape).
        if (!frame_.closed()) {
            // The model handles this as a cancel press first; if its handler leaves the dialog
            // open, the dialog is closed with cancel so the model still holds a result.
            frame_.activate(DIALOG_CANCEL);
            if (!frame_.closed()) frame_.close(DIALOG_CANCEL);
        }
        frame_.notify(DialogNotice::destroy);
    }

private:
    int du_x(double v) const { return static_cast<int>(std::lround(v * ux_)); }
    int du_y(double v) const { return static_cast<int>(std::lround(v * uy_)); }

    // Places the controls of `m` in `host`; returns the extent they need.
    // Controls below the tab widget move down (and right) as far as the tab
    // widget grew past its place to show its pages.
    QSize build(DialogModel& m, QWidget* host) {
        // `tabs_bottom` starts far below any control, so nothing moves until a tab widget is seen.
        // A later tab widget replaces the earlier shift.
        int shift_x = 0, shift_y = 0, tabs_bottom = 1 << 30;
        QSize extent(0, 0);
        for (const TemplateControl& c : m.layout()->controls) {
            QWidget* w = make(m, c, host);
            // Template units are converted to pixels here.
            QRect r(du_x(c.x), du_y(c.y), du_x(c.cx), du_y(c.cy));
            if (c.kind == ControlKind::tabs) {
                auto* tabs = static_cast<QTabWidget*>(w);
                const QSize hint = tabs->sizeHint();
                shift_x = std::max(0, hint.width() - r.width());
                shift_y = std::max(0, hint.height() - r.height());
                r.setSize(r.size().expandedTo(hint));
                // `tabs_bottom` is kept in template units because it is compared with `c.y`, while
                // the shifts are in pixels.
                tabs_bottom = c.y + c.cy;
            } else if (c.kind != ControlKind::group_box) {
                // A caption wider in this font than in the template keeps its
                // start; a control taller than its place keeps its middle.
                const QSize hint = w->sizeHint();
                // Edits keep their template width, since their text can scroll.
                if (c.kind != ControlKind::edit && hint.width() > r.width()) r.setWidth(hint.width());
                if (hint.height() > r.height()) {
                    // Example: a top of 20 and a height of 10 give a center of 24; a hint of 16
                    // then moves the top to 16.
                    const int middle = r.center().y();
                    r.setHeight(hint.height());
                    r.moveTop(middle - hint.height() / 2);
                }
            }
            if (c.y >= tabs_bottom) r.translate(shift_x, shift_y);
            w->setGeometry(r);
            // The extent keeps a margin of 7 dialog units past the right and bottom edges.
            extent = extent.expandedTo(QSize(r.right() + du_x(7), r.bottom() + du_y(7)));
        }
        return extent;
    }

    QWidget* make(DialogModel& m, const TemplateControl& c, QWidget* host) {
        const int id = c.id;
        DialogModel* model = &m;
        QWidget* w = nullptr;
        // A control with an id takes its text from the model; a control with id 0 shows the
        // template caption and is never bound.
        const QString text = qs(id != 0 ? m.get_text(id) : std::string(c.caption));
        switch (c.kind) {
            case ControlKind::button:
            case ControlKind::default_button: {
                auto* b = new QPushButton(text, host);
                b->setAutoDefault(c.kind == ControlKind::default_button);
                b->setDefault(c.kind == ControlKind::default_button);
                // Connecting with `dlg_` as the context ties the connection's lifetime to the
                // dialog.
                QObject::connect(b, &QPushButton::clicked, &dlg_, [this, model, id] {
                    model->activate(id);
                    after_action();
                });
                w = b;
                break;
            }
            case ControlKind::radio:
            case ControlKind::check: {
                QAbstractButton* b = c.kind == ControlKind::radio ? static_cast<QAbstractButton*>(new QRadioButton(text, host))
                                                                  : new QCheckBox(text, host);
                b->setAutoExclusive(false);   // the model turns the group's other buttons off
                QObject::connect(b, &QAbstractButton::clicked, &dlg_, [this, model, id] {
                    model->click(id);
                    after_action();
                });
                w = b;
                break;
            }
            case ControlKind::edit: {
                auto* e = new QLineEdit(text, host);
                if (c.limit > 0) e->setMaxLength(c.limit);
                QObject::connect(e, &QLineEdit::textEdited, &dlg_,
                                 [model, id](const QString& s) { model->set_text(id, s.toStdString()); });
                w = e;
                break;
            }
            case ControlKind::label:
                w = new QLabel(text, host);
                break;
            case ControlKind::group_box:
                w = new QGroupBox(text, host);
                break;
            case ControlKind::tabs: {
                auto* tabs = new QTabWidget(host);
                tabs->setUsesScrollButtons(false);   // every tab in sight
                const DialogTemplate* t = m.layout();
                for (std::size_t i = 0; i < m.pages().size(); ++i) {
                    DialogModel& page = *m.pages()[i];
                    auto* pw = new QWidget;
                    // The page's controls are bound to the page's own model, not to the frame.
                    const QSize need = build(page, pw);
                    pw->setMinimumSize(need.expandedTo(QSize(du_x(page.layout()->cx), du_y(page.layout()->cy))));
                    tabs->addTab(pw, qs(i < t->tabs.size() ? t->tabs[i].text : page.layout()->title));
                }
                QObject::connect(tabs, &QTabWidget::currentChanged, &dlg_,
                                 [model, id](int index) { model->set_int(id, index + 1); });
                w = tabs;
                break;
            }
        }
        // For example, template 106 and id 4 give the name "c106_4".
        w->setObjectName(QStringLiteral("c%1_%2").arg(m.template_id()).arg(id));
        if (id != 0) bound_.push_back({model, id, c.kind, w});
        return w;
    }

    void after_action() {
        // When the model's handler has closed the dialog, `exec` returns with the model's result.
        if (frame_.closed()) dlg_.done(frame_.result());
        else refresh();
    }

    // Every control shows what its model holds.
    void refresh() {
        for (const Bound& b : bound_) {
            const DialogControl& dc = b.model->control(b.id);
            b.widget->setEnabled(dc.enabled);
            switch (b.kind) {
                case ControlKind::radio:
                case ControlKind::check: {
                    auto* button = static_cast<QAbstractButton*>(b.widget);
                    // The blocker keeps this update from emitting signals.
                    const QSignalBlocker block(button);
                    button->setChecked(dc.logical);
                    break;
                }
                case ControlKind::edit: {
                    auto* e = static_cast<QLineEdit*>(b.widget);
                    // Text that is unchanged is left alone, so the line edit is not reset while it
                    // already shows the model's text.
                    if (e->text() != qs(dc.text)) e->setText(qs(dc.text));
                    break;
                }
                case ControlKind::label:
                    static_cast<QLabel*>(b.widget)->setText(qs(dc.text));
                    break;
                case ControlKind::tabs: {
                    auto* tabs = static_cast<QTabWidget*>(b.widget);
                    const QSignalBlocker block(tabs);
                    // A value outside 1 to count leaves the current tab as it is.
                    if (dc.int_value >= 1 && dc.int_value <= tabs->count()) tabs->setCurrentIndex(dc.int_value - 1);
                    break;
                }
                default:
                    break;
            }
        }
    }

    DialogModel& frame_;
    QDialog dlg_;
    double ux_ = 1.0, uy_ = 1.0;
    std::vector<Bound> bound_;
};

}  // namespace

// The temporary view owns the QDialog and the bindings for the whole run.
void run_template_dialog(DialogModel& model, QWidget* parent) { TemplateView(model, parent).run(); }

}  // namespace kelvor::platform::qt
