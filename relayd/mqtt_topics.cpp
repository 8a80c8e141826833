/*
 * Builds every topic name from the two prefixes and reads what comes back: ParseSet takes a `set`
 * topic apart into board and channel, and ParseMqttCommand turns its payload into a command.
 * BoardCommand, given that command and the channel's current state, yields the board text through
 * the relay protocol. DiscoveryPayload assembles the Home Assistant switch config from the same
 * topic builders, and ReconnectBackoff counts out the pauses between connection attempts.
 */
#include "relayd/mqtt_topics.h"

#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>

#include "protocol/relay_protocol.h"
#include "relayd/config.h"

namespace relayd {

namespace {

using OrderedJson = nlohmann::ordered_json;

constexpr std::string_view kSetLevel = "set";
constexpr std::string_view kToggleWord = "TOGGLE";
constexpr std::string_view kPulseWord = "PULSE";

// ASCII letters only; other bytes, UTF-8 included, pass unchanged.
std::string Upper(std::string_view text) {
    std::string upper(text);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

std::string_view TrimBlanks(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

std::string ChannelLevel(std::string_view prefix, std::string_view board, int channel) {
    return std::string(prefix) + "/" + std::string(board) + "/" + std::to_string(channel);
}

}  // namespace

std::string MqttTopics::ChannelState(std::string_view board, int channel) const {
    return ChannelLevel(prefix_, board, channel) + "/state";
}

std::string MqttTopics::ChannelSet(std::string_view board, int channel) const {
    return ChannelLevel(prefix_, board, channel) + "/" + std::string(kSetLevel);
}

std::string MqttTopics::BoardState(std::string_view board) const {
    return prefix_ + "/" + std::string(board) + "/state";
}

std::string MqttTopics::Availability(std::string_view board) const {
    return prefix_ + "/" + std::string(board) + "/availability";
}

std::string MqttTopics::DiscoveryConfig(std::string_view board, int channel) const {
    return discoveryPrefix_ + "/switch/" + UniqueId(board, channel) + "/config";
}

std::string MqttTopics::DeviceId(std::string_view board) const {
    // Prefix "home/relays" with board "b1" gives "home/relays_b1" and then "home_relays_b1"; a "/"
    // in the board name is replaced too.
    std::string id = prefix_ + "_" + std::string(board);
    std::replace(id.begin(), id.end(), '/', '_');
    return id;
}

std::string MqttTopics::UniqueId(std::string_view board, int channel) const {
    return DeviceId(board) + "_" + std::to_string(channel);
}

// With prefix "relayd", "relayd/kitchen/3/set" leaves "kitchen/3/set": first is 7, second is 9,
// the tail is "set" and the channel is 3. "relayd/a/b/3/set" leaves the tail "3/set" and gives
// nothing.
std::optional<MqttTopics::SetTarget> MqttTopics::ParseSet(std::string_view topic) const {
    // <prefix>/B/N/set, where B is a board name and N a channel number.
    if (!topic.starts_with(prefix_ + "/")) return std::nullopt;
    topic.remove_prefix(prefix_.size() + 1);
    const std::size_t first = topic.find('/');
    if (first == std::string_view::npos) return std::nullopt;
    const std::size_t second = topic.find('/', first + 1);
    if (second == std::string_view::npos || topic.substr(second + 1) != kSetLevel)
        return std::nullopt;
    const std::optional<int> channel =
        BoundedNumber(topic.substr(first + 1, second - first - 1), 1, relay::kMaxChannels);
    // A leading zero is refused, so "03" never names channel 3 and each channel has exactly one
    // `set` topic.
    if (!channel || topic[first + 1] == '0') return std::nullopt;
    return SetTarget{std::string(topic.substr(0, first)), *channel};
}

// Compares whole words first. "  pulse 5 " becomes "PULSE 5", which leaves " 5" and then 5
// seconds. "PULSE5" and "PULSES" are refused, because a blank must follow the word.
ParsedMqttCommand ParseMqttCommand(std::string_view payload) {
    const std::string word = Upper(TrimBlanks(payload));
    if (word == kMqttOn) return {MqttSwitch{true}, {}};
    if (word == kMqttOff) return {MqttSwitch{false}, {}};
    if (word == kToggleWord) return {MqttToggle{}, {}};
    const std::string pulseRange = "PULSE takes whole seconds from 1 to " +
                                   std::to_string(relay::kMaxDelaySeconds) + " (\"PULSE 5\")";
    if (word.starts_with(kPulseWord)) {
        const std::string_view rest = std::string_view(word).substr(kPulseWord.size());
        if (rest.empty() || (rest.front() != ' ' && rest.front() != '\t'))
            return {std::nullopt, pulseRange};
        const std::optional<int> seconds =
            BoundedNumber(TrimBlanks(rest), 1, relay::kMaxDelaySeconds);
        if (!seconds) return {std::nullopt, pulseRange};
        return {MqttPulse{*seconds}, {}};
    }
    return {std::nullopt, "a command is ON, OFF, TOGGLE or PULSE <seconds>"};
}

// A toggle switches a channel that is off on, and one in any other known state off. A pulse
// switches on with the delay suffix; switches carry no suffix.
std::optional<std::string> BoardCommand(const MqttCommand& command, int channel, ChannelState now) {
    if (const auto* set = std::get_if<MqttSwitch>(&command))
        return relay::BuildChannelCommand(channel, set->on, "");
    if (const auto* pulse = std::get_if<MqttPulse>(&command))
        return relay::BuildChannelCommand(channel, true, relay::DelaySuffix(pulse->seconds));
    if (now == ChannelState::kUnknown) return std::nullopt;
    return relay::BuildChannelCommand(channel, now == ChannelState::kOff, "");
}

std::string DiscoveryPayload(const MqttTopics& topics, const DiscoveryChannel& channel) {
    // ordered_json keeps the keys in the order written. With availability_mode "all", Home
    // Assistant shows the switch as available only while both relayd's status and the board's
    // availability say online.
    const OrderedJson payload = {
        {"name", channel.caption},
        {"unique_id", topics.UniqueId(channel.board, channel.channel)},
        {"command_topic", topics.ChannelSet(channel.board, channel.channel)},
        {"state_topic", topics.ChannelState(channel.board, channel.channel)},
        {"payload_on", kMqttOn},
        {"payload_off", kMqttOff},
        {"availability",
         {{{"topic", topics.Status()}}, {{"topic", topics.Availability(channel.board)}}}},
        {"availability_mode", "all"},
        {"qos", kMqttQos},
        {"device",
         {{"identifiers", {topics.DeviceId(channel.board)}},
          {"name", channel.board},
          {"model", "ZM-470 (" + std::to_string(channel.channels) + " channels)"},
          {"sw_version", channel.version}}},
        {"origin", {{"name", "relayd"}, {"sw_version", channel.version}}}};
    // Compact output with non-ASCII kept as UTF-8; invalid UTF-8 in a caption is replaced with
    // U+FFFD rather than throwing.
    return payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Returns the current pause and then doubles it, capped at kMaxReconnectMs, so the value never
// grows past 30000.
int ReconnectBackoff::NextMs() {
    const int pause = nextMs_;
    nextMs_ = std::min(nextMs_ * 2, kMaxReconnectMs);
    return pause;
}

}  // namespace relayd
