/*
 * Checks and stores the [mqtt] section one key at a time, then checks how the given keys go
 * together. ReadMqttKey checks each value as it arrives, writes it into MqttConfig and returns a
 * one-line reason when the value is refused. MqttSectionFault runs on the set of key names once
 * the section is finished. IsTopicPrefix sets the shape of both prefixes.
 */
#include "relayd/mqtt_config.h"

#include <algorithm>

#include "relayd/config.h"

namespace relayd {

namespace {

constexpr int kMaxPort = 65535;

// ASCII letters, digits, "-" and "_" only; "/" separates levels, and the MQTT wildcards "+" and
// "#" never pass.
bool IsLevelCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

}  // namespace

// Each level between slashes must be non-empty: "home/relays" passes, while "", "relayd/",
// "/relayd" and "a//b" fail on an empty level.
bool IsTopicPrefix(std::string_view prefix) {
    std::size_t start = 0;
    while (true) {
        // find gives npos on the last level; min turns that into the size, so the last level runs
        // to the end.
        const std::size_t end = std::min(prefix.find('/', start), prefix.size());
        const std::string_view level = prefix.substr(start, end - start);
        if (level.empty() || !std::all_of(level.begin(), level.end(), IsLevelCharacter))
            return false;
        if (end == prefix.size()) return true;
        start = end + 1;
    }
}

std::optional<std::string> ReadMqttKey(MqttConfig& config, const std::string& key,
                                       const std::string& value) {
    // Used by the keys that refuse an empty value; its result is returned at once.
    const auto nonEmpty = [&](std::string& field) -> std::optional<std::string> {
        if (value.empty()) return key + " is empty";
        field = value;
        return std::nullopt;
    };
    if (key == "host") {
        if (!IsHostAddress(value))
            return "host \"" + value + "\" is not an IPv4 or IPv6 address or a host name";
        config.host = value;
    } else if (key == "port") {
        // Any value that BoundedNumber refuses for the range 1 to 65535 gets this message.
        const std::optional<int> port = BoundedNumber(value, 1, kMaxPort);
        if (!port) return "port takes 1 to " + std::to_string(kMaxPort);
        config.port = *port;
    } else if (key == "username") {
        return nonEmpty(config.username);
    } else if (key == "password") {
        // The only string key that may be empty.
        config.password = value;
    } else if (key == "client-id") {
        return nonEmpty(config.clientId);
    } else if (key == "prefix" || key == "discovery-prefix") {
        const bool discovery = key == "discovery-prefix";
        // An empty discovery-prefix is allowed and turns discovery off; an empty prefix fails
        // IsTopicPrefix.
        if (!(discovery && value.empty()) && !IsTopicPrefix(value))
            return key + " takes topic levels of letters, digits, \"-\" and \"_\" joined by \"/\"" +
                   (discovery ? " (empty: no discovery)" : "");
        (discovery ? config.discoveryPrefix : config.prefix) = value;
    } else if (key == "tls-ca") {
        return nonEmpty(config.tlsCa);
    } else if (key == "tls-cert") {
        return nonEmpty(config.tlsCert);
    } else if (key == "tls-key") {
        return nonEmpty(config.tlsKey);
    } else {
        return "unknown key \"" + key + "\" in [mqtt]";
    }
    return std::nullopt;
}

// Only which keys were given matters, not their values. The rules are checked in order and the
// first fault wins, so tls-cert alone fails on the pairing rule before the tls-ca rule is reached.
std::optional<std::string> MqttSectionFault(const std::set<std::string>& keys) {
    if (!keys.contains("host")) return "[mqtt] needs host";
    if (keys.contains("password") && !keys.contains("username"))
        return "[mqtt] password needs username";
    if (keys.contains("tls-cert") != keys.contains("tls-key"))
        return "[mqtt] tls-cert and tls-key go together";
    if (keys.contains("tls-cert") && !keys.contains("tls-ca"))
        return "[mqtt] tls-cert needs tls-ca (TLS is on when tls-ca is set)";
    return std::nullopt;
}

std::string DefaultMqttClientId(std::string_view hostName) {
    // E.g. host name "pi" gives "relayd-pi".
    return "relayd-" + std::string(hostName);
}

}  // namespace relayd
