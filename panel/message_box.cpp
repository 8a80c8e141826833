/*
 * Builds and runs a modal QMessageBox with the icon, text and buttons given, using the application
 * title as caption when none is passed. The integer that exec returns is cast back to the button
 * that closed the box.
 */
#include "panel/message_box.h"

namespace panel {

QMessageBox::StandardButton ShowMessageBox(QWidget* owner, QMessageBox::Icon icon,
                                           const QString& text,
                                           QMessageBox::StandardButtons buttons,
                                           const QString& caption) {
    QMessageBox box(icon, caption.isEmpty() ? QString::fromLatin1(kApplicationTitle) : caption,
                    text, buttons, owner);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

}  // namespace panel
