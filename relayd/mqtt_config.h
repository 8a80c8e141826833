// The [mqtt] section of relayd's configuration: the broker relayd publishes its boards to.
// Qt-free; the configuration reader hands each key of the section to ReadMqttKey.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace relayd {

// The section's header name.
inline constexpr std::string_view kMqttSection = "mqtt";
// MQTT's registered port (without TLS) when the section gives none.
inline constexpr int kDefaultMqttPort = 1883;
// Topic prefix of relayd's own topics when the section gives none.
inline constexpr std::string_view kDefaultMqttPrefix = "relayd";
// Home Assistant's discovery prefix when the section gives none.
inline constexpr std::string_view kDefaultDiscoveryPrefix = "homeassistant";

// One [mqtt] section.
struct MqttConfig {
    int line = 0;  // of the section header, for messages
    std::string host;
    int port = kDefaultMqttPort;
    std::string username;  // empty: anonymous
    std::string password;
    std::string clientId;  // empty: "relayd-<host name>"
    std::string prefix{kDefaultMqttPrefix};
    std::string discoveryPrefix{kDefaultDiscoveryPrefix};  // empty: no discovery
    std::string tlsCa;                                     // set: TLS, with this CA file
    std::string tlsCert;  // client certificate and its key, both or neither
    std::string tlsKey;

    bool operator==(const MqttConfig&) const = default;
};

// Reads one key of the section into config; the fault's reason when the key is unknown or
// its value cannot work.
std::optional<std::string> ReadMqttKey(MqttConfig& config, const std::string& key,
                                       const std::string& value);

// The fault of a finished section whose keys (the names given) do not go together.
std::optional<std::string> MqttSectionFault(const std::set<std::string>& keys);

// The client ID when the section gives none: "relayd-<host name>".
std::string DefaultMqttClientId(std::string_view hostName);

// True for topic levels made of letters, digits, "-" and "_", joined by "/" (the shape
// relayd's prefixes take, so that they also make Home Assistant ids).
bool IsTopicPrefix(std::string_view prefix);

}  // namespace relayd
