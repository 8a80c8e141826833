#include "boardlink/channel_states.h"

#include <algorithm>

namespace boardlink {

namespace {

// Channels a report covers. Not relay::ReportedChannelCount: a cloud state text is plain
// text of any length ("0000" tells four channels), not a complete report of the board's.
std::size_t CoveredChannels(std::string_view report) {
    return std::min(relay::ReportTextChannels(report), std::size_t{relay::kMaxChannels});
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
