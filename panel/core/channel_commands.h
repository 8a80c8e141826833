// The relay commands the operator's gestures make, in each key mode. Plain rules: the
// caller knows the channel's last reported state and sends what these return.
#pragma once

#include <optional>
#include <string>

#include "panel/core/panel_modes.h"

namespace panel {

// A channel's configured command suffixes (TurnOnParam, TurnOffParam).
struct ChannelSuffixes {
    std::string turnOn;
    std::string turnOff;
};

// The command of a click on channel 1..16: its off-command when it is energised, else its
// on-command, which in momentary mode gets the marker "*" when it has no suffix. Nothing in
// push-button mode (the mouse button itself switches) or for a channel out of range.
std::optional<std::string> ClickCommand(KeyMode mode, int channel, bool energised,
                                        const ChannelSuffixes& suffixes);

// Push-button mode: a press switches a released channel on, a release an energised one off.
// Nothing in the other modes, for a channel with a configured suffix (it cannot be held), or
// when the channel already is where the mouse button puts it.
std::optional<std::string> MouseButtonCommand(KeyMode mode, int channel, bool pressed,
                                              bool energised, const ChannelSuffixes& suffixes);

// All channels on or off; "all on" in momentary mode carries the marker "*".
std::string AllChannelsCommand(KeyMode mode, bool on);

}  // namespace panel
