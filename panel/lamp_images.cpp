#include "panel/lamp_images.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace panel {

namespace {

constexpr int kFace = 50;

void DrawLamp(QPainter& painter, int left, const QColor& light, const QColor& dark) {
    const QPointF centre(left + kFace / 2.0, kFace / 2.0);
    QRadialGradient glow(centre - QPointF(6, 6), 24);
    glow.setColorAt(0.0, light);
    glow.setColorAt(1.0, dark);
    painter.setPen(QPen(QColor(60, 60, 60), 1.5));
    painter.setBrush(glow);
    painter.drawEllipse(centre, 20, 20);
    // A highlight makes it read as a lamp rather than a disc.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 120));
    painter.drawEllipse(centre - QPointF(7, 7), 5, 4);
}

void DrawHourglass(QPainter& painter, int left) {
    const QRectF box(left + 3, kFace - 19, 11, 16);
    QPainterPath glass;
    glass.moveTo(box.topLeft());
    glass.lineTo(box.topRight());
    glass.lineTo(box.center());
    glass.lineTo(box.bottomRight());
    glass.lineTo(box.bottomLeft());
    glass.lineTo(box.center());
    glass.closeSubpath();
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(QColor(255, 235, 150));
    painter.drawPath(glass);
    painter.setPen(QPen(Qt::black, 2));
    painter.drawLine(box.topLeft(), box.topRight());
    painter.drawLine(box.bottomLeft(), box.bottomRight());
}

QPixmap MakeLamp(const QColor& light, const QColor& dark) {
    QPixmap image(2 * kFace, kFace);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    DrawLamp(painter, 0, light, dark);
    DrawLamp(painter, kFace, light, dark);
    DrawHourglass(painter, kFace);
    return image;
}

}  // namespace

std::array<QPixmap, 2> MakeLampImages() {
    return {MakeLamp(QColor(235, 235, 235), QColor(120, 120, 120)),
            MakeLamp(QColor(190, 255, 190), QColor(0, 150, 30))};
}

}  // namespace panel
