/*
 * Runs one relayctl call over a BoardLink. ResolveSettings lays the options over Config.ini and
 * checks a cloud device ID. Run then either reads the state, or plans the switch with PlanSwitch
 * and sends its commands in order. With --confirm, it hands the plan's expectations to AwaitState,
 * which queries until the report shows them. Only toggle reads the state first, since its plan
 * depends on it.
 */
#include "ctl/runner.h"

#include <algorithm>
#include <optional>
#include <thread>

#include "ctl/arguments.h"
#include "ctl/switch_plan.h"
#include "protocol/relay_protocol.h"
#include "settings/text_encoding.h"

namespace ctl {

namespace {

// "channel 3 shows off, channel 12 is not in the report" for the expectations the state
// misses.
std::string Mismatches(const std::vector<ChannelExpectation>& expected, const BoardState& state) {
    std::string text;
    for (const ChannelExpectation& e : expected) {
        const ChannelState shown = state.Channel(e.channel);
        // Channels that already show the expected state add nothing, so a full match gives an
        // empty text.
        if (shown == (e.on ? ChannelState::kOn : ChannelState::kOff)) continue;
        if (!text.empty()) text += ", ";
        text += "channel " + std::to_string(e.channel);
        switch (shown) {
            case ChannelState::kUnknown:
                text += " is not in the report";
                break;
            case ChannelState::kOn:
                text += " shows on";
                break;
            case ChannelState::kOff:
                text += " shows off";
                break;
        }
    }
    return text;
}

// Queries until the state shows every expectation (kDone) or the deadline passes
// (kNotConfirmed, once a state was seen). A query that fails (the board closed the
// connection, sent no whole report) is asked again on a new connection until then.
ExitCode AwaitState(const std::vector<ChannelExpectation>& expected, BoardLink& link,
                    const Deadline& deadline, std::ostream& err) {
    std::optional<BoardState> seen;
    std::string lastFailure;
    while (true) {
        try {
            // A failed query is remembered instead of thrown, so a passing fault does not end the
            // wait.
            const BoardState state = BoardState::FromReport(link.QueryReport());
            if (StateMatches(expected, state)) return ExitCode::kDone;
            seen = state;
        } catch (const LinkError& failure) {
            lastFailure = failure.what();
        }
        // The deadline is checked after each query, so at least one query runs even when the
        // deadline has already passed.
        if (deadline.Passed()) break;
        std::this_thread::sleep_for(
            std::chrono::milliseconds(deadline.RemainingMs(kConfirmPollInterval)));
    }
    // When no query ever returned a state there is nothing to compare, so the last failure is
    // thrown as a link error.
    if (!seen) throw LinkError(lastFailure);
    err << "relayctl: not confirmed within " << deadline.TimeoutMs()
        << " ms: " << Mismatches(expected, *seen) << '\n';
    return ExitCode::kNotConfirmed;
}

// Characters of UTF-8 text: every byte but the continuation bytes starts one.
std::size_t Utf8Characters(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        // Continuation bytes have the form 10xxxxxx: "é" is two bytes but one character.
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

}  // namespace

std::optional<std::string> ResolveSettings(const Request& request,
                                           const settings::PanelConfig& config,
                                           CallSettings& settings) {
    settings.host = request.host.value_or(config.host);
    settings.account = {request.server.value_or(config.cloudServer),
                        request.device.value_or(config.deviceId),
                        request.password.value_or(config.devicePassword)};
    // A Config.ini count outside 1..relay::kMaxChannels falls back to 8; a count from the options
    // is taken as given.
    const bool configCountUsable =
        config.channelCount >= 1 && config.channelCount <= relay::kMaxChannels;
    settings.channelCount =
        request.channelCount.value_or(configCountUsable ? config.channelCount : 8);
    // All sixteen captions are decoded, whatever the channel count, in the encoding read from
    // Config.ini.
    for (std::size_t i = 0; i < settings.captions.size(); ++i)
        settings.captions[i] = settings::ValueText(config.channelNames[i], config.encoding);
    if (request.transport != Transport::kCloud) return std::nullopt;
    const std::string& id = settings.account.deviceId;
    const std::size_t characters = Utf8Characters(id);
    if (characters != relay::kDeviceIdLength)
        return "the device ID " + Quoted(id) + " has " + std::to_string(characters) +
               " characters, where device IDs have 14 characters (--device, or Device in "
               "Config.ini)";
    // Once the character count is right, a byte count above it means some character took more than
    // one byte. For example, a 14-character ID with one "ü" takes 15 bytes.
    if (id.size() != characters)
        return "the device ID " + Quoted(id) +
               " has characters beyond ASCII, where device IDs have 14 characters of ASCII";
    return std::nullopt;
}

ExitCode Run(const Request& request, const CallSettings& settings, BoardLink& link,
             const Deadline& deadline, std::ostream& out, std::ostream& err) {
    if (request.action == Action::kState) {
        const BoardState state = BoardState::FromReport(link.QueryReport());
        out << (request.json ? FormatStateJson(state, settings.channelCount, settings.captions)
                             : FormatStateLines(state, settings.channelCount, settings.captions));
        return ExitCode::kDone;
    }
    // Sending the exact state query prints the raw report instead of treating the text as a
    // switching command.
    if (request.action == Action::kSend && request.rawText == relay::kStateQuery) {
        out << link.QueryReport() << '\n';
        return ExitCode::kDone;
    }
    // Every action but toggle plans from this default, empty state.
    BoardState before;
    if (request.action == Action::kToggle) {
        before = BoardState::FromReport(link.QueryReport());
        const int channel = request.channels.front();
        if (before.Channel(channel) == ChannelState::kUnknown) {
            err << "relayctl: channel " << channel
                << " is not in the board's report, so it cannot be toggled (the report tells "
                << before.KnownChannels() << " channels)\n";
            return ExitCode::kFailed;
        }
    }
    const SwitchPlan plan = PlanSwitch(request, before, settings.channelCount);
    for (const std::string& command : plan.commands) link.Send(command);
    // Without --confirm the call ends once the commands are sent, not once the relays have
    // switched.
    if (!request.confirm) return ExitCode::kDone;
    return AwaitState(plan.expected, link, deadline, err);
}

}  // namespace ctl
