/*
 * Applies channel interlocks to switching commands. PlanCommand reads a command's on or off,
 * channel and suffix, then passes it through as one step, refuses it with a reason, or puts
 * switch-off steps for its interlocked channels before it, followed by the dead time.
 * InterlockBreaches finds groups with two or more channels reported on. ParseInterlockGroups reads
 * the "1,2; 3,4" text that InterlockGroupsText writes back.
 */
#include "relayd/interlock.h"

#include <algorithm>
#include <set>

#include "protocol/command_text.h"
#include "relayd/bounded_number.h"

namespace relayd {

namespace {

// What a switching command does, read from its text.
struct CommandParts {
    bool on = false;     // "1" rather than "2"
    int channel = 0;     // 1..16; 0 for every channel ("X")
    std::string suffix;  // "", "*", "K" or ":n"
};

// Text that is not a switching command, or is shorter than two characters, gives nothing, so
// PlanCommand passes it through unchanged.
std::optional<CommandParts> Parts(std::string_view command) {
    if (!relay::IsSwitchingCommand(command) || command.size() < 2) return std::nullopt;
    return CommandParts{command[0] == '1', relay::ChannelOfCode(command[1]),
                        std::string(command.substr(2))};
}

std::string Joined(const std::vector<int>& channels, std::string_view separator) {
    std::string text;
    for (const int channel : channels) {
        if (!text.empty()) text += separator;
        text += std::to_string(channel);
    }
    return text;
}

// Only spaces and tabs are trimmed.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

}  // namespace

CommandPlan PlanCommand(std::string_view command, const std::vector<InterlockGroup>& groups,
                        int deadTimeMs) {
    const std::optional<CommandParts> parts = Parts(command);
    if (!parts || groups.empty()) return {{{std::string(command), 0, false}}, std::nullopt};
    // The local key ("K") toggles whatever 1 or 2 says; "*" and ":n" switch back later.
    const bool toggles = parts->suffix == relay::kLocalKeySuffix;
    const bool switchesBack = !parts->suffix.empty() && !toggles;
    const bool mayTurnOnNow = parts->on || toggles;
    const bool turnsOnLater = !parts->on && switchesBack;
    // An all-channel command that could turn any channel on is refused on a board with groups;
    // all-off passes as one step.
    if (parts->channel == 0) {
        if (mayTurnOnNow || turnsOnLater)
            return {{},
                    "all-on is refused on a board with interlocks (" + InterlockGroupsText(groups) +
                        ")"};
        return {{{std::string(command), 0, false}}, std::nullopt};
    }
    // others is the union of every group that holds the channel, without the channel itself; the
    // set removes duplicates and sorts. For example, with groups {1,2} and {2,3}, channel 2 gives
    // {1,3}.
    std::set<int> others;
    for (const InterlockGroup& group : groups) {
        if (std::find(group.begin(), group.end(), parts->channel) == group.end()) continue;
        for (const int member : group)
            if (member != parts->channel) others.insert(member);
    }
    if (others.empty() || !(mayTurnOnNow || turnsOnLater))
        return {{{std::string(command), 0, false}}, std::nullopt};
    // This is refused because the board would switch the channel on by itself later, and no
    // switch-off steps could be placed before that.
    if (turnsOnLater)
        return {{},
                "channel " + std::to_string(parts->channel) + " is interlocked with channels " +
                    Joined({others.begin(), others.end()}, ", ") + ": \"" + std::string(command) +
                    "\" would let the board switch it on by itself later"};
    // For example, with groups {1,2} and {2,3}, "1" on channel 2 and a dead time of 100 ms, the
    // steps are: switch off 1 and switch off 3, each with 0 ms and marked true, then the command
    // with 100 ms.
    CommandPlan plan;
    for (const int other : others)
        plan.steps.push_back({relay::BuildChannelCommand(other, false, ""), 0, true});
    plan.steps.push_back({std::string(command), deadTimeMs, false});
    return plan;
}

std::vector<std::vector<int>> InterlockBreaches(const std::vector<InterlockGroup>& groups,
                                                const ChannelStates& states) {
    std::vector<std::vector<int>> breaches;
    for (const InterlockGroup& group : groups) {
        std::vector<int> on;
        for (const int member : group)
            if (states[member - 1] == ChannelState::kOn) on.push_back(member);
        if (on.size() >= 2) breaches.push_back(std::move(on));
    }
    return breaches;
}

std::optional<std::vector<InterlockGroup>> ParseInterlockGroups(std::string_view text,
                                                                std::string* fault) {
    std::vector<InterlockGroup> groups;
    std::size_t start = 0;
    // Using <= reads a final segment even when it is empty. After the last segment, start is size
    // + 1 and the loop ends.
    while (start <= text.size()) {
        std::size_t end = text.find(';', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view groupText = text.substr(start, end - start);
        start = end + 1;
        // Only a trailing empty segment after at least one group is skipped. "1,2;" gives one
        // group, while "1,2;;3,4" parses its empty middle segment and fails.
        if (Trim(groupText).empty() && end == text.size() && !groups.empty()) break;
        InterlockGroup group;
        std::size_t from = 0;
        while (from <= groupText.size()) {
            std::size_t comma = groupText.find(',', from);
            if (comma == std::string_view::npos) comma = groupText.size();
            const std::string_view word = Trim(groupText.substr(from, comma - from));
            from = comma + 1;
            const std::optional<int> read = BoundedNumber(word, 1, relay::kMaxChannels);
            if (!read) {
                *fault =
                    "interlock takes groups of channel numbers from 1 to 16, the channels "
                    "of a group separated by \",\" and the groups by \";\" (\"1,2; 3,4\")";
                return std::nullopt;
            }
            const int channel = *read;
            // The same channel may appear in two different groups; only repeats within one group
            // are refused.
            if (std::find(group.begin(), group.end(), channel) != group.end()) {
                *fault =
                    "interlock names channel " + std::to_string(channel) + " twice in one group";
                return std::nullopt;
            }
            group.push_back(channel);
        }
        if (group.size() < 2) {
            *fault = "an interlock group needs at least two channels";
            return std::nullopt;
        }
        groups.push_back(std::move(group));
    }
    return groups;
}

// Writes groups as "1,2; 3,4", a form that ParseInterlockGroups reads back.
std::string InterlockGroupsText(const std::vector<InterlockGroup>& groups) {
    std::string text;
    for (const InterlockGroup& group : groups) {
        if (!text.empty()) text += "; ";
        text += Joined(group, ",");
    }
    return text;
}

}  // namespace relayd
