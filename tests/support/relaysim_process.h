// relaysim as a process of the test: on a loopback address of the test's own, with its log of
// what arrived. Header-only; the test defines where the program is.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>

namespace testing_support {

class RelaysimProcess {
  public:
    // Starts program (relaysim) on address with the given flags and waits until it listens.
    RelaysimProcess(const QString& program, const QString& address, const QStringList& flags)
        : address_(address) {
        process_.start(program, QStringList{"--address", address_} + flags);
        const char* ready = flags.contains("--no-cloud") ? "listening" : "cloud service on";
        started_ = process_.waitForStarted(kWaitMs) &&
                   QTest::qWaitFor([&] { return Log().contains(ready); }, kWaitMs);
    }
    ~RelaysimProcess() {
        process_.terminate();
        process_.waitForFinished(kWaitMs);
    }
    RelaysimProcess(const RelaysimProcess&) = delete;
    RelaysimProcess& operator=(const RelaysimProcess&) = delete;

    // Whether it started and listens.
    bool Started() const { return started_; }
    // Its process id, for stopping it (SIGSTOP) as a board that falls silent.
    qint64 ProcessId() const { return process_.processId(); }
    // The loopback address it listens on.
    const QString& Address() const { return address_; }
    // The simulated cloud service on the same address.
    QString CloudServer() const { return address_ + ":6724"; }

    // Everything relaysim printed so far.
    QString Log() {
        log_ += QString::fromUtf8(process_.readAllStandardOutput());
        return log_;
    }

    // Waits until the log holds the text.
    bool WaitForLog(const QString& text) {
        return QTest::qWaitFor([&] { return Log().contains(text); }, kWaitMs);
    }

  private:
    static constexpr int kWaitMs = 15000;

    QString address_;
    QProcess process_;
    QString log_;
    bool started_ = false;
};

}  // namespace testing_support
