#include "relayd/safety_config.h"

#include <charconv>

namespace relayd {

namespace {

// The whole text as a number within [min, max].
std::optional<int> Bounded(const std::string& value, int min, int max) {
    int number = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (value.empty() || error != std::errc() || end != value.data() + value.size() ||
        number < min || number > max)
        return std::nullopt;
    return number;
}

}  // namespace

SafetyKey ReadSafetyKey(SafetyConfig& safety, const std::string& key, const std::string& value) {
    if (key == "interlock") {
        std::string fault;
        const std::optional<std::vector<InterlockGroup>> groups =
            ParseInterlockGroups(value, &fault);
        if (!groups) return {true, fault};
        safety.interlocks = *groups;
        return {true, {}};
    }
    if (key == "interlock-ms") {
        const std::optional<int> ms = Bounded(value, 0, kMaxInterlockMs);
        if (!ms) return {true, "interlock-ms takes 0 to " + std::to_string(kMaxInterlockMs)};
        safety.interlockMs = *ms;
        return {true, {}};
    }
    if (key == "on-start") {
        if (value == "keep")
            safety.onStart = OnStart::kKeep;
        else if (value == "off")
            safety.onStart = OnStart::kOff;
        else if (value == "restore")
            safety.onStart = OnStart::kRestore;
        else
            return {true, "on-start takes keep, off or restore"};
        return {true, {}};
    }
    return {false, {}};
}

SafetyKey ReadJournalKey(int& journalDays, const std::string& key, const std::string& value) {
    if (key != "journal-days") return {false, {}};
    const std::optional<int> days = Bounded(value, 0, kMaxJournalDays);
    if (!days)
        return {true, "journal-days takes 0 (no journal) to " + std::to_string(kMaxJournalDays)};
    journalDays = *days;
    return {true, {}};
}

std::optional<std::string> SafetyFault(const SafetyConfig& safety, int channels) {
    for (const InterlockGroup& group : safety.interlocks)
        for (const int member : group)
            if (member > channels)
                return "interlock names channel " + std::to_string(member) +
                       ", but the board has " + std::to_string(channels) + " channels";
    return std::nullopt;
}

}  // namespace relayd
