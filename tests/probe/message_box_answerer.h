// Answers every message box a test's actions open: a short polling timer finds the active
// modal box, records its title and text and presses OK. No sleeping, nothing left open.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>

namespace probe_testing {

class MessageBoxAnswerer {
  public:
    MessageBoxAnswerer() {
        poll_.setInterval(5);
        QObject::connect(&poll_, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr || !box->isVisible()) return;
            titles << box->windowTitle();
            texts << box->text();
            box->button(QMessageBox::Ok)->click();
        });
        poll_.start();
    }

    QStringList titles;  // of every box answered so far
    QStringList texts;

  private:
    QTimer poll_;
};

}  // namespace probe_testing
