// Waiting in the benchmark programs' event loop.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <functional>

namespace bench {

// Runs the event loop without pause until done() holds, for the lowest latency; false
// after limitMs.
inline bool SpinUntil(const std::function<bool()>& done, int limitMs = 5000) {
    QElapsedTimer limit;
    limit.start();
    while (!done()) {
        if (limit.elapsed() > limitMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    return true;
}

// Runs the event loop, sleeping between events, until done() holds; false after limitMs.
// Leaves the machine's cores to the programs being measured.
inline bool WaitUntil(const std::function<bool()>& done, int limitMs) {
    QElapsedTimer limit;
    limit.start();
    QTimer wake;  // wakes the loop now and then, so the limit is seen
    wake.start(10);
    while (!done()) {
        if (limit.elapsed() > limitMs) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

}  // namespace bench
