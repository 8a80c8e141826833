// What a command leaves each relay at, as far as relayd commanded it, and the commands a
// board's start-up rule sends once it is linked. Qt-free.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "relayd/safety_config.h"

namespace relayd {

// Channel -> on, as relayd last commanded it.
using CommandedStates = std::map<int, bool>;

// The states a command leaves channels 1..16 at once it has run its course: "1k"/"2k" (and
// "1X"/"2X" for all 16) on/off; a pulse ("*", ":n") the opposite of its switch; the local
// key ("K") and the state query nothing known.
CommandedStates StatesAfter(std::string_view command);

// The commands the rule sends to a board of this many channels: nothing for keep, all-off
// for off, for restore each commanded channel's "1k" or "2k" (none when nothing is known).
std::vector<std::string> StartCommands(OnStart rule, int channels,
                                       const CommandedStates& commanded);

}  // namespace relayd
