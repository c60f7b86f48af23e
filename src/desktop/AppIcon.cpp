/*
 * Supplies the window icon, preferring the desktop theme's and falling back to one painted at
 * seven sizes. Each size is drawn afresh from the same shapes rather than scaled from a larger
 * bitmap, which keeps small icons sharp.
 */
#include "desktop/AppIcon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace orvanta::desktop {

namespace {
// data/orvanta.svg, on its 128-unit grid.
QPixmap drawIcon(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // From here on coordinates are in the 128-unit grid; at size 32 each unit is a quarter of a
    // pixel.
    p.scale(size / 128.0, size / 128.0);

    QLinearGradient face(0, 6, 0, 122);
    face.setColorAt(0, QColor(0x5a, 0x5a, 0x5a));
    face.setColorAt(1, QColor(0x33, 0x33, 0x33));
    p.setPen(QPen(QColor(0x1e, 0x1e, 0x1e), 1));
    p.setBrush(face);
    p.drawRoundedRect(QRectF(6.5, 6.5, 115, 115), 21.5, 21.5);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x40, 0x40, 0x40));
    p.drawRoundedRect(QRectF(18, 18, 92, 92), 12, 12);

    // The gradient spans the tallest bar, from y 100 up to 30, and all four bars share it. A bar
    // with its top at 62 covers 38 of those 70 units, so it stays green and never reaches yellow.
    QLinearGradient bar(0, 100, 0, 30);
    bar.setColorAt(0, QColor(0x31, 0xa2, 0x32));
    bar.setColorAt(0.75, QColor(0x8b, 0xd4, 0x3a));
    bar.setColorAt(1, QColor(0xe8, 0xd5, 0x3a));
    p.setBrush(bar);
    const int tops[4] = {62, 46, 30, 52};
    for (int i = 0; i < 4; ++i)
        p.drawRoundedRect(QRectF(26 + 14 * i, tops[i], 10, 100 - tops[i]), 2, 2);

    QPainterPath play;
    play.moveTo(82, 34);
    play.lineTo(108, 52);
    play.lineTo(82, 70);
    play.closeSubpath();
    p.setPen(QPen(QColor(0xc0, 0xc0, 0xc0), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(QColor(0xf2, 0xf2, 0xf2));
    p.drawPath(play);
    return pixmap;
}
} // namespace

QIcon appIcon() {
    QIcon drawn;
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        drawn.addPixmap(drawIcon(size));
    return QIcon::fromTheme(QStringLiteral("orvanta"), drawn);
}

} // namespace orvanta::desktop
