#include "panel/link_label.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "panel/accessible_controls.h"

namespace panel {

LinkLabel::LinkLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    UseAccessibleControls();
    QPalette blue = palette();
    blue.setColor(QPalette::WindowText, Qt::blue);
    setPalette(blue);
    setCursor(Qt::PointingHandCursor);
    // Tab reaches the link; a mouse click does not move the focus.
    setFocusPolicy(Qt::TabFocus);
}

void LinkLabel::paintEvent(QPaintEvent* event) {
    QLabel::paintEvent(event);
    QPainter painter(this);
    if (hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    // The underline over the frame's bottom edge: a focused link stays underlined.
    painter.setPen(palette().color(QPalette::WindowText));
    const int textWidth = std::min(fontMetrics().horizontalAdvance(text()), width());
    painter.drawLine(0, height() - 1, textWidth - 1, height() - 1);
}

void LinkLabel::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton;
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event) {
    const bool click = pressed_ && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    pressed_ = false;
    if (click) emit clicked();
}

void LinkLabel::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (!enter) {
        QLabel::keyPressEvent(event);  // anything else goes on to the window
        return;
    }
    // A held Enter repeats: one click only.
    if (!event->isAutoRepeat()) emit clicked();
}

}  // namespace panel
