// The simulator listens on loopback only: it must never be reachable from, or send to,
// another machine.
#pragma once

#include <QHostAddress>
#include <QString>
#include <optional>

namespace sim {

// The address for a numeric 127.0.0.0/8 or ::1 text; nullopt for anything else
// (names, other addresses, garbage).
std::optional<QHostAddress> ParseLoopbackAddress(const QString& text);

}  // namespace sim
