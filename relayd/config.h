// relayd's configuration file: one section per board and the daemon's own section, read
// and checked without Qt.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/relay_protocol.h"
#include "relayd/bounded_number.h"
#include "relayd/mqtt_config.h"
#include "relayd/safety_config.h"
#include "relayd/schedule.h"

namespace relayd {

// Relay channels a board has when its section does not say.
inline constexpr int kDefaultChannels = 8;
// Poll interval when a section does not say, and its bounds, in milliseconds.
inline constexpr int kDefaultPollMs = 1000;
inline constexpr int kMinPollMs = 200;
inline constexpr int kMaxPollMs = 60000;
// Longest cloud password the service takes.
inline constexpr std::size_t kMaxPasswordLength = 6;

// Where and how a board is reached through the cloud relay service.
struct CloudAccount {
    std::string server;  // host[:port]
    std::string device;  // the 14-character device ID
    std::string password;

    bool operator==(const CloudAccount&) const = default;
};

// One [board NAME] section.
struct BoardConfig {
    std::string name;
    int line = 0;        // of the section header, for messages
    std::string host;    // LAN board (TCP 6722); empty for a cloud board
    CloudAccount cloud;  // cloud board; server empty for a LAN board
    int channels = kDefaultChannels;
    int pollMs = kDefaultPollMs;
    std::array<std::string, relay::kMaxChannels> captions;  // UTF-8; empty: "CHn"
    std::string serve;    // address of the board port; empty: none
    SafetyConfig safety;  // interlocks and the start-up rule

    // True when the board is reached through the cloud service.
    bool Cloud() const { return !cloud.server.empty(); }
    // The caption of channel 1..16 as clients see it.
    std::string Caption(int channel) const;
    // True when both reach the same board the same way (a reload keeps the link).
    bool SameLink(const BoardConfig& other) const;
};

// The [web] section: where the web page listens, and its certificate for HTTPS.
struct WebConfig {
    std::string address;  // an address literal; empty: no web page
    int port = 0;
    std::string tlsCert;  // PEM files; both empty: plain HTTP
    std::string tlsKey;

    // True when the file has a [web] section.
    bool Enabled() const { return !address.empty(); }
    bool operator==(const WebConfig&) const = default;
};

// The whole file.
struct Config {
    std::string socketPath;                 // empty: the default path
    int journalDays = kDefaultJournalDays;  // 0: no journal
    std::vector<BoardConfig> boards;
    std::vector<ScheduleConfig> schedules;  // [schedule NAME] sections
    WebConfig web;
    std::optional<MqttConfig> mqtt;  // none: no MQTT
};

// One fault of the file, on a line counted from 1.
struct ConfigFault {
    int line = 0;
    std::string reason;

    bool operator==(const ConfigFault&) const = default;
};

// The file read: the configuration (boards with faults left out) and every fault.
struct ParsedConfig {
    Config config;
    std::vector<ConfigFault> faults;
};

// Reads the file's bytes (UTF-8, a byte-order mark allowed).
ParsedConfig ParseConfig(std::string_view text);

// "FILE:LINE: reason" for each fault, one a line.
std::string FormatFaults(std::string_view file, const std::vector<ConfigFault>& faults);

// The per-user file below the configuration folder.
inline constexpr std::string_view kConfigFileBelowXdg = "Quorvane/relayd.conf";
// The API socket's file name in the runtime folder.
inline constexpr std::string_view kSocketFileName = "relayd.sock";

// $XDG_CONFIG_HOME/Quorvane/relayd.conf, or ~/.config/... when it is unset or relative.
std::string DefaultConfigPath(const char* xdgConfigHome, const char* home);
// $XDG_RUNTIME_DIR/relayd.sock; empty when that is unset or relative.
std::string DefaultSocketPath(const char* xdgRuntimeDir);

// True for an IPv4 or IPv6 literal.
bool IsAddressLiteral(const std::string& text);
// True for an address literal or a host name by the usual rules (letters, digits and "-"
// in dot-separated labels of 1 to 63 characters, not all digits).
bool IsHostAddress(const std::string& text);

}  // namespace relayd
