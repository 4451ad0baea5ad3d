#include "platform/qt/main_window.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

#include "platform/qt/console_view.h"
#include "platform/qt/icons.h"
#include "platform/qt/layout_grid.h"
#include "platform/qt/plot_frame.h"

namespace kelvor::platform::qt {

namespace {
constexpr int STRETCH_COLUMN = 8;   // beyond the fields of any row
}

MainWindow::MainWindow(QtPlot& plot)
    : console_(new ConsoleView), plot_frame_(new PlotFrame(plot)), halt_(new QToolButton), icon_(new QLabel),
      panel_(new QWidget), grid_(new QGridLayout(panel_)) {
    plot.set_frame(plot_frame_);
    setWindowIcon(program_icon());

    halt_->setIcon(halt_icon());
    halt_->setIconSize(QSize(2 * GRID_ROW - 8, 2 * GRID_ROW - 8));
    halt_->setFixedSize(2 * GRID_COL, 2 * GRID_ROW);
    halt_->setToolTip(QStringLiteral("Halt the diffractometer"));
    halt_->setAutoRaise(false);
    halt_->setFocusPolicy(Qt::NoFocus);
    halt_->setEnabled(false);

    icon_->setPixmap(pattern_pixmap(2 * GRID_ROW));
    icon_->setFixedSize(2 * GRID_COL, 2 * GRID_ROW);
    icon_->setAlignment(Qt::AlignCenter);

    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setHorizontalSpacing(6);
    grid_->setVerticalSpacing(2);

    auto* halt_column = new QVBoxLayout;
    halt_column->addWidget(halt_);
    halt_column->addStretch(1);

    auto* panel_column = new QVBoxLayout;
    panel_column->addWidget(panel_);
    panel_column->addStretch(1);

    auto* icon_column = new QVBoxLayout;
    icon_column->addWidget(icon_);
    icon_column->addStretch(1);

    // Texts reach into an empty last column that takes the spare width.
    grid_->setColumnStretch(STRETCH_COLUMN, 1);

    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(GRID_COL / 2);
    bottom->addWidget(plot_frame_, 3);
    bottom->addLayout(halt_column);
    bottom->addLayout(panel_column, 2);
    bottom->addLayout(icon_column);

    auto* central = new QWidget;
    auto* box = new QVBoxLayout(central);
    box->setContentsMargins(6, 6, 6, 6);
    box->addWidget(console_, 1);
    box->addLayout(bottom, 0);
    setCentralWidget(central);

    plot_frame_->hide();
    halt_->hide();
}

void MainWindow::build(Layout layout, const QString& title, int console_rows) {
    setWindowTitle(title);
    const bool full = layout == Layout::full;
    plot_frame_->setVisible(full);
    halt_->setVisible(full);
    console_->set_rows(console_rows);
}

void MainWindow::show_sized() {
    adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect avail = screen->availableGeometry();
        resize(std::min(width(), avail.width()), std::min(height(), avail.height()));
    }
    show();
}

QWidget* MainWindow::add_field(FieldKind kind, const QString& text, int width) {
    QWidget* w = nullptr;
    if (kind == FieldKind::label) {
        auto* label = new QLabel(text);
        label->setTextFormat(Qt::PlainText);
        w = label;
    } else {
        auto* edit = new QLineEdit(text);
        edit->setReadOnly(true);
        edit->setFocusPolicy(Qt::NoFocus);
        const int chars = kind == FieldKind::value ? std::max(width, 1) : std::clamp(width, 4, 24);
        if (kind == FieldKind::value) {
            QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
            edit->setFont(mono);
            edit->setAlignment(Qt::AlignRight);
        }
        const QFontMetrics fm(edit->font());
        edit->setMinimumWidth(fm.horizontalAdvance(QLatin1Char('0')) * chars + 12);
        if (kind == FieldKind::value) edit->setMaximumWidth(edit->minimumWidth() + 8);
        w = edit;
    }

    const bool new_row = row_ < 0 || kind == FieldKind::label ||
                         (kind == FieldKind::text && last_kind_ != FieldKind::label);
    if (new_row) {
        ++row_;
        col_ = 0;
        last_text_ = nullptr;
    } else if (last_text_) {
        // The text no longer ends its row: it keeps one cell.
        const int c = col_ - 1;
        grid_->removeWidget(last_text_);
        grid_->addWidget(last_text_, row_, c, 1, 1);
        last_text_ = nullptr;
    }
    if (kind == FieldKind::text) {
        grid_->addWidget(w, row_, col_, 1, -1);
        last_text_ = w;
    } else {
        grid_->addWidget(w, row_, col_);
    }
    ++col_;
    last_kind_ = kind;
    // A field added to a window already shown is shown and placed at once.
    if (panel_->isVisible()) {
        w->show();
        centralWidget()->layout()->activate();
    }
    return w;
}

void MainWindow::closeEvent(QCloseEvent* event) {
    event->ignore();
    if (on_close) on_close();
}

}  // namespace kelvor::platform::qt
