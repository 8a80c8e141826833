#include "ctl/switch_plan.h"

#include <algorithm>

#include "protocol/relay_protocol.h"

namespace ctl {

SwitchPlan PlanSwitch(const Request& request, std::string_view state, int channelCount) {
    SwitchPlan plan;
    auto switchChannel = [&plan](int channel, bool on, const std::string& suffix) {
        plan.commands.push_back(relay::BuildChannelCommand(channel, on, suffix));
        plan.expected.push_back({channel, on});
    };
    auto switchAll = [&](bool on) {
        plan.commands.push_back(relay::BuildAllCommand(on, ""));
        for (int channel = 1; channel <= channelCount; ++channel)
            plan.expected.push_back({channel, on});
    };
    switch (request.action) {
        case Action::kOn:
        case Action::kOff:
            for (const int channel : request.channels)
                switchChannel(channel, request.action == Action::kOn, "");
            break;
        case Action::kToggle:
            switchChannel(request.channels.front(), !ChannelOn(state, request.channels.front()),
                          "");
            break;
        case Action::kPulse:
            switchChannel(request.channels.front(), true,
                          ":" + std::to_string(request.pulseSeconds));
            break;
        case Action::kAllOn:
        case Action::kAllOff:
            switchAll(request.action == Action::kAllOn);
            break;
        case Action::kSend:
            plan.commands.push_back(request.rawText);
            break;
        case Action::kState:
        case Action::kBoards:
        case Action::kWatch:
            break;
    }
    return plan;
}

bool ChannelOn(std::string_view state, int channel) {
    const auto index = static_cast<std::size_t>(channel - 1);
    return channel >= 1 && index < state.size() && state[index] == '1';
}

bool StateMatches(const std::vector<ChannelExpectation>& expected, std::string_view state) {
    return std::all_of(expected.begin(), expected.end(), [state](const ChannelExpectation& e) {
        return ChannelOn(state, e.channel) == e.on;
    });
}

}  // namespace ctl
