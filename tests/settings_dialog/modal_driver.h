// Answers the modal windows a test opens, without sleeping: a short polling timer looks for
// QApplication::activeModalWidget() and hands each newly active modal window to the next
// scripted step. Steps run from a zero-delay timer of their own, so a step may open a
// further modal window (its nested event loop keeps the polling going). A window a step
// does not expect, and a message box that no step is left for, is closed and reported as a
// failure, so a test fails instead of hanging.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <deque>
#include <functional>
#include <utility>

namespace dialog_testing {

// What a message box showed before a step closed it.
struct BoxSeen {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QPointer<QWidget> parent;
    QString parentClass;  // class of the owner, kept after the owner is gone
};

class ModalDriver {
  public:
    using Step = std::function<void(QWidget* modal)>;

    ModalDriver() {
        poll_.setInterval(5);
        QObject::connect(&poll_, &QTimer::timeout, [this] { Poll(); });
        poll_.start();
    }

    // Queues a step for the next modal window that becomes active.
    ModalDriver& Then(Step step) {
        steps_.push_back(std::move(step));
        return *this;
    }

    // Queues: record the message box that appears and press its OK button.
    ModalDriver& AnswerBox(BoxSeen* seen) {
        return Then([seen](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (box == nullptr) return Unexpected(modal);
            if (seen != nullptr)
                *seen = {box->windowTitle(),
                         box->text(),
                         box->icon(),
                         box->standardButtons(),
                         box->parentWidget(),
                         box->parentWidget() ? box->parentWidget()->metaObject()->className()
                                             : QString()};
            if (QAbstractButton* ok = box->button(QMessageBox::Ok)) ok->click();
        });
    }

    // True when every queued step has run.
    bool Done() const { return steps_.empty() && !running_; }

    // Fails the test and closes a modal window nobody expected.
    static void Unexpected(QWidget* modal) {
        const auto* box = qobject_cast<QMessageBox*>(modal);
        ADD_FAILURE() << "unexpected modal window " << modal->metaObject()->className() << " "
                      << (box ? box->text() : modal->windowTitle()).toStdString();
        modal->close();
    }

  private:
    void Poll() {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || modal == last_ || running_) return;
        last_ = modal;
        if (steps_.empty()) {
            // Other modal windows may belong to a later part of the test; boxes never do.
            if (qobject_cast<QMessageBox*>(modal) != nullptr)
                QTimer::singleShot(0, modal, [modal] { Unexpected(modal); });
            return;
        }
        running_ = true;
        Step step = std::move(steps_.front());
        steps_.pop_front();
        QPointer<QWidget> target = modal;
        QTimer::singleShot(0, [this, step, target] {
            running_ = false;
            if (target) step(target);
        });
    }

    QTimer poll_;
    std::deque<Step> steps_;
    QPointer<QWidget> last_;
    bool running_ = false;
};

}  // namespace dialog_testing
