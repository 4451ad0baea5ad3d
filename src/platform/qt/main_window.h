// The main window: the console on top; under it the scan-plot frame, the
// halt icon and the status panel (full layout), or the status panel alone
// (reduced layout); the second icon at the right.
#pragma once

#include <QMainWindow>

#include <functional>
#include <map>

#include "platform/window.h"

class QGridLayout;
class QLabel;
class QToolButton;

namespace kelvor::platform::qt {

class ConsoleView;
class PlotFrame;
class QtPlot;

class MainWindow : public QMainWindow {
public:
    explicit MainWindow(QtPlot& plot);

    // Sets the window up in its layout; show_sized() shows it once its
    // fields are there.
    void build(Layout layout, const QString& title, int console_rows);
    void show_sized();

    ConsoleView* console() const { return console_; }
    PlotFrame* plot_frame() const { return plot_frame_; }
    QToolButton* halt_button() const { return halt_; }
    QLabel* second_icon() const { return icon_; }

    // Status fields, in the order they are created.  A label starts a new
    // row of the panel; a text field starts one too unless it follows a
    // label; a value field continues the row.  The last text of a row
    // reaches to the panel's right edge.
    QWidget* add_field(FieldKind kind, const QString& text, int width);

    // The window manager asks to close the window: the program decides.
    std::function<void()> on_close;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    ConsoleView* console_;
    PlotFrame* plot_frame_;
    QToolButton* halt_;
    QLabel* icon_;
    QWidget* panel_;
    QGridLayout* grid_;
    int row_ = -1, col_ = 0;
    FieldKind last_kind_ = FieldKind::label;
    QWidget* last_text_ = nullptr;   // a text that spans to the edge while it ends its row
};

}  // namespace kelvor::platform::qt
