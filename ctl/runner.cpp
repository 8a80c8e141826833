#include "ctl/runner.h"

#include <algorithm>
#include <thread>

#include "ctl/switch_plan.h"
#include "protocol/relay_protocol.h"

namespace ctl {

namespace {

// "channel 3 shows off, channel 5 shows on" for the expectations the state misses.
std::string Mismatches(const std::vector<ChannelExpectation>& expected, std::string_view state) {
    std::string text;
    for (const ChannelExpectation& e : expected) {
        if (ChannelOn(state, e.channel) == e.on) continue;
        if (!text.empty()) text += ", ";
        text += "channel " + std::to_string(e.channel) + (e.on ? " shows off" : " shows on");
    }
    return text;
}

// Queries until the state shows every expectation (kDone) or the deadline passes
// (kNotConfirmed, once a state was seen).
ExitCode AwaitState(const std::vector<ChannelExpectation>& expected, BoardLink& link,
                    const Deadline& deadline, std::ostream& err) {
    std::string seen;
    while (true) {
        try {
            seen = relay::DecodeStateReply(link.QueryReport());
        } catch (const LinkError&) {
            if (seen.empty()) throw;
            break;
        }
        if (StateMatches(expected, seen)) return ExitCode::kDone;
        if (deadline.Passed()) break;
        std::this_thread::sleep_for(
            std::chrono::milliseconds(deadline.RemainingMs(kConfirmPollInterval)));
    }
    err << "relayctl: not confirmed within " << deadline.TimeoutMs()
        << " ms: " << Mismatches(expected, seen) << '\n';
    return ExitCode::kNotConfirmed;
}

}  // namespace

std::optional<std::string> ResolveSettings(const Request& request,
                                           const settings::PanelConfig& config,
                                           CallSettings& settings) {
    settings.host = request.host.value_or(config.host);
    settings.account = {request.server.value_or(config.cloudServer),
                        request.device.value_or(config.deviceId),
                        request.password.value_or(config.devicePassword)};
    const bool configCountUsable =
        config.channelCount >= 1 && config.channelCount <= relay::kMaxChannels;
    settings.channelCount =
        request.channelCount.value_or(configCountUsable ? config.channelCount : 8);
    settings.captions = config.channelNames;
    if (request.transport == Transport::kCloud &&
        settings.account.deviceId.size() != relay::kDeviceIdLength)
        return "the device ID '" + settings.account.deviceId +
               "' does not have 14 characters (--device, or Device in Config.ini)";
    return std::nullopt;
}

ExitCode Run(const Request& request, const CallSettings& settings, BoardLink& link,
             const Deadline& deadline, std::ostream& out, std::ostream& err) {
    if (request.action == Action::kState) {
        const std::string state = relay::DecodeStateReply(link.QueryReport());
        out << (request.json ? FormatStateJson(state, settings.channelCount, settings.captions)
                             : FormatStateLines(state, settings.channelCount, settings.captions));
        return ExitCode::kDone;
    }
    const bool answerExpected = request.transport != Transport::kUdp;
    if (request.action == Action::kSend && request.rawText == relay::kStateQuery &&
        answerExpected) {
        out << link.QueryReport() << '\n';
        return ExitCode::kDone;
    }
    const std::string before = request.action == Action::kToggle
                                   ? relay::DecodeStateReply(link.QueryReport())
                                   : std::string();
    const SwitchPlan plan = PlanSwitch(request, before, settings.channelCount);
    for (const std::string& command : plan.commands) link.Send(command);
    if (!request.confirm) return ExitCode::kDone;
    return AwaitState(plan.expected, link, deadline, err);
}

}  // namespace ctl
