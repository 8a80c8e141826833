// Schedules: a channel switched on and off by the clock, in the machine's local time, right
// across daylight-saving changes. Qt-free; the time zone is the process's (TZ), so a test
// sets it.
#pragma once

#include <array>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "relayd/safety_config.h"

namespace relayd {

// Minutes since local midnight.
using DayMinute = int;

// One [schedule NAME] section.
struct ScheduleConfig {
    std::string name;
    int line = 0;  // of the section header, for messages
    std::string board;
    int channel = 0;
    std::optional<DayMinute> on;   // on = HH:MM
    std::optional<DayMinute> off;  // off = HH:MM; at or before on: the next day
    std::array<bool, 7> days{true, true, true, true, true, true, true};  // by tm_wday, 0 Sunday

    bool operator==(const ScheduleConfig&) const = default;
};

// One switch a schedule makes.
struct ScheduledSwitch {
    std::time_t at = 0;
    bool on = false;

    bool operator==(const ScheduledSwitch&) const = default;
};

// The schedule's switches after `from` up to and including `to`, in time order. The days
// name the days of the on time (of the off time when there is no on); a local time that
// occurs twice (autumn) switches at its first occurrence, one that does not occur (spring)
// when the clock jumps over it.
std::vector<ScheduledSwitch> SwitchesBetween(const ScheduleConfig& schedule, std::time_t from,
                                             std::time_t to);

// The state the schedule puts in force at now: that of its last switch within the week
// before; nothing when it had none.
std::optional<bool> StateInForce(const ScheduleConfig& schedule, std::time_t now);

// The schedule's first switch after now, within the next eight days.
std::optional<ScheduledSwitch> NextSwitch(const ScheduleConfig& schedule, std::time_t now);

// Takes board, channel, on, off or days into schedule.
SafetyKey ReadScheduleKey(ScheduleConfig& schedule, const std::string& key,
                          const std::string& value);

// What is wrong with a finished section (given which keys it had).
std::optional<std::string> ScheduleFault(const ScheduleConfig& schedule, bool hasBoard,
                                         bool hasChannel);

}  // namespace relayd
