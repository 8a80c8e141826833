/*
 * Parses board commands by matching a small grammar at the start of a text. MatchCommand reports
 * whether the text begins with a whole command, with a start that more bytes could finish, with a
 * malformed suffix, or with nothing. ParseBoardCommand accepts a text only when one whole command
 * spans all of it. SplitBoardStream walks a byte stream with the same matcher, cutting out
 * commands and garbage runs and keeping an unfinished end as a tail.
 */
#include "sim/board_command.h"

namespace sim {

namespace {

// Channel 1..16 for a channel code, 0 for "X", -1 for anything else.
int ChannelForCode(char code) {
    if (code >= '1' && code <= '9') return code - '0';
    if (code >= 'A' && code <= 'G') return code - 'A' + 10;
    if (code == 'X') return 0;
    return -1;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Result of matching the grammar at the start of a text.
struct Match {
    // kPartial always has length 0 and arises only where the text ends: after a lone "0", "1" or
    // "2", or after a "1x:" or "2x:" with nothing following.
    enum Outcome { kNone, kPartial, kComplete, kMalformed } outcome = kNone;
    size_t length = 0;  // bytes taken for kComplete and kMalformed
    BoardCommand command;
};

constexpr size_t kMaxDelayDigits = 5;
constexpr int kMaxDelay = 65535;

// Matches the longest command at the start of text.
Match MatchCommand(std::string_view text) {
    Match m;
    if (text.empty()) return m;
    if (text[0] == '0') {
        if (text.size() == 1) return {Match::kPartial, 0, {}};
        if (text[1] == '0') return {Match::kComplete, 2, {}};
        return m;
    }
    if (text[0] != '1' && text[0] != '2') return m;
    if (text.size() == 1) return {Match::kPartial, 0, {}};
    const int channel = ChannelForCode(text[1]);
    if (channel < 0) return m;
    m.command.kind = text[0] == '1' ? CommandKind::kOn : CommandKind::kOff;
    m.command.channel = channel;
    m.outcome = Match::kComplete;
    m.length = 2;
    if (text.size() == 2) return m;
    if (text[2] == '*' || text[2] == 'K') {
        m.command.suffix = text[2] == '*' ? SuffixKind::kPulse : SuffixKind::kKey;
        m.length = 3;
        return m;
    }
    if (text[2] != ':') return m;
    size_t end = 3;
    while (end < text.size() && end - 3 < kMaxDelayDigits && IsDigit(text[end])) ++end;
    if (end == 3) {
        // A colon at the very end may still get its digits in the next read.
        if (text.size() == 3) return {Match::kPartial, 0, {}};
        // A colon followed by a non-digit takes three bytes as malformed: "13:x" yields garbage
        // "13:", then "x".
        return {Match::kMalformed, 3, {}};
    }
    const int delay = std::stoi(std::string(text.substr(3, end - 3)));
    // Five digits reach at most 99999, which fits an int; a larger value consumes all its digits,
    // so none of them starts a new command.
    if (delay > kMaxDelay) return {Match::kMalformed, end, {}};
    m.command.suffix = delay == 0 ? SuffixKind::kNone : SuffixKind::kDelay;
    m.command.delaySeconds = delay;
    m.length = end;
    return m;
}

}  // namespace

std::optional<BoardCommand> ParseBoardCommand(std::string_view text) {
    const Match m = MatchCommand(text);
    if (m.outcome != Match::kComplete || m.length != text.size()) return std::nullopt;
    return m.command;
}

SplitResult SplitBoardStream(std::string_view bytes) {
    SplitResult result;
    std::string garbage;
    auto flushGarbage = [&] {
        if (garbage.empty()) return;
        result.tokens.push_back({garbage, true});
        garbage.clear();
    };
    size_t pos = 0;
    // Example "0113": "0" followed by "1" matches nothing, so "0" becomes garbage; "113" then
    // matches "11", and "3" becomes garbage, giving garbage "0", command "11" and garbage "3".
    while (pos < bytes.size()) {
        const std::string_view rest = bytes.substr(pos);
        const Match m = MatchCommand(rest);
        switch (m.outcome) {
            case Match::kComplete:
                flushGarbage();
                result.tokens.push_back({std::string(rest.substr(0, m.length)), false});
                pos += m.length;
                break;
            case Match::kMalformed:
                garbage += rest.substr(0, m.length);
                pos += m.length;
                break;
            case Match::kPartial:
                flushGarbage();
                // A partial match happens only at the end of the bytes, so the tail is everything
                // left.
                result.tail = std::string(rest);
                return result;
            case Match::kNone:
                garbage += rest[0];
                ++pos;
                break;
        }
    }
    flushGarbage();
    return result;
}

}  // namespace sim
