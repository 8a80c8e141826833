/*
 * Parses a whole number by stripping optional blanks and then a hex prefix or a plus sign, and
 * lets from_chars read the rest, which must be used up entirely and fall within the caller's
 * range.
 */
#include "platform/number_text.h"

#include <charconv>
#include <system_error>

namespace platform {

namespace {

constexpr std::string_view kBlanks = " \t";

bool HasHexPrefix(std::string_view text) {
    // Needs more than two characters, so a bare "0x" is no prefix: base 10 then reads "0" and
    // fails on the "x" left over.
    return text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

}  // namespace

std::optional<std::int64_t> ParseNumber(std::string_view text, const NumberRules& rules) {
    if (rules.blanksAround) {
        const std::size_t first = text.find_first_not_of(kBlanks);
        if (first == std::string_view::npos) return std::nullopt;
        text = text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
    }
    int base = 10;
    bool minusAllowed = rules.minusSign;
    if (rules.hexPrefix && HasHexPrefix(text)) {
        base = 16;
        // After "0x" the minus check must refuse "0x-1", and after "+" it must refuse "+-5",
        // because from_chars would read that "-" itself.
        minusAllowed = false;
        text.remove_prefix(2);
    } else if (rules.plusSign && text.starts_with('+')) {
        minusAllowed = false;
        text.remove_prefix(1);
    }
    // from_chars reads a leading "-" itself and no "+": the "-" is the only sign to check.
    if (text.empty() || (text[0] == '-' && !minusAllowed)) return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (value < rules.min || value > rules.max) return std::nullopt;
    return value;
}

}  // namespace platform
