#include "boardlink/channel_states.h"

#include <algorithm>

namespace boardlink {

namespace {

// Channels one "HX" byte covers.
constexpr std::size_t kChannelsPerHexByte = 8;

std::size_t CoveredChannels(std::string_view report) {
    if (!report.starts_with("HX")) return std::min(report.size(), std::size_t{relay::kMaxChannels});
    const std::size_t bytes = report.size() < 4 ? 0 : (report.size() - 4) / 2;
    return std::min(bytes * kChannelsPerHexByte, std::size_t{relay::kMaxChannels});
}

}  // namespace

ChannelStates AllUnknown() {
    ChannelStates states;
    states.fill(RelayState::kUnknown);
    return states;
}

ChannelStates StatesOfReport(std::string_view report) {
    const std::string bits = relay::DecodeStateReply(report);
    const std::size_t covered = CoveredChannels(report);
    ChannelStates states = AllUnknown();
    for (std::size_t n = 0; n < covered; ++n)
        states[n] = bits[n] == '1' ? RelayState::kEnergised : RelayState::kReleased;
    return states;
}

}  // namespace boardlink
