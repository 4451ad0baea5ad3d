#include "platform/qt/main_window.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "platform/qt/console_view.h"
#include "platform/qt/icons.h"
#include "platform/qt/layout_grid.h"
#include "platform/qt/plot_frame.h"

namespace kelvor::platform::qt {

namespace {

// The window's grid: 30 columns; under the console 15 rows in the full
// layout (the plot frame and the status panel) and 2 in the reduced one.
constexpr int GRID_WIDTH = 30;
constexpr int FULL_ROWS = 15;
constexpr int REDUCED_ROWS = 2;
constexpr int CELL_GAP = 1;   // pixels kept free on each side of a field

// Grid columns an unplaced field takes for `chars` characters.
int columns_for(FieldKind kind, int chars) {
    const int cols = (std::max(chars, 1) + 3) / 4 + (kind == FieldKind::label ? 0 : 1);
    return std::clamp(cols, 1, kind == FieldKind::value ? 4 : 12);
}

// A value field shows all its characters where it can: its font shrinks
// where the cell is too narrow for them, but not below a readable size.
void fit_font(QLineEdit* edit, int chars, int pixels) {
    QFont f = edit->font();
    const int frame = 8;   // frame and text margins of the line edit
    for (int pt = f.pointSize(); pt >= 8; --pt) {
        f.setPointSize(pt);
        if (QFontMetrics(f).horizontalAdvance(QString(chars, QLatin1Char('0'))) + frame <= pixels) break;
    }
    edit->setFont(f);
}

}  // namespace

MainWindow::MainWindow(QtPlot& plot)
    : console_(new ConsoleView), plot_frame_(new PlotFrame(plot)), halt_(new QToolButton), icon_(new QLabel),
      panel_(new QWidget) {
    plot.set_frame(plot_frame_);
    setWindowIcon(program_icon());

    halt_->setParent(panel_);
    halt_->setIcon(halt_icon());
    halt_->setIconSize(QSize(2 * GRID_ROW - 8, 2 * GRID_ROW - 8));
    halt_->setToolTip(QStringLiteral("Halt the diffractometer"));
    halt_->setAutoRaise(false);
    halt_->setFocusPolicy(Qt::NoFocus);
    halt_->setEnabled(false);

    icon_->setParent(panel_);
    icon_->setPixmap(pattern_pixmap(2 * GRID_ROW));
    icon_->setAlignment(Qt::AlignCenter);

    plot_frame_->setParent(panel_);

    auto* central = new QWidget;
    auto* box = new QVBoxLayout(central);
    box->setContentsMargins(6, 6, 6, 6);
    box->addWidget(console_, 1);
    box->addWidget(panel_, 0, Qt::AlignLeft);
    setCentralWidget(central);

    plot_frame_->hide();
    halt_->hide();
    set_panel_size(GRID_WIDTH, REDUCED_ROWS);
}

void MainWindow::build(Layout layout, const QString& title, int console_rows) {
    setWindowTitle(title);
    const bool full = layout == Layout::full;
    set_panel_size(GRID_WIDTH, full ? FULL_ROWS : REDUCED_ROWS);
    if (full) {
        place(plot_frame_, {1, 2, 10}, 12);
        place(halt_, {12, 2, 2}, 2);
    } else {
        // No halt icon of its own; a long calculation that can be halted
        // shows it here while it runs.
        place(halt_, {GRID_WIDTH - 4, 0, 2}, 2);
    }
    place(icon_, {GRID_WIDTH - 2, 0, 2}, 2);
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

void MainWindow::set_panel_size(int cols, int rows) {
    cols_ = std::max(cols_, cols);
    rows_ = std::max(rows_, rows);
    panel_->setFixedSize(cols_ * GRID_COL, rows_ * GRID_ROW);
}

void MainWindow::place(QWidget* w, FieldPlace at, int rows) {
    set_panel_size(at.col + at.width, at.row + rows);
    w->setGeometry(at.col * GRID_COL + CELL_GAP, at.row * GRID_ROW + CELL_GAP, at.width * GRID_COL - 2 * CELL_GAP,
                   rows * GRID_ROW - 2 * CELL_GAP);
}

FieldPlace MainWindow::next_place(FieldKind kind, int width) const {
    const int cols = columns_for(kind, width);
    const bool same_row = any_field_ && (kind == FieldKind::value ||
                                         (kind == FieldKind::text && last_kind_ == FieldKind::label));
    if (same_row) return {last_place_.col + last_place_.width, last_place_.row, cols};
    return {0, rows_, cols};
}

QWidget* MainWindow::add_field(FieldKind kind, const QString& text, int width, FieldPlace at) {
    if (!at.given()) at = next_place(kind, width);
    QWidget* w = nullptr;
    if (kind == FieldKind::label) {
        auto* label = new QLabel(text, panel_);
        label->setTextFormat(Qt::PlainText);
        w = label;
    } else {
        auto* edit = new QLineEdit(text, panel_);
        edit->setReadOnly(true);
        edit->setFocusPolicy(Qt::NoFocus);
        if (kind == FieldKind::value) {
            edit->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
            edit->setAlignment(Qt::AlignRight);
            fit_font(edit, std::max(width, 1), at.width * GRID_COL - 2 * CELL_GAP);
        }
        w = edit;
    }
    place(w, at);
    any_field_ = true;
    last_kind_ = kind;
    last_place_ = at;
    // A field added to a window already shown shows at once.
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
