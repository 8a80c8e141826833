/*
 * Turns a switching request into the command texts to send and the channel states that --confirm
 * waits for. StateMatches checks a board report against those states. HighestChannelRead says how
 * far a report must be read; for --confirm it reuses PlanSwitch with an empty BoardState, so it
 * counts channels exactly as the plan builds them.
 */
#include "ctl/switch_plan.h"

#include <algorithm>

#include "protocol/relay_protocol.h"

namespace ctl {

SwitchPlan PlanSwitch(const Request& request, const BoardState& state, int channelCount) {
    SwitchPlan plan;
    // Each channel command adds one expectation, so commands and expected pair up one to one,
    // except for all-on/all-off and send.
    auto switchChannel = [&plan](int channel, bool on, const std::string& suffix) {
        plan.commands.push_back(relay::BuildChannelCommand(channel, on, suffix));
        plan.expected.push_back({channel, on});
    };
    // One command, but one expectation per channel: with channelCount 8, expected gets channels
    // 1..8.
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
        case Action::kToggle: {
            // Toggle and pulse use only the first requested channel, so channels must not be
            // empty.
            const int channel = request.channels.front();
            // A channel that is off or unknown is switched on; only a channel reported on is
            // switched off.
            switchChannel(channel, state.Channel(channel) != ChannelState::kOn, "");
            break;
        }
        case Action::kPulse:
            switchChannel(request.channels.front(), true, relay::DelaySuffix(request.pulseSeconds));
            break;
        case Action::kAllOn:
        case Action::kAllOff:
            switchAll(request.action == Action::kAllOn);
            break;
        case Action::kSend:
            // Raw text is sent unchanged and adds no expectation.
            plan.commands.push_back(request.rawText);
            break;
        case Action::kState:
        case Action::kBoards:
        case Action::kWatch:
        case Action::kWebUrl:
        case Action::kLog:
            break;
    }
    return plan;
}

bool StateMatches(const std::vector<ChannelExpectation>& expected, const BoardState& state) {
    // all_of on an empty list is true, so an empty plan matches any state.
    return std::all_of(expected.begin(), expected.end(), [&state](const ChannelExpectation& e) {
        return state.Channel(e.channel) == (e.on ? ChannelState::kOn : ChannelState::kOff);
    });
}

int HighestChannelRead(const Request& request, int channelCount) {
    switch (request.action) {
        case Action::kState:
            return channelCount;
        case Action::kToggle:
            return request.channels.front();
        case Action::kSend:
            // Only the exact state query reads all kMaxChannels channels; any other raw text reads
            // none.
            return request.rawText == relay::kStateQuery ? relay::kMaxChannels : 0;
        case Action::kOn:
        case Action::kOff:
        case Action::kPulse:
        case Action::kAllOn:
        case Action::kAllOff:
        case Action::kBoards:
        case Action::kWatch:
        case Action::kWebUrl:
        case Action::kLog:
            break;
    }
    // The switching actions read nothing unless --confirm is set.
    if (!request.confirm) return 0;
    int highest = 0;
    // Toggle has already returned above, so the empty BoardState is never consulted. Example:
    // all-on with channelCount 4 expects channels 1..4, which gives 4.
    for (const ChannelExpectation& e : PlanSwitch(request, BoardState(), channelCount).expected)
        highest = std::max(highest, e.channel);
    return highest;
}

}  // namespace ctl
