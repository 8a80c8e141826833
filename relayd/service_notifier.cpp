#include "relayd/service_notifier.h"

#include <systemd/sd-daemon.h>

#include <algorithm>
#include <cstdint>

namespace relayd {

namespace {

// Pings come at this fraction of the watchdog's interval, as sd_watchdog_enabled advises.
constexpr std::uint64_t kPingsPerInterval = 2;
constexpr std::uint64_t kMicrosecondsPerMillisecond = 1000;

}  // namespace

ServiceNotifier::ServiceNotifier(QObject* parent) : QObject(parent) {
    // A ping from the event loop: it stops when the loop stalls, which is what the watchdog
    // is to catch.
    connect(&watchdog_, &QTimer::timeout, this, [] { sd_notify(0, "WATCHDOG=1"); });
}

void ServiceNotifier::Ready() {
    sd_notify(0, "READY=1");
    std::uint64_t intervalUs = 0;
    if (sd_watchdog_enabled(0, &intervalUs) > 0) {
        watchdog_.start(static_cast<int>(std::max<std::uint64_t>(
            1, intervalUs / kPingsPerInterval / kMicrosecondsPerMillisecond)));
        sd_notify(0, "WATCHDOG=1");
    }
}

void ServiceNotifier::Reloading() {
    sd_notify(0, "RELOADING=1");
}

void ServiceNotifier::Reloaded() {
    sd_notify(0, "READY=1");
}

void ServiceNotifier::Stopping() {
    sd_notify(0, "STOPPING=1");
}

}  // namespace relayd
