#include "panel/channel_button.h"

#include <QMouseEvent>
#include <QPainter>

namespace panel {

ChannelButton::ChannelButton(int tag, QWidget* parent) : QAbstractButton(parent), tag_(tag) {
    // The window, not a button, takes the keys (the window sees every key first).
    setFocusPolicy(Qt::NoFocus);
}

void ChannelButton::SetGlyph(const QPixmap& glyph) {
    glyph_ = glyph;
    update();
}

void ChannelButton::paintEvent(QPaintEvent*) {
    ++paintCount_;
    QPainter painter(this);
    const int face = glyph_.height();
    const QRect source(isEnabled() ? 0 : face, 0, face, face);
    // A pressed button sinks by one pixel, as a flat speed button does.
    const QPoint offset = isDown() ? QPoint(1, 1) : QPoint(0, 0);
    painter.drawPixmap(QRect(offset, QSize(face, face)), glyph_, source);
}

void ChannelButton::mousePressEvent(QMouseEvent* event) {
    emit mouseDown(this);
    QAbstractButton::mousePressEvent(event);
}

void ChannelButton::mouseReleaseEvent(QMouseEvent* event) {
    emit mouseUp(this);
    QAbstractButton::mouseReleaseEvent(event);
}

}  // namespace panel
