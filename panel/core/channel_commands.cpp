/*
 * Maps clicks, push-button mouse presses and the all-channels action to command texts built by the
 * relay protocol. ClickCommand returns nothing in push-button mode, and MouseButtonCommand returns
 * nothing outside it, so each gesture's command comes from only one of them.
 */
#include "panel/core/channel_commands.h"

#include "protocol/relay_protocol.h"

namespace panel {

namespace {

bool InRange(int channel) {
    return channel >= 1 && channel <= relay::kMaxChannels;
}

}  // namespace

std::optional<std::string> ClickCommand(KeyMode mode, int channel, bool energised,
                                        const ChannelSuffixes& suffixes) {
    if (mode == KeyMode::kPushButton || !InRange(channel)) return std::nullopt;
    if (energised) return relay::BuildChannelCommand(channel, false, suffixes.turnOff);
    std::string command = relay::BuildChannelCommand(channel, true, suffixes.turnOn);
    // The marker is added only when no on-suffix is configured: channel 3 in momentary mode with
    // an empty suffix gets its plain on-command plus the marker.
    if (mode == KeyMode::kMomentary && suffixes.turnOn.empty()) command += relay::kMomentarySuffix;
    return command;
}

std::optional<std::string> MouseButtonCommand(KeyMode mode, int channel, bool pressed,
                                              bool energised, const ChannelSuffixes& suffixes) {
    if (mode != KeyMode::kPushButton || !InRange(channel)) return std::nullopt;
    // A channel with a configured suffix cannot follow the mouse button, so it gets no command.
    if (!suffixes.turnOn.empty() || !suffixes.turnOff.empty()) return std::nullopt;
    // A press on an energised channel, or a release on a released one, sends nothing.
    if (energised == pressed) return std::nullopt;
    return relay::BuildChannelCommand(channel, pressed, {});
}

std::string AllChannelsCommand(KeyMode mode, bool on) {
    // Only "all on" in momentary mode carries the marker; "all off" never does.
    return relay::BuildAllCommand(on,
                                  on && mode == KeyMode::kMomentary ? relay::kMomentarySuffix : "");
}

}  // namespace panel
