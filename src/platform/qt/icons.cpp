/*
 * Draws every icon with QPainter at run time onto transparent square pixmaps, with each shape's
 * geometry scaled from the side length. Each icon function gathers a pixmap at each of the five
 * listed sizes into one QIcon, from which Qt picks the closest size it needs. The program and
 * pattern pixmaps are also offered alone for single-size uses, such as a label. The halt pixmap
 * stays file-local.
 */
#include "platform/qt/icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <cmath>

namespace kelvor::platform::qt {

namespace {

// The side lengths, in pixels, of the pixmaps each QIcon holds.
constexpr int SIZES[] = {16, 24, 32, 48, 64};

// A transparent start, so the corners outside the rounded square, disc or octagon show whatever
// lies behind.
QPixmap blank(int size) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    return pm;
}

QPixmap halt_pixmap(int size) {
    QPixmap pm = blank(size);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // A radius of 0.47 of the side leaves room for the outline pen; at size 32 the centre is 16
    // and the radius about 15.0.
    const double c = size / 2.0, r = size * 0.47;
    QPolygonF octagon;
    for (int i = 0; i < 8; ++i) {
        // Starting at 22.5° and stepping by 45° puts a flat edge at the top and bottom rather than
        // a corner.
        const double a = (22.5 + 45.0 * i) * M_PI / 180.0;
        octagon << QPointF(c + r * std::cos(a), c + r * std::sin(a));
    }
    // The pen widens with the size but never below one pixel: 1 at sizes 16 and 32, 2 at 64.
    p.setPen(QPen(QColor(120, 0, 0), std::max(1.0, size / 32.0)));
    p.setBrush(QColor(200, 20, 20));
    p.drawPolygon(octagon);
    // A white rim inside the edge, as on a road sign.
    QPolygonF rim;
    // Each vertex is pulled 15% of the way toward the centre.
    for (const QPointF& q : octagon) rim << QPointF(c + (q.x() - c) * 0.85, c + (q.y() - c) * 0.85);
    p.setPen(QPen(Qt::white, std::max(1.0, size / 16.0)));
    p.setBrush(Qt::NoBrush);
    p.drawPolygon(rim);
    // The white square's side is 30% of the icon, centred.
    const double s = size * 0.30;
    p.fillRect(QRectF(c - s / 2, c - s / 2, s, s), Qt::white);
    return pm;
}

}  // namespace

QPixmap program_pixmap(int size) {
    QPixmap pm = blank(size);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = size;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(22, 52, 96));
    p.drawRoundedRect(QRectF(0, 0, s, s), s * 0.18, s * 0.18);
    // The centre sits right of the middle, so the beam coming from the left is longer.
    const QPointF c(s * 0.55, s * 0.5);
    // The beam comes in from the left to the crystal at the centre.
    p.setPen(QPen(QColor(255, 90, 60), std::max(1.0, s / 18.0), Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(s * 0.06, c.y()), c);
    // The chi ring, seen at a slant, and the detector arm.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(235, 240, 250), std::max(1.0, s / 14.0)));
    p.drawEllipse(c, s * 0.34, s * 0.34);
    p.setPen(QPen(QColor(150, 190, 240), std::max(1.0, s / 20.0)));
    // The same height but a narrower width makes the ring look tilted.
    p.drawEllipse(c, s * 0.14, s * 0.34);
    p.setPen(QPen(QColor(250, 210, 80), std::max(1.0, s / 16.0), Qt::SolidLine, Qt::RoundCap));
    // The arm points up and to the right at 45°.
    p.drawLine(c, QPointF(c.x() + s * 0.30, c.y() - s * 0.30));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(250, 210, 80));
    p.drawEllipse(c, s * 0.06, s * 0.06);
    return pm;
}

QPixmap pattern_pixmap(int size) {
    QPixmap pm = blank(size);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = size;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(16, 16, 24));
    p.drawEllipse(QRectF(0, 0, s, s));
    const QPointF c(s / 2, s / 2);
    // Spots on a slanted lattice, brighter near the centre.
    const QPointF a(s * 0.16, s * 0.03), b(s * -0.05, s * 0.15);
    for (int i = -3; i <= 3; ++i) {
        for (int j = -3; j <= 3; ++j) {
            // The centre spot is left out; the beam stop covers that place.
            if (i == 0 && j == 0) continue;
            const QPointF q = c + i * a + j * b;
            const double d = std::hypot(q.x() - c.x(), q.y() - c.y());
            // The disc's radius is 0.5 of the size, so spots beyond 0.44 would spill over its
            // edge.
            if (d > s * 0.44) continue;
            // The radius falls linearly to zero at distance s/2 and doubles when i+j is odd, with
            // a floor of 0.6 px. At size 64 with i=1 and j=0: d≈10.4, so r = 2.88·0.675·2 ≈ 3.9.
            const double r = std::max(0.6, s * 0.045 * (1.0 - d / (s * 0.5)) * (1 + ((i * 7 + j * 3) & 1)));
            // The alpha falls from 255 at the centre; at the 0.44 cutoff it is still about 123.
            p.setBrush(QColor(120, 230, 255, 255 - static_cast<int>(150 * d / (s * 0.5))));
            p.drawEllipse(q, r, r);
        }
    }
    // The beam stop in the middle.
    p.setBrush(QColor(230, 230, 230));
    p.drawEllipse(c, s * 0.06, s * 0.06);
    return pm;
}

QIcon program_icon() {
    QIcon icon;
    for (int s : SIZES) icon.addPixmap(program_pixmap(s));
    return icon;
}

QIcon pattern_icon() {
    QIcon icon;
    for (int s : SIZES) icon.addPixmap(pattern_pixmap(s));
    return icon;
}

QIcon halt_icon() {
    QIcon icon;
    for (int s : SIZES) icon.addPixmap(halt_pixmap(s));
    return icon;
}

}  // namespace kelvor::platform::qt
