// Interlocks: groups of a board's channels of which at most one may be on. Every command for
// the board, whatever route it came by, is planned here before it is sent. Qt-free.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "relayd/channel_state.h"

namespace relayd {

// Dead time between switching a group's other members off and switching one on, when the
// board's section does not say, and its bounds, in milliseconds. 500 ms outlasts the release
// time of the contactors such boards usually drive (tens of ms) with a wide margin.
inline constexpr int kDefaultInterlockMs = 500;
inline constexpr int kMaxInterlockMs = 60000;

// Channels of which at most one may be on at a time.
using InterlockGroup = std::vector<int>;

// One command text to write, and how long to wait before writing it.
struct PlannedStep {
    std::string command;
    int waitBeforeMs = 0;
    bool interlock = false;  // written by the interlock, not asked for by the source

    bool operator==(const PlannedStep&) const = default;
};

// What becomes of one command: the steps to write, or why it is refused.
struct CommandPlan {
    std::vector<PlannedStep> steps;
    std::optional<std::string> refusal;

    bool operator==(const CommandPlan&) const = default;
};

// Plans one command text (already known to be one command of the protocol): a command that
// may switch a member on first switches the other members of its groups off, then, after
// deadTimeMs, the command itself; all-on, and commands after which the board itself would
// switch a member on later, are refused with a reason.
CommandPlan PlanCommand(std::string_view command, const std::vector<InterlockGroup>& groups,
                        int deadTimeMs);

// The groups' members that are on together, one list per group in breach (empty: none).
std::vector<std::vector<int>> InterlockBreaches(const std::vector<InterlockGroup>& groups,
                                                const ChannelStates& states);

// Reads "1,2; 3,4" into groups of 2 or more distinct channels from 1 to 16; nothing with a
// reason otherwise.
std::optional<std::vector<InterlockGroup>> ParseInterlockGroups(std::string_view text,
                                                                std::string* fault);

// The groups as written in the configuration: "1,2; 3,4".
std::string InterlockGroupsText(const std::vector<InterlockGroup>& groups);

}  // namespace relayd
