// What relayd says on MQTT and what it takes from it: topic names, `set` commands, the
// board's JSON state and Home Assistant's discovery configs. Qt-free.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "relayd/api_lines.h"

namespace relayd {

// The payloads of a channel's state and of the availability topics.
inline constexpr std::string_view kMqttOn = "ON";
inline constexpr std::string_view kMqttOff = "OFF";
inline constexpr std::string_view kMqttOnline = "online";
inline constexpr std::string_view kMqttOffline = "offline";
// Every message relayd publishes and subscribes to goes with QoS 1 (at least once).
inline constexpr int kMqttQos = 1;
// Pauses between connection attempts to the broker: the first, and the longest.
inline constexpr int kFirstReconnectMs = 1000;
inline constexpr int kMaxReconnectMs = 30000;

// The topics of one relayd, under its prefix (and Home Assistant's discovery prefix).
class MqttTopics {
  public:
    MqttTopics(std::string prefix, std::string discoveryPrefix)
        : prefix_(std::move(prefix)), discoveryPrefix_(std::move(discoveryPrefix)) {}

    // <prefix>/status: relayd itself, online or offline (its last will).
    std::string Status() const { return prefix_ + "/status"; }
    // <prefix>/B/N/state: ON or OFF.
    std::string ChannelState(std::string_view board, int channel) const;
    // <prefix>/B/N/set: the commands for a channel.
    std::string ChannelSet(std::string_view board, int channel) const;
    // <prefix>/+/+/set: every channel's commands.
    std::string AllSets() const { return prefix_ + "/+/+/set"; }
    // <prefix>/B/state: the board's channels as JSON.
    std::string BoardState(std::string_view board) const;
    // <prefix>/B/availability: online or offline as the board answers.
    std::string Availability(std::string_view board) const;
    // True when discovery configs are published (the discovery prefix is set).
    bool Discovery() const { return !discoveryPrefix_.empty(); }
    // <discovery-prefix>/status: Home Assistant's own status ("online" after a start).
    std::string DiscoveryStatus() const { return discoveryPrefix_ + "/status"; }
    // <discovery-prefix>/switch/<id>/config.
    std::string DiscoveryConfig(std::string_view board, int channel) const;
    // <prefix>_B_N with the prefix's "/" as "_": the channel's id in Home Assistant.
    std::string UniqueId(std::string_view board, int channel) const;
    // <prefix>_B: the board's device id in Home Assistant.
    std::string DeviceId(std::string_view board) const;

    // The board and channel a `set` topic names.
    struct SetTarget {
        std::string board;
        int channel = 0;
        bool operator==(const SetTarget&) const = default;
    };
    // The target of a `set` topic under this prefix; nothing for any other topic.
    std::optional<SetTarget> ParseSet(std::string_view topic) const;

  private:
    std::string prefix_;
    std::string discoveryPrefix_;
};

// A `set` payload: ON or OFF (MqttSwitch), TOGGLE, or PULSE with the seconds until the board
// switches back.
struct MqttSwitch {
    bool on = false;
    bool operator==(const MqttSwitch&) const = default;
};
struct MqttToggle {
    bool operator==(const MqttToggle&) const = default;
};
struct MqttPulse {
    int seconds = 0;
    bool operator==(const MqttPulse&) const = default;
};
using MqttCommand = std::variant<MqttSwitch, MqttToggle, MqttPulse>;

// A payload read: the command, or why it is refused (one line).
struct ParsedMqttCommand {
    std::optional<MqttCommand> command;
    std::string error;
};
// Reads a `set` payload (any letter case, blanks around the words allowed).
ParsedMqttCommand ParseMqttCommand(std::string_view payload);

// The board text of a channel-switching command (":n" delay for a pulse); nothing for a
// toggle of a channel whose state is unknown.
std::optional<std::string> BoardCommand(const MqttCommand& command, int channel, ChannelState now);

// What a channel's discovery config says.
struct DiscoveryChannel {
    std::string board;
    int channel = 0;
    int channels = 0;     // of the board, for the model
    std::string caption;  // UTF-8
    std::string version;  // relayd's
};

// The retained JSON config that makes the channel a switch in Home Assistant.
std::string DiscoveryPayload(const MqttTopics& topics, const DiscoveryChannel& channel);

// Pauses between connection attempts: 1 s, doubling up to 30 s, from 1 s again after a
// connection was made.
class ReconnectBackoff {
  public:
    // The pause before the next attempt.
    int NextMs();
    // A connection was made.
    void Reset() { nextMs_ = kFirstReconnectMs; }

  private:
    int nextMs_ = kFirstReconnectMs;
};

}  // namespace relayd
