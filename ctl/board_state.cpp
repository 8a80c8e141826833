/*
 * Turns one state report into per-channel states: the constructor marks all channels unknown, then
 * FromReport fills only the channels the report covers, reading each decoded character '1' as on
 * and anything else as off.
 */
#include "ctl/board_state.h"

#include <string>

namespace ctl {

BoardState::BoardState() {
    channels_.fill(ChannelState::kUnknown);
}

BoardState BoardState::FromReport(std::string_view report) {
    BoardState state;
    state.known_ = relay::ReportedChannelCount(report);
    const std::string decoded =
        relay::DecodeStateReply(report.substr(0, relay::CompleteReportLength(report)));
    for (int i = 0; i < state.known_; ++i)
        state.channels_[i] = decoded[i] == '1' ? ChannelState::kOn : ChannelState::kOff;
    return state;
}

ChannelState BoardState::Channel(int channel) const {
    // Channel numbers start at 1, so out-of-range numbers are refused before indexing
    // channels_[channel - 1].
    if (channel < 1 || channel > relay::kMaxChannels) return ChannelState::kUnknown;
    return channels_[channel - 1];
}

}  // namespace ctl
