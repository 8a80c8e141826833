#include "relayd/safety_config.h"

#include <charconv>

namespace relayd {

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
        int ms = 0;
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), ms);
        if (value.empty() || error != std::errc() || end != value.data() + value.size() || ms < 0 ||
            ms > kMaxInterlockMs)
            return {true, "interlock-ms takes 0 to " + std::to_string(kMaxInterlockMs)};
        safety.interlockMs = ms;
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

std::optional<std::string> SafetyFault(const SafetyConfig& safety, int channels) {
    for (const InterlockGroup& group : safety.interlocks)
        for (const int member : group)
            if (member > channels)
                return "interlock names channel " + std::to_string(member) +
                       ", but the board has " + std::to_string(channels) + " channels";
    return std::nullopt;
}

}  // namespace relayd
