// What is known of each relay of a board: released, energised, or unknown (no report of the
// link has covered the channel yet, or the board has stopped answering).
#pragma once

#include <array>
#include <string_view>

#include "protocol/relay_protocol.h"

namespace boardlink {

// One relay as the link knows it.
enum class RelayState {
    kReleased,
    kEnergised,
    kUnknown,
};

// Channels 1..16 at [0..15].
using ChannelStates = std::array<RelayState, relay::kMaxChannels>;

// Every channel unknown.
ChannelStates AllUnknown();

// The states a complete report gives: the channels it covers (8 or 16 of the plain form,
// 8 per byte of the "HX" form) released or energised, the others unknown.
ChannelStates StatesOfReport(std::string_view report);

}  // namespace boardlink
