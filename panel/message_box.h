// relaypanel's message boxes: one place for their caption, icon and buttons.
#pragma once

#include <QMessageBox>
#include <QString>

namespace panel {

// relaypanel's application title: the caption of its message boxes.
inline constexpr char kApplicationTitle[] = "relaypanel";

// Shows a modal box owned by owner and returns the button that closed it. The caption is
// the application title unless one is given.
QMessageBox::StandardButton ShowMessageBox(QWidget* owner, QMessageBox::Icon icon,
                                           const QString& text,
                                           QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                           const QString& caption = {});

}  // namespace panel
