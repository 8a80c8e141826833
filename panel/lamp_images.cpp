#include "panel/lamp_images.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace panel {

namespace {

constexpr int kFace = 50;

// How a lamp looks: its body's gradient and whether it is lit. A lit lamp differs from a
// dark one by more than its hue (a halo, a white-hot core, a brighter body), so the two read
// apart in greyscale and for a colour-blind operator.
struct LampFace {
    QColor light;
    QColor dark;
    LampLook look;
};

void DrawLamp(QPainter& painter, int left, const LampFace& face) {
    const QPointF centre(left + kFace / 2.0, kFace / 2.0);
    const bool lit = face.look == LampLook::kLit;
    if (lit) {
        QRadialGradient halo(centre, 25);
        halo.setColorAt(0.7, QColor(face.light.red(), face.light.green(), face.light.blue(), 160));
        halo.setColorAt(1.0, QColor(face.light.red(), face.light.green(), face.light.blue(), 0));
        painter.setPen(Qt::NoPen);
        painter.setBrush(halo);
        painter.drawEllipse(centre, 25, 25);
    }
    QRadialGradient body(centre - QPointF(6, 6), 24);
    body.setColorAt(0.0, face.light);
    body.setColorAt(1.0, face.dark);
    if (face.look == LampLook::kUnknown) {
        // Neither lit nor dark: a pale body, a dashed rim and a question mark.
        painter.setPen(QPen(QColor(60, 60, 60), 1.5, Qt::DashLine));
        painter.setBrush(body);
        painter.drawEllipse(centre, 20, 20);
        QFont mark = painter.font();
        mark.setPixelSize(24);
        mark.setBold(true);
        painter.setFont(mark);
        painter.setPen(QColor(40, 40, 40));
        painter.drawText(QRectF(centre - QPointF(20, 20), QSizeF(40, 40)), Qt::AlignCenter,
                         QStringLiteral("?"));
        return;
    }
    painter.setPen(QPen(QColor(60, 60, 60), 1.5));
    painter.setBrush(body);
    painter.drawEllipse(centre, 20, 20);
    painter.setPen(Qt::NoPen);
    if (lit) {
        painter.setBrush(Qt::white);
        painter.drawEllipse(centre, 8, 8);
    } else {
        // A highlight makes it read as a lamp rather than a disc.
        painter.setBrush(QColor(255, 255, 255, 120));
        painter.drawEllipse(centre - QPointF(7, 7), 5, 4);
    }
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

QPixmap MakeLamp(const LampFace& face) {
    QPixmap image(2 * kFace, kFace);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    DrawLamp(painter, 0, face);
    DrawLamp(painter, kFace, face);
    DrawHourglass(painter, kFace);
    return image;
}

}  // namespace

QPixmap MakeLampImage(LampLook look) {
    switch (look) {
        case LampLook::kLit:
            return MakeLamp({QColor(190, 255, 190), QColor(0, 190, 40), look});
        case LampLook::kUnknown:
            return MakeLamp({QColor(250, 250, 250), QColor(200, 200, 200), look});
        case LampLook::kDark:
            break;
    }
    return MakeLamp({QColor(150, 150, 150), QColor(55, 55, 55), LampLook::kDark});
}

std::array<QPixmap, kLampLooks> MakeLampImages() {
    return {MakeLampImage(LampLook::kDark), MakeLampImage(LampLook::kLit),
            MakeLampImage(LampLook::kUnknown)};
}

}  // namespace panel
