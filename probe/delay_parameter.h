// The delay parameter of relayprobe's commands: the operator types seconds, the board takes
// a whole number of seconds from 1 to 65535 after ":".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/relay_protocol.h"

namespace probe {

// The text without its leading and trailing blanks (spaces and tabs).
std::string_view TrimDelayText(std::string_view text);

// A trimmed delay text as a signed 32-bit integer: an optionally signed decimal number
// ("5", "-3", "+07", "2.5", "5.", ".5"), rounded to the nearest integer with halves to even.
// nullopt when the text is no such number or the rounded value lies beyond 32 bits.
std::optional<std::int32_t> RoundDelay(std::string_view text);

// The seconds a trimmed delay text adds as ":n" suffix: its rounded value when in 1..65535.
std::optional<std::int32_t> DelaySuffixSeconds(std::string_view text);

// Result of checking the delay before a send.
struct DelayCheck {
    bool accepted = false;   // false: "延时参数应该是1-65535的整数"
    std::int32_t value = 0;  // the normalised value written back into the delay box
};

// The send-time check of a trimmed delay text: empty counts as "0"; a number up to 65535
// passes (0 and negative numbers included); anything else is refused.
DelayCheck CheckDelayForSend(std::string_view text);

}  // namespace probe
