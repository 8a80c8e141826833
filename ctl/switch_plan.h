// The command texts a switching request sends and the relay states that --confirm waits
// for.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ctl/request.h"

namespace ctl {

// One channel and the state it must show.
struct ChannelExpectation {
    int channel = 0;
    bool on = false;

    bool operator==(const ChannelExpectation&) const = default;
};

// What a request sends, in order, and what the relays show once it is carried out.
struct SwitchPlan {
    std::vector<std::string> commands;
    std::vector<ChannelExpectation> expected;  // empty for send: nothing to confirm
};

// The plan for on, off, toggle, pulse, all-on, all-off and send. state is the board's
// 16-character relay state string (read for toggle only); all-on/all-off expect channels
// 1..channelCount.
SwitchPlan PlanSwitch(const Request& request, std::string_view state, int channelCount);

// True when the channel is energised in a 16-character relay state string.
bool ChannelOn(std::string_view state, int channel);

// True when every expectation holds in the state string.
bool StateMatches(const std::vector<ChannelExpectation>& expected, std::string_view state);

}  // namespace ctl
