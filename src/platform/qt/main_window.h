// The main window: the console on top; under it a panel laid out on the
// window's grid, with the scan-plot frame, the halt icon and the status
// fields (full layout) or the status fields alone (reduced layout), and the
// second icon at the right.
#pragma once

#include <QMainWindow>

#include <functional>

#include "platform/window.h"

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

    // A status field at its place on the panel's grid (row 0 just under the
    // console), `width` characters wide.  A field without a place follows
    // the one before: a value, or a text after a label, continues its row;
    // anything else starts a new row under all that is on the panel.
    QWidget* add_field(FieldKind kind, const QString& text, int width, FieldPlace place = {});

    // The panel under the console, on which the fields are placed.
    QWidget* panel() const { return panel_; }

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
    int cols_ = 0, rows_ = 0;           // the panel's size in grid cells
    bool any_field_ = false;
    FieldKind last_kind_ = FieldKind::label;
    FieldPlace last_place_;

    // Puts `w` on the panel over `rows` grid rows from `at`; the panel grows to hold it.
    void place(QWidget* w, FieldPlace at, int rows = 1);
    void set_panel_size(int cols, int rows);
    FieldPlace next_place(FieldKind kind, int width) const;
};

}  // namespace kelvor::platform::qt
