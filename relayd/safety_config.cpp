/*
 * Reads a board section's safety keys and [relayd]'s journal-days, and checks finished interlock
 * groups against a board's channel count. Both readers return {known, fault}: known false means
 * the key is not theirs, so the caller can try another reader. A fault is returned only with known
 * true.
 */
#include "relayd/safety_config.h"

#include "relayd/bounded_number.h"

namespace relayd {

// Returns known for all three of its keys, even when the value is bad. A bad value leaves safety
// unchanged and returns the reason as the fault.
SafetyKey ReadSafetyKey(SafetyConfig& safety, const std::string& key, const std::string& value) {
    if (key == "interlock") {
        std::string fault;
        const std::optional<std::vector<InterlockGroup>> groups =
            ParseInterlockGroups(value, &fault);
        if (!groups) return {true, fault};
        // The whole group list is replaced, so when interlock appears twice only the last one
        // counts.
        safety.interlocks = *groups;
        return {true, {}};
    }
    if (key == "interlock-ms") {
        const std::optional<int> ms = BoundedNumber(value, 0, kMaxInterlockMs);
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
    const std::optional<int> days = BoundedNumber(value, 0, kMaxJournalDays);
    if (!days)
        return {true, "journal-days takes 0 (no journal) to " + std::to_string(kMaxJournalDays)};
    journalDays = *days;
    return {true, {}};
}

// Only the upper bound is checked, and the first offending member found is reported. For example,
// interlock = 1,2; 3,9 on an 8-channel board gives "interlock names channel 9, but the board has 8
// channels".
std::optional<std::string> SafetyFault(const SafetyConfig& safety, int channels) {
    for (const InterlockGroup& group : safety.interlocks)
        for (const int member : group)
            if (member > channels)
                return "interlock names channel " + std::to_string(member) +
                       ", but the board has " + std::to_string(channels) + " channels";
    return std::nullopt;
}

}  // namespace relayd
