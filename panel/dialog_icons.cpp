/*
 * Paints the settings-page icons in code instead of loading image files. PaintIcon gives each
 * drawing lambda a transparent kPageIconSize square with antialiasing. The LAN icon draws two
 * small monitors joined by orange lines; the cloud icon merges ellipses into one outline and draws
 * an upward arrow over it. Coordinates are absolute pixels and are not scaled to kPageIconSize.
 */
#include "panel/dialog_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <functional>

namespace panel {

namespace {

// A transparent square pixmap with antialiased drawing done by paint.
QIcon PaintIcon(const std::function<void(QPainter&)>& paint) {
    QPixmap pixmap(kPageIconSize, kPageIconSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    paint(painter);
    // The painter is ended before the pixmap is wrapped, so all drawing is finished first.
    painter.end();
    return QIcon(pixmap);
}

// One small monitor with its stand, screen top-left at (x, y).
void PaintComputer(QPainter& painter, qreal x, qreal y) {
    painter.setPen(QPen(QColor(40, 40, 40), 1));
    painter.setBrush(QColor(90, 160, 230));
    // The 0.5 offsets put the 1-pixel pen on pixel centres, which keeps the edges sharp.
    painter.drawRect(QRectF(x + 0.5, y + 0.5, 6, 5));
    painter.setBrush(QColor(40, 40, 40));
    painter.drawRect(QRectF(x + 2.5, y + 6.5, 2, 1));
}

}  // namespace

QIcon LanPageIcon() {
    return PaintIcon([](QPainter& painter) {
        // One monitor is placed top-left and one bottom-right; the two polylines join them around
        // the corners.
        PaintComputer(painter, 0, 1);
        PaintComputer(painter, 9, 8);
        painter.setPen(QPen(QColor(230, 120, 20), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawPolyline(QPolygonF({{3.5, 9}, {3.5, 12}, {9, 12}}));
        painter.drawPolyline(QPolygonF({{7, 3.5}, {12.5, 3.5}, {12.5, 8}}));
    });
}

QIcon CloudPageIcon() {
    return PaintIcon([](QPainter& painter) {
        QPainterPath cloud;
        cloud.addEllipse(QRectF(1, 5, 7, 6));
        cloud.addEllipse(QRectF(4, 2, 8, 8));
        cloud.addEllipse(QRectF(8, 5, 7, 6));
        // The rectangle fills the gap under the ellipses, giving the cloud a flat bottom.
        cloud.addRect(QRectF(4, 7, 8, 4));
        painter.setPen(QPen(QColor(40, 90, 170), 1));
        painter.setBrush(QColor(200, 225, 250));
        // simplified() merges the overlapping shapes into one outline, so the inner edges are not
        // stroked.
        painter.drawPath(cloud.simplified());
        painter.setPen(QPen(QColor(40, 90, 170), 1.5));
        // The arrow shaft runs from the bottom edge up to the centre of the cloud.
        painter.drawLine(QPointF(8, 15.5), QPointF(8, 8));
        painter.drawPolyline(QPolygonF({{5.5, 10.5}, {8, 8}, {10.5, 10.5}}));
    });
}

}  // namespace panel
