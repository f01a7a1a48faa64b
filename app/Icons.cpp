/*
 * Paints each toolbar and tray icon at run time onto a transparent, antialiased square pixmap.
 * Every coordinate is a fraction of the side length s, so one drawing scales to any requested
 * size. drawSheet and drawArrow are shared helpers for the page and arrow motifs, and MakeToolIcon
 * picks the drawing by enum value and wraps it in a QIcon.
 */
#include "app/Icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace
{

void drawSheet(QPainter& p, const QRectF& r, const QColor& colour)
{
    p.setPen(QPen(colour.darker(140), r.width() / 24));
    p.setBrush(Qt::white);
    p.drawRoundedRect(r, r.width() / 12, r.width() / 12);
    p.setPen(QPen(colour, r.width() / 20));
    for (int i = 1; i <= 3; ++i) {
        const qreal y = r.top() + r.height() * i / 4.5;
        p.drawLine(QPointF(r.left() + r.width() * 0.2, y), QPointF(r.right() - r.width() * 0.2, y));
    }
}

void drawArrow(QPainter& p, QPointF from, QPointF to, const QColor& colour, qreal width)
{
    p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(from, to);
    // The barbs start at the tip: a line from to back toward from, shortened to 2.2 widths and
    // turned 35 degrees each way, gives the two arrowhead strokes.
    const QLineF line(to, from);
    QLineF a = line;
    a.setLength(width * 2.2);
    a.setAngle(line.angle() + 35);
    QLineF b = line;
    b.setLength(width * 2.2);
    b.setAngle(line.angle() - 35);
    p.drawLine(a);
    p.drawLine(b);
}

} // namespace

QIcon MakeToolIcon(ToolIcon which, int size)
{
    QPixmap pixmap(size, size);
    // Filled first because a new QPixmap's contents are undefined.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    const QColor green(0x2e, 0x8b, 0x57), blue(0x1e, 0x6f, 0xd9), red(0xc6, 0x28, 0x28),
        orange(0xef, 0x8a, 0x17);
    switch (which) {
    case ToolIcon::OpenFile:
        drawSheet(p, QRectF(s * 0.12, s * 0.08, s * 0.6, s * 0.8), green);
        p.setPen(Qt::NoPen);
        p.setBrush(orange);
        // An orange disc with a white plus sign overlaps the page's lower-right corner.
        p.drawEllipse(QPointF(s * 0.72, s * 0.72), s * 0.2, s * 0.2);
        p.setPen(QPen(Qt::white, s / 14));
        p.drawLine(QPointF(s * 0.72, s * 0.62), QPointF(s * 0.72, s * 0.82));
        p.drawLine(QPointF(s * 0.62, s * 0.72), QPointF(s * 0.82, s * 0.72));
        break;
    case ToolIcon::Export:
        drawSheet(p, QRectF(s * 0.1, s * 0.08, s * 0.6, s * 0.8), blue);
        drawArrow(p, QPointF(s * 0.45, s * 0.62), QPointF(s * 0.92, s * 0.62), orange, s / 12);
        break;
    case ToolIcon::Filter: {
        QPainterPath funnel;
        funnel.moveTo(s * 0.1, s * 0.15);
        funnel.lineTo(s * 0.9, s * 0.15);
        funnel.lineTo(s * 0.58, s * 0.52);
        funnel.lineTo(s * 0.58, s * 0.85);
        funnel.lineTo(s * 0.42, s * 0.75);
        funnel.lineTo(s * 0.42, s * 0.52);
        funnel.closeSubpath();
        p.setPen(QPen(blue.darker(130), s / 24));
        p.setBrush(blue);
        p.drawPath(funnel);
        break;
    }
    case ToolIcon::Search:
        p.setPen(QPen(blue, s / 9));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(s * 0.42, s * 0.42), s * 0.25, s * 0.25);
        p.setPen(QPen(blue.darker(130), s / 7, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(s * 0.62, s * 0.62), QPointF(s * 0.88, s * 0.88));
        break;
    case ToolIcon::Remove:
        p.setPen(QPen(red, s / 7, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(s * 0.22, s * 0.22), QPointF(s * 0.78, s * 0.78));
        p.drawLine(QPointF(s * 0.78, s * 0.22), QPointF(s * 0.22, s * 0.78));
        break;
    case ToolIcon::Companions:
        p.setPen(Qt::NoPen);
        for (int i = 0; i < 4; ++i) {
            // i % 2 picks the column and i / 2 the row, so the four colours fill a 2×2 grid; for
            // example, i = 3 places its square at (0.52 s, 0.52 s).
            const QColor c = QList<QColor>{green, blue, orange, red}[i];
            p.setBrush(c);
            p.drawRoundedRect(
                QRectF(s * (0.1 + 0.42 * (i % 2)), s * (0.1 + 0.42 * (i / 2)), s * 0.36, s * 0.36), s / 14,
                s / 14);
        }
        break;
    case ToolIcon::Exit:
        p.setPen(QPen(red, s / 10, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // Angles are in sixteenths of a degree. The arc starts at 120° and sweeps 300°, leaving a
        // 60° gap at the top for the vertical stroke.
        p.drawArc(QRectF(s * 0.18, s * 0.2, s * 0.64, s * 0.64), 120 * 16, 300 * 16);
        p.drawLine(QPointF(s * 0.5, s * 0.1), QPointF(s * 0.5, s * 0.48));
        break;
    case ToolIcon::Tray:
        p.setPen(Qt::NoPen);
        p.setBrush(green);
        p.drawRoundedRect(QRectF(s * 0.28, s * 0.05, s * 0.44, s * 0.9), s / 10, s / 10);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(s * 0.34, s * 0.15, s * 0.32, s * 0.6));
        break;
    }
    // Ends painting before the pixmap is copied into the icon.
    p.end();
    return QIcon(pixmap);
}
