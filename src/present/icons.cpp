/*
 * Draws the application's small icons at run time instead of loading them from files. Each is
 * painted antialiased into a transparent pixmap sized for the screen's pixel ratio. Shapes are
 * placed at fractions of the icon's side, so one drawing scales to any size. The outcome pixmaps
 * fill a circle or triangle behind a white tick, a white cross or a black mark, while the 16-pixel
 * ok and close icons use a coloured tick or cross alone.
 */
#include "present/icons.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace quizrun {

namespace {

// Points are fractions of the side s; at s = 16 the tick runs (4.32, 8.32), (6.88, 10.88), (11.84,
// 5.28).
void drawTick(QPainter &p, qreal s, const QColor &colour, qreal width)
{
    p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath path;
    path.moveTo(0.27 * s, 0.52 * s);
    path.lineTo(0.43 * s, 0.68 * s);
    path.lineTo(0.74 * s, 0.33 * s);
    p.drawPath(path);
}

void drawCross(QPainter &p, qreal s, const QColor &colour, qreal width)
{
    p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(0.33 * s, 0.33 * s), QPointF(0.67 * s, 0.67 * s));
    p.drawLine(QPointF(0.67 * s, 0.33 * s), QPointF(0.33 * s, 0.67 * s));
}

} // namespace

QPixmap blankPixmap(int size)
{
    // The ratio is never below 1 and is 1 without an application. At size 16 and ratio 1.25 the
    // pixmap is ceil(20) = 20 device pixels, yet it is painted in 0..16 logical units.
    const qreal ratio = qApp ? std::max<qreal>(qApp->devicePixelRatio(), 1.0) : 1.0;
    const int device = static_cast<int>(std::ceil(size * ratio));
    QPixmap pixmap(device, device);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

QPixmap outcomePixmap(OutcomeIcon icon, int size)
{
    QPixmap pixmap = blankPixmap(size);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    switch (icon) {
    case OutcomeIcon::Right:
        p.setPen(QPen(QColor(0, 100, 0), 1));
        p.setBrush(QColor(40, 160, 40));
        // The circle is inset by 1 so its 1-pixel outline is not clipped at the pixmap's edge.
        p.drawEllipse(QRectF(1, 1, s - 2, s - 2));
        drawTick(p, s, Qt::white, s / 9);
        break;
    case OutcomeIcon::Partly: {
        QPainterPath triangle;
        // The triangle is inset 1.5 at the top and sides and 2.5 at the bottom.
        triangle.moveTo(s / 2, 1.5);
        triangle.lineTo(s - 1.5, s - 2.5);
        triangle.lineTo(1.5, s - 2.5);
        triangle.closeSubpath();
        p.setPen(QPen(QColor(150, 110, 0), 1));
        p.setBrush(QColor(255, 210, 0));
        p.drawPath(triangle);
        p.setPen(QPen(Qt::black, s / 10, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(s / 2, 0.33 * s), QPointF(s / 2, 0.62 * s));
        // The round-capped pen of width s/10 turns this single point into the mark's round dot
        // below the bar.
        p.drawPoint(QPointF(s / 2, 0.78 * s));
        break;
    }
    case OutcomeIcon::Wrong:
        p.setPen(QPen(QColor(120, 0, 0), 1));
        p.setBrush(QColor(210, 30, 30));
        p.drawEllipse(QRectF(1, 1, s - 2, s - 2));
        drawCross(p, s, Qt::white, s / 9);
        break;
    }
    return pixmap;
}

QIcon okIcon()
{
    QPixmap pixmap = blankPixmap(16);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    drawTick(p, 16, QColor(0, 128, 0), 2.5);
    return QIcon(pixmap);
}

QIcon closeIcon()
{
    QPixmap pixmap = blankPixmap(16);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    drawCross(p, 16, QColor(170, 0, 0), 2.5);
    return QIcon(pixmap);
}

} // namespace quizrun
