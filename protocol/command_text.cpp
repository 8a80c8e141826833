/*
 * Scans one command at the front of a byte stream, returning its length, a need for more bytes, or
 * one byte to skip. CommandTextFault reuses the scan to require exactly one command, then checks
 * the delay's range.
 */
#include "protocol/command_text.h"

#include <charconv>

namespace relay {

namespace {

// Digits past the fifth are not part of the delay; they begin whatever follows.
constexpr std::size_t kMaxDelayDigits = 5;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Length of the suffix at the start of rest (the bytes after "1k"/"2k"); nothing while a
// ":" waits for its first digit.
std::optional<std::size_t> SuffixLength(std::string_view rest) {
    // No bytes after the channel code means a bare two-byte command that is already whole.
    if (rest.empty()) return 0;
    if (rest.starts_with(kMomentarySuffix) || rest.starts_with(kLocalKeySuffix)) return 1;
    // Any other byte after the code ends the command at two bytes and is left for the next scan.
    if (rest[0] != kDelayMarker) return 0;
    std::size_t digits = 0;
    while (digits < kMaxDelayDigits && 1 + digits < rest.size() && IsDigit(rest[1 + digits]))
        ++digits;
    if (digits == 0) {
        // ":" at the end waits for its digits; ":" before anything else is no suffix.
        if (rest.size() == 1) return std::nullopt;
        return 0;
    }
    return 1 + digits;
}

}  // namespace

CommandScan ScanCommand(std::string_view bytes) {
    if (bytes.empty()) return {ScanResult::kIncomplete, 0};
    const char first = bytes[0];
    // A leading byte other than 0, 1 or 2 is skipped one byte at a time until a command can start.
    if (first != '0' && first != '1' && first != '2') return {ScanResult::kNoCommand, 1};
    if (bytes.size() < 2) return {ScanResult::kIncomplete, 0};
    if (first == '0') {
        if (bytes[1] == '0') return {ScanResult::kCommand, kStateQuery.size()};
        return {ScanResult::kNoCommand, 1};
    }
    // The second byte must be a channel code or the all-channels code; for example "1Z" skips only
    // the "1".
    if (ChannelOfCode(bytes[1]) == 0 && bytes[1] != kAllChannelsCode)
        return {ScanResult::kNoCommand, 1};
    const std::optional<std::size_t> suffix = SuffixLength(bytes.substr(2));
    if (!suffix) return {ScanResult::kIncomplete, 0};
    // For example, "13:120" scans as a command of 6 bytes and "1A*" as one of 3.
    return {ScanResult::kCommand, 2 + *suffix};
}

bool IsSwitchingCommand(std::string_view command) {
    return !command.empty() && (command[0] == '1' || command[0] == '2');
}

std::optional<std::string> CommandTextFault(std::string_view text) {
    const CommandScan scan = ScanCommand(text);
    // Trailing bytes after a whole command, such as "1A*x", also fail here.
    if (scan.result != ScanResult::kCommand || scan.length != text.size())
        return "not one command: \"00\", or 1 or 2, a channel code 1-9, A-G or X, then "
               "optionally *, K or :n";
    const std::size_t colon = text.find(kDelayMarker);
    if (colon != std::string_view::npos) {
        int seconds = 0;
        // The scan allows at most five digits, so the value fits an int. ":0" parses to 0 and is
        // refused as out of range.
        std::from_chars(text.data() + colon + 1, text.data() + text.size(), seconds);
        if (seconds < 1 || seconds > kMaxDelaySeconds)
            return "the delay :n takes 1 to " + std::to_string(kMaxDelaySeconds) + " seconds";
    }
    return std::nullopt;
}

}  // namespace relay
