// The widgets of relaypanel's main window as a test sees them: found by their object names,
// as the window shows them, without reaching into the window's state.
#pragma once

#include <gtest/gtest.h>

#include <QFrame>
#include <QLabel>
#include <QTcpSocket>
#include <QTimer>

#include "panel/channel_button.h"
#include "panel/form1.h"
#include "panel/link_label.h"

namespace testing_support {

// The child of form with that object name; a test failure when there is none.
template <class Widget>
Widget* Child(const panel::TForm1& form, const QString& name) {
    auto* child = form.findChild<Widget*>(name);
    if (child == nullptr) ADD_FAILURE() << "no child " << name.toStdString();
    return child;
}

// Lamp button and caption of channel 1..16.
inline panel::ChannelButton* Button(const panel::TForm1& form, int channel) {
    return Child<panel::ChannelButton>(form, QStringLiteral("sbCH%1").arg(channel));
}
inline QLabel* Caption(const panel::TForm1& form, int channel) {
    return Child<QLabel>(form, QStringLiteral("Label%1").arg(channel));
}
inline QLabel* TitleLabel(const panel::TForm1& form) {
    return Child<QLabel>(form, QStringLiteral("lblTitle"));
}
inline QLabel* StatusLine(const panel::TForm1& form) {
    return Child<QLabel>(form, QStringLiteral("lblState"));
}
inline panel::LinkLabel* ConfigLink(const panel::TForm1& form) {
    return Child<panel::LinkLabel>(form, QStringLiteral("lblConfig"));
}
inline panel::LinkLabel* AllOnLink(const panel::TForm1& form) {
    return Child<panel::LinkLabel>(form, QStringLiteral("lblAllOn"));
}
inline panel::LinkLabel* AllOffLink(const panel::TForm1& form) {
    return Child<panel::LinkLabel>(form, QStringLiteral("lblAllOff"));
}
// The LAN link's socket.
inline QTcpSocket* LinkSocket(const panel::TForm1& form) {
    return Child<QTcpSocket>(form, QStringLiteral("boardSocket"));
}
// The one-second timer (connecting and polling) and the test cycle's timer.
inline QTimer* PollTimer(const panel::TForm1& form) {
    return Child<QTimer>(form, QStringLiteral("Timer1"));
}
inline QTimer* TestTimer(const panel::TForm1& form) {
    return Child<QTimer>(form, QStringLiteral("Timer2"));
}

}  // namespace testing_support
