// A board's safety keys in relayd's configuration: interlock groups, their dead time and the
// start-up rule. Qt-free; the configuration reader hands these keys over.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "relayd/interlock.h"

namespace relayd {

// How long journal entries are kept when [relayd] does not say, in days; 0 keeps no journal.
inline constexpr int kDefaultJournalDays = 90;
inline constexpr int kMaxJournalDays = 36500;

// What relayd does to a board's relays once it is first linked.
enum class OnStart {
    kKeep,     // touch nothing
    kOff,      // switch every relay off
    kRestore,  // re-apply the states last commanded through relayd (from the journal)
};

// The safety keys of one [board NAME] section.
struct SafetyConfig {
    std::vector<InterlockGroup> interlocks;  // interlock = 1,2; 3,4
    int interlockMs = kDefaultInterlockMs;   // interlock-ms
    OnStart onStart = OnStart::kKeep;        // on-start

    bool operator==(const SafetyConfig&) const = default;
};

// How the reader took one key.
struct SafetyKey {
    bool known = false;  // one of the safety keys
    std::string fault;   // empty when the value was taken
};

// Takes interlock, interlock-ms or on-start into safety.
SafetyKey ReadSafetyKey(SafetyConfig& safety, const std::string& key, const std::string& value);

// Takes journal-days of [relayd].
SafetyKey ReadJournalKey(int& journalDays, const std::string& key, const std::string& value);

// What is wrong with the finished section's safety keys for a board of this many channels.
std::optional<std::string> SafetyFault(const SafetyConfig& safety, int channels);

}  // namespace relayd
