/*
 * Turns typed delay text into whole seconds: the sign and one decimal point are parsed by hand in
 * exact digits, the value is rounded half to even and checked against 32 bits, and then against
 * the range of the suffix or of the send-time check.
 */
#include "probe/delay_parameter.h"

#include <algorithm>
#include <limits>

namespace probe {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool AllDigits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), IsDigit);
}

}  // namespace

std::string_view TrimDelayText(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::optional<std::int32_t> RoundDelay(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    const auto point = text.find('.');
    std::string_view whole = text.substr(0, point);
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    // A lone sign or "." has neither part and is refused; a second point lands in the fraction, as
    // in "1.2.3", and fails the digit test.
    if ((whole.empty() && fraction.empty()) || !AllDigits(whole) || !AllDigits(fraction))
        return std::nullopt;

    // Worked in exact decimal digits, so a long text is judged by its value, not by a double.
    whole.remove_prefix(std::min(whole.find_first_not_of('0'), whole.size()));
    // Once leading zeros are gone, more than ten digits already exceed 32 bits, while ten digits
    // fit in int64 without overflow until the range check below.
    if (whole.size() > 10) return std::nullopt;
    std::int64_t magnitude = 0;
    for (const char digit : whole) magnitude = magnitude * 10 + (digit - '0');

    if (!fraction.empty()) {
        const bool aboveHalf =
            fraction[0] > '5' ||
            (fraction[0] == '5' && fraction.find_first_not_of('0', 1) != std::string_view::npos);
        const bool exactlyHalf =
            fraction[0] == '5' && fraction.find_first_not_of('0', 1) == std::string_view::npos;
        // Half to even on the magnitude: "2.5" stays 2, "3.5" becomes 4, "2.51" becomes 3, since
        // any non-zero digit after the 5 puts it above half.
        if (aboveHalf || (exactlyHalf && magnitude % 2 == 1)) ++magnitude;
    }

    // The sign is applied after rounding, so "-2.5" gives -2 and "-3.5" gives -4.
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

std::optional<std::int32_t> DelaySuffixSeconds(std::string_view text) {
    const std::optional<std::int32_t> seconds = RoundDelay(text);
    if (seconds && *seconds >= 1 && *seconds <= relay::kMaxDelaySeconds) return seconds;
    return std::nullopt;
}

DelayCheck CheckDelayForSend(std::string_view text) {
    // Empty text passes as 0, and zero and negatives pass unchanged; only values above
    // kMaxDelaySeconds or text that is no number are refused.
    const std::optional<std::int32_t> value = RoundDelay(text.empty() ? "0" : text);
    if (!value || *value > relay::kMaxDelaySeconds) return {};
    return {true, *value};
}

}  // namespace probe
