// SIGHUP, SIGTERM and SIGINT as Qt signals: the handler only writes a byte to a socket
// pair, the event loop reads it.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <memory>

namespace relayd {

class SignalWatch : public QObject {
    Q_OBJECT

  public:
    // Installs the handlers; one watch per process.
    explicit SignalWatch(QObject* parent = nullptr);
    ~SignalWatch() override;

  signals:
    // SIGHUP: reload the configuration.
    void reloadRequested();
    // SIGTERM or SIGINT: stop.
    void stopRequested();

  private:
    void OnReadable();

    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace relayd
