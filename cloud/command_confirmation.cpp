#include "cloud/command_confirmation.h"

namespace cloud {

void CommandConfirmation::Expect(const std::string& commandText, const std::string& stateAtAccept) {
    std::lock_guard guard(lock_);
    const char channelCode = commandText.size() >= 2 ? commandText[1] : '\0';
    const int code = static_cast<unsigned char>(channelCode);
    channelIndex_ = channelCode <= '9' ? code - 48 : code - 65 + 10;
    allChannels_ = channelIndex_ == 33;  // "X"
    expectOn_ = !commandText.empty() && commandText[0] == '1';
    stateAtAccept_ = stateAtAccept;
    confirmed_ = false;
    expecting_ = true;
}

void CommandConfirmation::Check(const std::string& stateText) {
    std::lock_guard guard(lock_);
    if (expecting_ && Matches(stateText)) {
        confirmed_ = true;
    }
}

void CommandConfirmation::Clear() {
    std::lock_guard guard(lock_);
    expecting_ = false;
    confirmed_ = false;
}

bool CommandConfirmation::Matches(const std::string& stateText) const {
    if (allChannels_) {
        return stateText != stateAtAccept_;
    }
    if (channelIndex_ < 1 || channelIndex_ > 16 ||
        static_cast<std::size_t>(channelIndex_) > stateText.size()) {
        return false;
    }
    return stateText[channelIndex_ - 1] == (expectOn_ ? '1' : '0');
}

}  // namespace cloud
