// The scan-plot frame: shows the display list of a Plot, its logical
// coordinates 0..300 by 0..200 (y upward) stretched over the widget.
#pragma once

#include <QWidget>

#include "platform/plot.h"

namespace kelvor::platform::qt {

class PlotFrame : public QWidget {
public:
    explicit PlotFrame(const Plot& plot, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const Plot& plot_;
};

// The plot of the Qt front end: a flush repaints the frame at once.
class QtPlot : public Plot {
public:
    void set_frame(QWidget* frame) { frame_ = frame; }

protected:
    void on_flush() override;

private:
    QWidget* frame_ = nullptr;
};

}  // namespace kelvor::platform::qt
