#include "relayd/start_rule.h"

#include "protocol/command_text.h"

namespace relayd {

CommandedStates StatesAfter(std::string_view command) {
    if (!relay::IsSwitchingCommand(command) || command.size() < 2) return {};
    const std::string_view suffix = command.substr(2);
    if (suffix == relay::kLocalKeySuffix) return {};
    // A pulse returns to the opposite of what it switched to.
    const bool on = (command[0] == '1') == suffix.empty();
    const int channel = relay::ChannelOfCode(command[1]);
    if (channel != 0) return {{channel, on}};
    CommandedStates all;
    for (int k = 1; k <= relay::kMaxChannels; ++k) all[k] = on;
    return all;
}

std::vector<std::string> StartCommands(OnStart rule, int channels,
                                       const CommandedStates& commanded) {
    switch (rule) {
        case OnStart::kKeep:
            return {};
        case OnStart::kOff:
            return {relay::BuildAllCommand(false, "")};
        case OnStart::kRestore:
            break;
    }
    std::vector<std::string> commands;
    // Offs first, so that an interlock group never has two members on on the way.
    for (const bool on : {false, true})
        for (const auto& [channel, state] : commanded)
            if (channel <= channels && state == on)
                commands.push_back(relay::BuildChannelCommand(channel, on, ""));
    return commands;
}

}  // namespace relayd
