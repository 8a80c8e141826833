#include "sim/loopback_address.h"

namespace sim {

std::optional<QHostAddress> ParseLoopbackAddress(const QString& text) {
    QHostAddress address;
    if (!address.setAddress(text.trimmed())) return std::nullopt;
    // An IPv4-mapped IPv6 form of 127.x is refused too: only the plain forms are simple to
    // see through.
    const bool v4Loopback =
        address.protocol() == QHostAddress::IPv4Protocol && (address.toIPv4Address() >> 24) == 127;
    const bool v6Loopback = address.protocol() == QHostAddress::IPv6Protocol &&
                            address == QHostAddress(QHostAddress::LocalHostIPv6);
    if (!v4Loopback && !v6Loopback) return std::nullopt;
    return address;
}

}  // namespace sim
