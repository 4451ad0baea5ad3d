/*
 * Replays a Plot's display list on every paint. It maps the 300 by 200 logical frame onto the
 * widget with separate x and y scales and with y flipped. The pen position, the colour and the
 * character size are state carried from one command to the next. That state starts afresh on each
 * paint, so the list is always replayed from its first command. QtPlot::on_flush repaints the
 * frame synchronously, so the drawing shows while a long command holds the event loop.
 */
#include "platform/qt/plot_frame.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "platform/qt/layout_grid.h"

namespace kelvor::platform::qt {

namespace {

// The palette is the same plot_colour_rgb one that the SVG output uses.
QColor colour_of(int index) { return QColor::fromRgb(plot_colour_rgb(index)); }

// A character size in pixels that a font can take: the profile may ask for
// any size, even one no integer holds.
double usable_pixels(double px) {
    constexpr double most = 4096.0;
    // Written as a negated comparison so that NaN also falls back to 1 pixel.
    if (!(px >= 1.0)) return 1.0;
    return px > most ? most : px;
}

}  // namespace

PlotFrame::PlotFrame(const Plot& plot, QWidget* parent) : QWidget(parent), plot_(plot) {
    setMinimumSize(10 * GRID_COL, 12 * GRID_ROW);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // paintEvent fills the whole rectangle first, so Qt need not clear the background.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QSize PlotFrame::sizeHint() const { return {10 * GRID_COL, 12 * GRID_ROW}; }

void PlotFrame::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    p.setRenderHint(QPainter::Antialiasing);
    p.setClipRect(rect());

    // For example, on a 320 by 288 widget sx ≈ 1.067 and sy = 1.44, so logical (150, 100) lands at
    // pixel (160, 144).
    const double sx = width() / static_cast<double>(Plot::XMAX);
    const double sy = height() / static_cast<double>(Plot::YMAX);
    auto at = [&](double x, double y) { return QPointF(x * sx, height() - y * sy); };

    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // These defaults hold until the list sets a character size or a colour.
    double pen_x = 0, pen_y = 0, char_w = 6, char_h = 12;
    QColor colour = colour_of(1);
    for (const PlotCommand& c : plot_.commands()) {
        switch (c.kind) {
            // Neither command draws anything; the list only holds what followed the last clear.
            case PlotCommand::Kind::clear:
            case PlotCommand::Kind::flush:
                break;
            case PlotCommand::Kind::move:
                pen_x = c.x1;
                pen_y = c.y1;
                break;
            case PlotCommand::Kind::line:
                p.setPen(QPen(colour, 1.0));
                // Each line runs from the pen to the new point, which becomes the pen, so
                // successive lines form a polyline.
                p.drawLine(at(pen_x, pen_y), at(c.x1, c.y1));
                pen_x = c.x1;
                pen_y = c.y1;
                break;
            case PlotCommand::Kind::colour:
                colour = colour_of(c.colour);
                break;
            case PlotCommand::Kind::fill_rect:
                // The y flip can put the second corner above the first, hence normalized().
                p.fillRect(QRectF(at(c.x1, c.y1), at(c.x2, c.y2)).normalized(), colour);
                break;
            case PlotCommand::Kind::char_size:
                char_w = c.x1;
                char_h = c.y1;
                break;
            case PlotCommand::Kind::text: {
                // A character cell of char_w by char_h plot units, the text
                // standing on the pen position and turned about it.
                const double h = usable_pixels(char_h * sy);
                // The glyphs take 85% of the cell height, and never less than one pixel.
                font.setPixelSize(std::max(1, static_cast<int>(h * 0.85)));
                const QFontMetricsF fm(font);
                const double advance = fm.horizontalAdvance(QLatin1Char('0'));
                // The width keeps the sign of char_w, so a negative width gives a negative stretch
                // and mirrors the text.
                const double w = std::copysign(usable_pixels(std::abs(char_w) * sx), char_w);
                // This stretches the font so that one '0' advance fills the cell width. With an
                // advance of 7 px and a cell 10.67 px wide, the stretch is about 1.52.
                const double stretch = advance > 0 ? w / advance : 1.0;
                p.save();
                p.setFont(font);
                p.setPen(colour);
                p.translate(at(pen_x, pen_y));
                // With y pointing down, Qt turns positive angles clockwise, so the angle is
                // negated to make 90 read upward.
                p.rotate(-c.angle);
                p.scale(stretch, 1.0);
                p.drawText(QPointF(0, 0), QString::fromUtf8(c.text.data(), static_cast<int>(c.text.size())));
                p.restore();
                break;
            }
        }
    }
    // The grey border is drawn sharp and unclipped on the outermost pixel row and column.
    p.setClipping(false);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QColor(128, 128, 128));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void QtPlot::on_flush() {
    // repaint() paints at once rather than queueing an update, and does so only once a frame is
    // set and visible.
    if (frame_ && frame_->isVisible()) frame_->repaint();
}

}  // namespace kelvor::platform::qt
