#include "platform/qt/console_view.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/qt/layout_grid.h"
#include "platform/window.h"

namespace kelvor::platform::qt {

ConsoleView::ConsoleView(QWidget* parent)
    : QWidget(parent), view_(new QPlainTextEdit(this)), prompt_(new QLabel(this)), input_(new QLineEdit(this)),
      status_(STATUS_INACTIVE) {
    // Column-aligned tables need a fixed pitch.
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSize(10);
    setFont(mono);

    view_->setReadOnly(true);
    view_->setLineWrapMode(QPlainTextEdit::NoWrap);
    view_->setFocusPolicy(Qt::NoFocus);   // typing always goes to the input line
    view_->setUndoRedoEnabled(false);

    prompt_->setTextFormat(Qt::PlainText);
    input_->setFrame(false);

    auto* line = new QHBoxLayout;
    line->setContentsMargins(4, 0, 0, 0);
    line->setSpacing(0);
    line->addWidget(prompt_);
    line->addWidget(input_, 1);

    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(2);
    box->addWidget(view_, 1);
    box->addLayout(line);

    connect(input_, &QLineEdit::returnPressed, this, [this] { line_entered(); });
    // A long line brings a horizontal scroll bar, which takes a row of the
    // view once the layout has run: the end is shown again then.
    connect(view_->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] {
        if (end_wanted_) show_end();
    });
    set_status(STATUS_INACTIVE);
}

QSize ConsoleView::sizeHint() const {
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(QLatin1Char('0')) * 84 + 24, rows_ * GRID_ROW};
}

void ConsoleView::show_end() {
    view_->horizontalScrollBar()->setValue(0);
    view_->verticalScrollBar()->setValue(view_->verticalScrollBar()->maximum());
}

void ConsoleView::append(const QString& text, bool highlighted) {
    // Every new line brings the end of the console into view, also when the
    // operator had scrolled back or sideways.
    view_->appendPlainText(text);
    QTextCharFormat fmt;
    fmt.setFontWeight(highlighted ? QFont::Bold : QFont::Normal);
    fmt.setForeground(highlighted ? QColor(176, 0, 0) : view_->palette().color(QPalette::Text));
    QTextCursor cur(view_->document()->lastBlock());
    cur.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    cur.setCharFormat(fmt);
    show_end();
    if (!end_wanted_) {
        end_wanted_ = true;
        QTimer::singleShot(0, this, [this] {
            show_end();
            end_wanted_ = false;
        });
    }
    if (view_->isVisible()) view_->viewport()->repaint();
}

void ConsoleView::set_prompt(const QString& prompt) {
    prompt_->setText(prompt);
    if (prompt_->isVisible()) prompt_->repaint();
}

void ConsoleView::set_status(int status) {
    status_ = status;
    setVisible(status != STATUS_HIDDEN);
    // An inactive console shows greyed and takes no keys, so nothing typed
    // during a command is lost without the operator seeing it.
    input_->setEnabled(status == STATUS_ACTIVE);
    // Qt gives no focus to a disabled line: a focus asked for while the
    // console was inactive is given now.
    if (status == STATUS_ACTIVE && focus_wanted_) {
        focus_wanted_ = false;
        input_->setFocus(Qt::OtherFocusReason);
    }
    if (input_->isVisible()) input_->repaint();
}

void ConsoleView::focus_input() {
    if (input_->isEnabled())
        input_->setFocus(Qt::OtherFocusReason);
    else
        focus_wanted_ = true;
}

void ConsoleView::line_entered() {
    if (status_ != STATUS_ACTIVE) return;
    const QString line = input_->text();
    input_->clear();
    append(prompt_->text() + line, false);
    set_status(STATUS_INACTIVE);
    if (on_line) on_line(line);
}

}  // namespace kelvor::platform::qt
