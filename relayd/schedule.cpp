#include "relayd/schedule.h"

#include <algorithm>
#include <charconv>

#include "protocol/relay_protocol.h"
#include "relayd/bounded_number.h"

namespace relayd {

namespace {

constexpr int kMinutesPerHour = 60;
constexpr int kHoursPerDay = 24;
constexpr int kDaysPerWeek = 7;
constexpr int kSecondsPerMinute = 60;
// Noon: a time every local day has once, to step from day to day.
constexpr int kNoon = 12;
// How far back StateInForce and forward NextSwitch look, in days.
constexpr int kLookDays = 8;
constexpr const char* kDayNames[kDaysPerWeek] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};

// A local calendar day.
struct LocalDay {
    int year = 0;  // since 1900, as in std::tm
    int month = 0;
    int day = 0;
    int weekday = 0;  // 0 Sunday
};

// The local day `offset` days after the one `time` falls on.
LocalDay DayOf(std::time_t time, int offset) {
    std::tm local{};
    localtime_r(&time, &local);
    std::tm noon{};
    noon.tm_year = local.tm_year;
    noon.tm_mon = local.tm_mon;
    noon.tm_mday = local.tm_mday + offset;
    noon.tm_hour = kNoon;
    noon.tm_isdst = -1;
    std::mktime(&noon);
    return {noon.tm_year, noon.tm_mon, noon.tm_mday, noon.tm_wday};
}

// Local hour and minute of a time as minutes since midnight, and whether it falls on day.
bool IsAt(std::time_t time, const LocalDay& day, DayMinute minute) {
    std::tm local{};
    localtime_r(&time, &local);
    return local.tm_year == day.year && local.tm_mon == day.month && local.tm_mday == day.day &&
           local.tm_hour * kMinutesPerHour + local.tm_min == minute;
}

std::time_t Guess(const LocalDay& day, DayMinute minute, int isDst) {
    std::tm local{};
    local.tm_year = day.year;
    local.tm_mon = day.month;
    local.tm_mday = day.day;
    local.tm_hour = minute / kMinutesPerHour;
    local.tm_min = minute % kMinutesPerHour;
    local.tm_isdst = isDst;
    return std::mktime(&local);
}

// The instant day's local clock shows minute: the first one when it shows it twice, the
// jump when it skips it.
std::time_t InstantOf(const LocalDay& day, DayMinute minute) {
    // Read as standard and as summer time: where the clock shows the minute, one or both fit.
    const std::time_t standard = Guess(day, minute, 0);
    const std::time_t summer = Guess(day, minute, 1);
    const bool standardFits = IsAt(standard, day, minute);
    const bool summerFits = IsAt(summer, day, minute);
    if (standardFits && summerFits) return std::min(standard, summer);
    if (standardFits) return standard;
    if (summerFits) return summer;
    // Skipped: the first minute between the two readings at which the clock is past it.
    std::time_t at = std::min(standard, summer);
    const std::time_t last = std::max(standard, summer);
    for (; at < last; at += kSecondsPerMinute) {
        std::tm local{};
        localtime_r(&at, &local);
        if (local.tm_mday == day.day && local.tm_hour * kMinutesPerHour + local.tm_min > minute)
            break;
    }
    return at;
}

// "HH:MM" as minutes since midnight.
std::optional<DayMinute> ParseClock(const std::string& value) {
    if (value.size() != 5 || value[2] != ':') return std::nullopt;
    int hour = 0;
    int minute = 0;
    const auto [hourEnd, hourError] = std::from_chars(value.data(), value.data() + 2, hour);
    const auto [minuteEnd, minuteError] =
        std::from_chars(value.data() + 3, value.data() + 5, minute);
    if (hourError != std::errc() || hourEnd != value.data() + 2 || minuteError != std::errc() ||
        minuteEnd != value.data() + 5 || hour >= kHoursPerDay || minute >= kMinutesPerHour)
        return std::nullopt;
    return hour * kMinutesPerHour + minute;
}

std::optional<int> DayIndex(std::string_view name) {
    for (int day = 0; day < kDaysPerWeek; ++day)
        if (name == kDayNames[day]) return day;
    return std::nullopt;
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

// "mon-fri", "sat,sun", "mon,wed-fri", "daily".
std::optional<std::array<bool, kDaysPerWeek>> ParseDays(std::string_view text) {
    std::array<bool, kDaysPerWeek> days{};
    if (Trim(text) == "daily") return std::array<bool, kDaysPerWeek>{1, 1, 1, 1, 1, 1, 1};
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(',', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view item = Trim(text.substr(start, end - start));
        start = end + 1;
        const std::size_t dash = item.find('-');
        const std::optional<int> first = DayIndex(item.substr(0, dash));
        const std::optional<int> last =
            dash == std::string_view::npos ? first : DayIndex(item.substr(dash + 1));
        if (!first || !last) return std::nullopt;
        // A range may wrap over the end of the week ("fri-mon").
        for (int day = *first;; day = (day + 1) % kDaysPerWeek) {
            days[day] = true;
            if (day == *last) break;
        }
    }
    return days;
}

}  // namespace

std::vector<ScheduledSwitch> SwitchesBetween(const ScheduleConfig& schedule, std::time_t from,
                                             std::time_t to) {
    std::vector<ScheduledSwitch> switches;
    // A clock set back gives an empty span.
    if (to <= from) return switches;
    const auto keep = [&](std::time_t at, bool on) {
        if (at > from && at <= to) switches.push_back({at, on});
    };
    // From the day before from (its off may fall on the next day) to the day of to.
    const LocalDay lastDay = DayOf(to, 0);
    for (int offset = -1;; ++offset) {
        const LocalDay day = DayOf(from, offset);
        if (schedule.days[day.weekday]) {
            if (schedule.on) keep(InstantOf(day, *schedule.on), true);
            if (schedule.off) {
                const bool nextDay = schedule.on && *schedule.off <= *schedule.on;
                const LocalDay offDay =
                    nextDay ? DayOf(Guess(day, kNoon * kMinutesPerHour, -1), 1) : day;
                keep(InstantOf(offDay, *schedule.off), false);
            }
        }
        if (day.year == lastDay.year && day.month == lastDay.month && day.day == lastDay.day) break;
    }
    std::stable_sort(
        switches.begin(), switches.end(),
        [](const ScheduledSwitch& a, const ScheduledSwitch& b) { return a.at < b.at; });
    return switches;
}

std::optional<bool> StateInForce(const ScheduleConfig& schedule, std::time_t now) {
    const std::time_t weekAgo = now - static_cast<std::time_t>(kLookDays) * kHoursPerDay *
                                          kMinutesPerHour * kSecondsPerMinute;
    const std::vector<ScheduledSwitch> switches = SwitchesBetween(schedule, weekAgo, now);
    if (switches.empty()) return std::nullopt;
    return switches.back().on;
}

std::optional<ScheduledSwitch> NextSwitch(const ScheduleConfig& schedule, std::time_t now) {
    const std::time_t ahead = now + static_cast<std::time_t>(kLookDays) * kHoursPerDay *
                                        kMinutesPerHour * kSecondsPerMinute;
    const std::vector<ScheduledSwitch> switches = SwitchesBetween(schedule, now, ahead);
    if (switches.empty()) return std::nullopt;
    return switches.front();
}

SafetyKey ReadScheduleKey(ScheduleConfig& schedule, const std::string& key,
                          const std::string& value) {
    if (key == "board") {
        if (value.empty()) return {true, "board names the board of the schedule"};
        schedule.board = value;
    } else if (key == "channel") {
        const std::optional<int> channel = BoundedNumber(value, 1, relay::kMaxChannels);
        if (!channel) return {true, "channel takes a channel number from 1 to 16"};
        schedule.channel = *channel;
    } else if (key == "on" || key == "off") {
        const std::optional<DayMinute> minute = ParseClock(value);
        if (!minute) return {true, key + " takes a local time HH:MM (00:00 to 23:59)"};
        (key == "on" ? schedule.on : schedule.off) = minute;
    } else if (key == "days") {
        const auto days = ParseDays(value);
        if (!days)
            return {true,
                    "days takes daily, or days (mon, tue, wed, thu, fri, sat, sun) and ranges "
                    "(mon-fri) separated by \",\""};
        schedule.days = *days;
    } else {
        return {true, "unknown key \"" + key + "\" in [schedule " + schedule.name + "]"};
    }
    return {true, {}};
}

std::optional<std::string> ScheduleFault(const ScheduleConfig& schedule, bool hasBoard,
                                         bool hasChannel) {
    if (!hasBoard || !hasChannel)
        return "schedule \"" + schedule.name + "\" needs board and channel";
    if (!schedule.on && !schedule.off)
        return "schedule \"" + schedule.name + "\" needs on, off or both";
    return std::nullopt;
}

}  // namespace relayd
