/*
 * Decides from queried state texts whether an accepted command has taken effect: Expect records
 * what to look for, Check tests each state text, and Confirmed stays true once a check has matched
 * until Clear or the next Expect.
 */
#include "cloud/command_confirmation.h"

#include "protocol/relay_protocol.h"

namespace cloud {

void CommandConfirmation::Expect(const std::string& commandText, const std::string& stateAtAccept) {
    // A text shorter than two characters passes '\0' as the channel code.
    const char channelCode = commandText.size() >= 2 ? commandText[1] : '\0';
    channel_ = relay::ChannelOfCode(channelCode);
    allChannels_ = channelCode == relay::kAllChannelsCode;
    expectOn_ = !commandText.empty() && commandText[0] == '1';
    stateAtAccept_ = stateAtAccept;
    confirmed_ = false;
    expecting_ = true;
}

void CommandConfirmation::Check(const std::string& stateText) {
    if (expecting_ && Matches(stateText)) {
        confirmed_ = true;
    }
}

void CommandConfirmation::Clear() {
    expecting_ = false;
    confirmed_ = false;
}

bool CommandConfirmation::Matches(const std::string& stateText) const {
    if (allChannels_) {
        return stateText != stateAtAccept_;
    }
    // A zero channel or one past the end of the state text never matches, so a short reply cannot
    // confirm.
    if (channel_ == 0 || static_cast<std::size_t>(channel_) > stateText.size()) {
        return false;
    }
    return stateText[channel_ - 1] == (expectOn_ ? '1' : '0');
}

}  // namespace cloud
