// Tells systemd (Type=notify) that relayd is ready, pings its watchdog from the event loop,
// and says when it reloads or stops. Does nothing when not started by systemd.
#pragma once

#include <QObject>
#include <QTimer>

namespace relayd {

class ServiceNotifier : public QObject {
    Q_OBJECT

  public:
    explicit ServiceNotifier(QObject* parent = nullptr);

    // The configuration is read and the API socket listens; starts the watchdog pings when
    // the service has a watchdog.
    void Ready();
    // A reload begins (Reloaded ends it).
    void Reloading();
    void Reloaded();
    // relayd is stopping.
    void Stopping();

  private:
    QTimer watchdog_;
};

}  // namespace relayd
