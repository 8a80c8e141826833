/*
 * Converts the text given to --since into epoch milliseconds. A text that ends in s, m, h or d is
 * a span counted back from nowMs; any other text must be a date, with an optional time, at fixed
 * character positions, which mktime reads as local time. Digits reads those fixed fields and
 * rejects non-digits and fields that run past the end.
 */
#include "ctl/since_time.h"

#include <charconv>
#include <ctime>
#include <string>

namespace ctl {

namespace {

constexpr long long kMsPerSecond = 1000;

// Seconds in one unit of a span.
std::optional<long long> UnitSeconds(char unit) {
    // Example: "90m" gives 60, so SinceMs returns nowMs - 90 * 60 * 1000 = nowMs - 5,400,000.
    switch (unit) {
        case 's':
            return 1;
        case 'm':
            return 60;
        case 'h':
            return 60 * 60;
        case 'd':
            return 24 * 60 * 60;
        default:
            return std::nullopt;
    }
}

// The digits at text[at, at + count) as a number.
std::optional<int> Digits(std::string_view text, std::size_t at, std::size_t count) {
    // This bounds check keeps the indexing below inside the text, so a date that is cut short
    // yields nothing.
    if (at + count > text.size()) return std::nullopt;
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

}  // namespace

std::optional<long long> SinceMs(std::string_view text, long long nowMs) {
    // At least two characters, so that a count stands before the unit; a lone "d" falls through to
    // the date parser and fails there.
    if (text.size() >= 2) {
        if (const std::optional<long long> unit = UnitSeconds(text.back())) {
            long long count = 0;
            const auto [end, error] =
                std::from_chars(text.data(), text.data() + text.size() - 1, count);
            // from_chars must consume everything before the unit, so "5xm" fails; from_chars
            // accepts a leading minus, so the front check is what rejects "-5m".
            if (error == std::errc() && end == text.data() + text.size() - 1 && count >= 0 &&
                text.front() != '-')
                return nowMs - count * *unit * kMsPerSecond;
            // A text that ends in a unit letter is never tried as a date.
            return std::nullopt;
        }
    }
    // YYYY-MM-DD[( |T)HH:MM[:SS]]
    const std::optional<int> year = Digits(text, 0, 4);
    const std::optional<int> month = Digits(text, 5, 2);
    const std::optional<int> day = Digits(text, 8, 2);
    // text[4] and text[7] are in range here, because Digits for the day succeeds only when the
    // text has at least 10 characters.
    if (!year || !month || !day || text[4] != '-' || text[7] != '-') return std::nullopt;
    std::tm local{};
    local.tm_year = *year - 1900;
    local.tm_mon = *month - 1;
    local.tm_mday = *day;
    // -1 lets mktime decide whether daylight saving time applies on that date.
    local.tm_isdst = -1;
    // A date alone gives midnight, because local was zero-initialised.
    if (text.size() > 10) {
        const std::optional<int> hour = Digits(text, 11, 2);
        const std::optional<int> minute = Digits(text, 14, 2);
        if ((text[10] != ' ' && text[10] != 'T') || !hour || !minute || text[13] != ':')
            return std::nullopt;
        local.tm_hour = *hour;
        local.tm_min = *minute;
        if (text.size() > 16) {
            const std::optional<int> second = Digits(text, 17, 2);
            // With seconds, the text must be exactly 19 characters long; without them, exactly 16,
            // so trailing text is rejected.
            if (text[16] != ':' || !second || text.size() != 19) return std::nullopt;
            local.tm_sec = *second;
        } else if (text.size() != 16) {
            return std::nullopt;
        }
    }
    // Days are only checked against 1..31 here; the month's real length is checked after mktime.
    if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || local.tm_hour > 23 ||
        local.tm_min > 59 || local.tm_sec > 59)
        return std::nullopt;
    // A copy is kept because mktime normalises local in place.
    const std::tm asked = local;
    const std::time_t seconds = std::mktime(&local);
    // mktime moves a day that does not exist (31 April) into the next month.
    if (seconds == -1 || local.tm_mday != asked.tm_mday) return std::nullopt;
    return static_cast<long long>(seconds) * kMsPerSecond;
}

}  // namespace ctl
