/*
 * Draws the run's icons with QPainter on blank pixmaps from present/icons.h. The login and logo
 * pixmaps scale every coordinate and pen width by the requested size, while the three button icons
 * use a fixed 24-pixel grid. The skip and test-again icons add a grey Disabled pixmap beside the
 * Normal one, so a disabled button shows that drawing.
 */
#include "run_icons.h"

#include "present/icons.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace quizrun {


QPixmap loginPixmap(int size)
{
    QPixmap pixmap = blankPixmap(size);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    // The pen width follows the size: at 96 pixels s / 48 gives a 2-pixel outline.
    p.setPen(QPen(QColor(0, 0, 0x80), s / 48));
    p.setBrush(QColor(90, 130, 200));
    p.drawEllipse(QRectF(0.35 * s, 0.12 * s, 0.30 * s, 0.30 * s));
    QPainterPath body;
    body.moveTo(0.18 * s, 0.86 * s);
    // Both control points sit at 0.50 of the height, so the curve rises into a dome that
    // closeSubpath shuts along the straight base at 0.86.
    body.cubicTo(0.18 * s, 0.50 * s, 0.82 * s, 0.50 * s, 0.82 * s, 0.86 * s);
    body.closeSubpath();
    p.drawPath(body);
    p.setBrush(QColor(240, 240, 240));
    p.drawRect(QRectF(0.55 * s, 0.62 * s, 0.30 * s, 0.24 * s));
    p.setPen(QPen(QColor(0, 0, 0x80), s / 64));
    // Three lines at 0.68, 0.74 and 0.80 of the size fall inside the card rectangle, which spans
    // 0.62 to 0.86.
    for (int i = 0; i < 3; ++i)
        p.drawLine(QPointF(0.59 * s, (0.68 + 0.06 * i) * s), QPointF(0.81 * s, (0.68 + 0.06 * i) * s));
    return pixmap;
}

QPixmap logoPixmap(int size)
{
    QPixmap pixmap = blankPixmap(size);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    p.setPen(QPen(QColor(0, 0, 0x80), s / 36));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(0.18 * s, 0.08 * s, 0.64 * s, 0.84 * s));
    // Four rows at 0.24, 0.42, 0.60 and 0.78 of the size, each a two-stroke green tick followed by
    // a navy line.
    for (int i = 0; i < 4; ++i) {
        const qreal y = (0.24 + 0.18 * i) * s;
        p.setPen(QPen(QColor(0, 140, 0), s / 24, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(0.27 * s, y), QPointF(0.32 * s, y + 0.05 * s));
        p.drawLine(QPointF(0.32 * s, y + 0.05 * s), QPointF(0.40 * s, y - 0.05 * s));
        p.setPen(QPen(QColor(0, 0, 0x80), s / 48));
        p.drawLine(QPointF(0.46 * s, y), QPointF(0.74 * s, y));
    }
    return pixmap;
}

QIcon skipIcon()
{
    QIcon icon;
    // The same arrow is drawn twice, navy for the Normal mode and grey for the Disabled mode.
    for (const bool enabled : {true, false}) {
        QPixmap pixmap = blankPixmap(24);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(enabled ? QColor(0, 0, 0x80) : QColor(160, 160, 160));
        QPainterPath arrow;
        arrow.moveTo(3, 9);
        arrow.lineTo(12, 9);
        arrow.lineTo(12, 4);
        arrow.lineTo(21, 12);
        arrow.lineTo(12, 20);
        arrow.lineTo(12, 15);
        arrow.lineTo(3, 15);
        arrow.closeSubpath();
        p.drawPath(arrow);
        icon.addPixmap(pixmap, enabled ? QIcon::Normal : QIcon::Disabled);
    }
    return icon;
}

QIcon interruptIcon()
{
    QPixmap pixmap = blankPixmap(24);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPolygonF octagon;
    for (int i = 0; i < 8; ++i) {
        // Starting at 22.5° and stepping 45° gives flat edges at the top, bottom and sides. The
        // radius of 10.5 keeps the vertices between 1.5 and 22.5 px.
        const qreal a = (22.5 + 45.0 * i) * 3.14159265358979 / 180.0;
        octagon << QPointF(12 + 10.5 * std::cos(a), 12 + 10.5 * std::sin(a));
    }
    p.setPen(QPen(QColor(120, 0, 0), 1));
    p.setBrush(QColor(200, 30, 30));
    p.drawPolygon(octagon);
    p.setPen(QPen(Qt::white, 3));
    p.drawLine(QPointF(7, 12), QPointF(17, 12));
    // A single pixmap, so no Disabled drawing of its own is given.
    return QIcon(pixmap);
}

QIcon testAgainIcon()
{
    QIcon icon;
    for (const bool enabled : {true, false}) {
        QPixmap pixmap = blankPixmap(24);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor colour = enabled ? QColor(0, 120, 0) : QColor(160, 160, 160);
        p.setPen(QPen(colour, 3, Qt::SolidLine, Qt::RoundCap));
        // Qt arc angles are in sixteenths of a degree: it starts at 60° and spans 270°. The 90°
        // gap is left open for the arrowhead drawn below.
        p.drawArc(QRectF(4, 4, 16, 16), 60 * 16, 270 * 16);
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        QPolygonF head;
        head << QPointF(14, 1) << QPointF(21, 6) << QPointF(13, 9);
        p.drawPolygon(head);
        icon.addPixmap(pixmap, enabled ? QIcon::Normal : QIcon::Disabled);
    }
    return icon;
}

} // namespace quizrun
