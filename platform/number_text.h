// Whole numbers written as text, stored (Config.ini, the per-user store) or typed (relayctl's
// arguments): one parser, with the spellings each caller accepts as its rules. It lives here,
// below settings/ and ctl/ alike, because protocol/ holds only the board's own language.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace platform {

// What a text may hold besides decimal digits, and the range its value must fall in.
struct NumberRules {
    bool blanksAround = false;  // blanks and tabs before and after the number are ignored
    bool plusSign = false;      // a decimal number may begin with "+"
    bool minusSign = false;     // a decimal number may begin with "-"
    bool hexPrefix = false;     // "0x"/"0X" and hexadecimal digits, without a sign, is a number
    std::int64_t min = std::numeric_limits<std::int32_t>::min();  // the smallest value taken
    std::int64_t max = std::numeric_limits<std::int32_t>::max();  // the largest value taken
};

// The number the whole text spells under the rules; nothing for any other text: junk before
// or after the digits ("12abc", "1.5"), a sign the rules do not allow ("+-5", "-0x10",
// "0x-1"), "0x" without digits, no digits at all, or a value outside [min, max] (never
// wrapped around). Leading zeros are decimal ("010" is 10).
std::optional<std::int64_t> ParseNumber(std::string_view text, const NumberRules& rules);

}  // namespace platform
