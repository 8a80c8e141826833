#include "panel/channel_button.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QPainter>

#include "panel/accessible_controls.h"

namespace panel {

namespace {

// The width of the focus mark drawn around a lamp that has the keyboard focus.
constexpr int kFocusMarkWidth = 2;

bool IsButtonKey(int key) {
    return key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter;
}

}  // namespace

ChannelButton::ChannelButton(int channel, QWidget* parent)
    : QAbstractButton(parent), channel_(channel) {
    UseAccessibleControls();
    // Tab reaches the lamp; a mouse click does not move the focus, so the mouse path and
    // its picture stay as they were.
    setFocusPolicy(Qt::TabFocus);
}

void ChannelButton::SetGlyph(const QPixmap& glyph) {
    glyph_ = glyph;
    update();
}

void ChannelButton::SetRelayState(boardlink::RelayState state) {
    if (state == relayState_) return;
    relayState_ = state;
    QAccessible::State changed;
    changed.checked = true;
    changed.checkStateMixed = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
}

void ChannelButton::paintEvent(QPaintEvent*) {
    ++paintCount_;
    QPainter painter(this);
    const int face = glyph_.height();
    const QRect source(isEnabled() ? 0 : face, 0, face, face);
    // A pressed button sinks by one pixel, as a flat speed button does.
    const QPoint offset = isDown() ? QPoint(1, 1) : QPoint(0, 0);
    painter.drawPixmap(QRect(offset, QSize(face, face)), glyph_, source);
    if (hasFocus()) {
        // A frame in the selection colour around the round lamp, clear in greyscale too.
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(palette().color(QPalette::Highlight), kFocusMarkWidth));
        painter.setBrush(Qt::NoBrush);
        const qreal inset = kFocusMarkWidth / 2.0;
        painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), 6, 6);
    }
}

void ChannelButton::mousePressEvent(QMouseEvent* event) {
    emit heldDown(this);
    QAbstractButton::mousePressEvent(event);
}

void ChannelButton::mouseReleaseEvent(QMouseEvent* event) {
    emit letGo(this);
    QAbstractButton::mouseReleaseEvent(event);
}

void ChannelButton::keyPressEvent(QKeyEvent* event) {
    if (!IsButtonKey(event->key())) {
        QAbstractButton::keyPressEvent(event);  // arrows move the focus; the rest goes on
        return;
    }
    // A held key repeats its press: only the first one counts, as with a mouse button.
    if (event->isAutoRepeat() || heldKey_ != 0) return;
    heldKey_ = event->key();
    setDown(true);
    emit heldDown(this);
}

void ChannelButton::keyReleaseEvent(QKeyEvent* event) {
    if (!IsButtonKey(event->key())) {
        QAbstractButton::keyReleaseEvent(event);
        return;
    }
    if (event->isAutoRepeat() || event->key() != heldKey_) return;
    heldKey_ = 0;
    emit letGo(this);
    if (!isDown()) return;
    setDown(false);
    click();
}

void ChannelButton::focusOutEvent(QFocusEvent* event) {
    // The key's release will go elsewhere: the button is let go now, so that a relay that
    // follows the button does not stay on.
    if (heldKey_ != 0) {
        heldKey_ = 0;
        setDown(false);
        emit letGo(this);
    }
    QAbstractButton::focusOutEvent(event);
}

bool ChannelButton::focusNextPrevChild(bool next) {
    // Disabled while it has the focus (a cloud command waits for its answer): the focus does
    // not pass to a neighbour, which the operator's next key press would switch; it leaves
    // and comes back here when the lamp is enabled again.
    if (!isEnabled() && hasFocus()) {
        refocusWhenEnabled_ = true;
        return false;
    }
    return QAbstractButton::focusNextPrevChild(next);
}

void ChannelButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange && isEnabled() && refocusWhenEnabled_) {
        refocusWhenEnabled_ = false;
        // Unless the operator has moved the focus elsewhere meanwhile.
        if (window()->focusWidget() == nullptr) setFocus(Qt::OtherFocusReason);
    }
    QAbstractButton::changeEvent(event);
}

}  // namespace panel
