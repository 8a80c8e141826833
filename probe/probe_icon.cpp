/*
 * Paints the icon into a transparent square pixmap on a 48-unit grid scaled to the requested size,
 * then gathers the 48, 32 and 16 pixel drawings into one QIcon, so Qt picks the closest size
 * wherever the icon is shown.
 */
#include "probe/probe_icon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace probe {

namespace {

QPixmap DrawIcon(int size) {
    QPixmap pixmap(size, size);
    // The transparent fill lets the background show outside the rounded corners of the tile.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // At 16 pixels the factor is 1/3, so the 44-unit tile comes out about 14.7 pixels wide.
    painter.scale(size / 48.0, size / 48.0);  // drawn on a 48-unit grid

    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x1f, 0x4e, 0x8c));
    painter.drawRoundedRect(QRectF(2, 2, 44, 44), 8, 8);

    // Coil: a box with a diagonal; contact: a switch arm above two terminals.
    QPen white(Qt::white, size >= 32 ? 3.0 : 4.0);
    white.setCapStyle(Qt::RoundCap);
    painter.setPen(white);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(9, 26, 14, 12));
    painter.drawLine(QPointF(9, 38), QPointF(23, 26));
    painter.drawLine(QPointF(27, 36), QPointF(39, 26));
    painter.drawLine(QPointF(27, 36), QPointF(27, 40));
    painter.drawLine(QPointF(39, 36), QPointF(39, 40));

    // Signal arrow towards the board.
    QPainterPath arrow;
    arrow.moveTo(10, 14);
    arrow.lineTo(30, 14);
    painter.setPen(QPen(QColor(0xff, 0xd0, 0x40), size >= 32 ? 3.0 : 4.0, Qt::SolidLine,
                        Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(arrow);
    painter.setBrush(QColor(0xff, 0xd0, 0x40));
    // The filled triangle is the arrowhead at the right end of the shaft, from x 30 to 39.
    painter.drawPolygon(QPolygonF({QPointF(30, 8), QPointF(39, 14), QPointF(30, 20)}));
    return pixmap;
}

}  // namespace

QIcon ProbeIcon() {
    QIcon icon;
    for (int size : {48, 32, 16}) icon.addPixmap(DrawIcon(size));
    return icon;
}

}  // namespace probe
