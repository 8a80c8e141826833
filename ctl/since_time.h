// The time `relayctl log --since TIME` names: a local date and time, or a span before now.
#pragma once

#include <optional>
#include <string_view>

namespace ctl {

// Milliseconds since the epoch for "YYYY-MM-DD", "YYYY-MM-DD HH:MM[:SS]" (or with "T"),
// read in the machine's local time, or for "N" followed by s, m, h or d: that long before
// nowMs. Nothing for any other text.
std::optional<long long> SinceMs(std::string_view text, long long nowMs);

}  // namespace ctl
