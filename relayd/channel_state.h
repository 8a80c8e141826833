// What relayd knows about one relay channel, and about all of a board's channels.
#pragma once

#include <array>

#include "protocol/relay_protocol.h"

namespace relayd {

// A channel's state: unknown until a report covers it.
enum class ChannelState { kUnknown, kOff, kOn };

// Channels 1..16 of a board, index 0 for channel 1.
using ChannelStates = std::array<ChannelState, relay::kMaxChannels>;

// Every channel unknown.
inline constexpr ChannelStates kAllUnknown{};

}  // namespace relayd
