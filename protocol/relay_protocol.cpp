/*
 * Builds command strings from channel numbers and on/off, and reads state reports. A report is
 * either a run of plain "0"/"1" digits or "HX", a two-digit byte count and upper-case hexadecimal
 * digits. CompleteReportLength decides how many received bytes form one whole report.
 * ReportTextChannels counts the channels a report text covers. DecodeStateReply turns any report
 * into exactly kMaxChannels characters "0"/"1", channel 1 first, padding with released channels.
 * TestSequence caches on/off commands for every channel.
 */
#include "protocol/relay_protocol.h"

#include <algorithm>
#include <charconv>

namespace relay {

// Channels 1 to 9 are digits and 10 upward are letters from 'A', so 12 gives 'C'. Out of range
// gives '\0'.
char ChannelCode(int channel) {
    if (channel >= 1 && channel <= 9) return static_cast<char>('0' + channel);
    if (channel >= 10 && channel <= kMaxChannels) return static_cast<char>('A' + channel - 10);
    return '\0';
}

int ChannelOfCode(char code) {
    if (code >= '1' && code <= '9') return code - '0';
    // This is the inverse of ChannelCode. Lower-case letters and '0' give 0, meaning no channel.
    if (code >= 'A' && code < 'A' + kMaxChannels - 9) return code - 'A' + 10;
    return 0;
}

std::string BuildChannelCommand(int channel, bool on, std::string_view suffix) {
    // For example, channel 3 switched on with no suffix gives "13".
    std::string command{on ? '1' : '2', ChannelCode(channel)};
    command += suffix;
    return command;
}

std::string DelaySuffix(int seconds) {
    // For example, 30 seconds gives ":30"; no range is checked here.
    return kDelayMarker + std::to_string(seconds);
}

// True for any command containing the delay marker anywhere.
bool CarriesDelay(std::string_view command) {
    return command.find(kDelayMarker) != std::string_view::npos;
}

std::string BuildAllCommand(bool on, std::string_view suffix) {
    std::string command{on ? '1' : '2', kAllChannelsCode};
    command += suffix;
    return command;
}

bool IsRepeatSafeCommand(std::string_view command) {
    // Only bare two-byte switching commands qualify; any suffix makes the result false.
    return command.size() == 2 && (command[0] == '1' || command[0] == '2') &&
           (command[1] == kAllChannelsCode || ChannelOfCode(command[1]) != 0);
}

std::string HexDigitToBits(char digit) {
    int value = -1;
    if (digit >= '0' && digit <= '9') value = digit - '0';
    if (digit >= 'A' && digit <= 'F') value = digit - 'A' + 10;
    if (value < 0) return {};
    std::string bits(4, '0');
    for (int bit = 0; bit < 4; ++bit)
        if (value & (8 >> bit)) bits[bit] = '1';
    return bits;
}

namespace {

// The byte count of an "HX" report: positions 3 and 4 as a decimal integer ("-1" counts
// as a number; anything else that does not parse whole makes the report empty).
bool ParseHexCount(std::string_view reply, int& count) {
    const std::string_view digits = reply.substr(2, 2);
    const char* first = digits.data();
    const char* last = digits.data() + digits.size();
    // The leading '+' is stepped over because from_chars does not accept it.
    if (first != last && *first == '+') ++first;
    const auto [end, error] = std::from_chars(first, last, count);
    // Both characters must be consumed, so "HX0a" has no count.
    return error == std::errc() && end == last;
}

}  // namespace

std::string DecodeStateReply(std::string_view reply) {
    std::string state;
    if (reply.starts_with(kHexReportMarker)) {
        int count = 0;
        if (ParseHexCount(reply, count)) {
            // Bytes are read only while fewer than kMaxChannels bits are collected; any excess is
            // cut by the resize below.
            for (int i = 0; i < count && state.size() < kMaxChannels; ++i) {
                // Digits at positions 2i+5 and 2i+6, counted from 1.
                const std::size_t first = 2 * static_cast<std::size_t>(i) + 4;
                // A digit beyond the end of the reply adds nothing, as does a digit that is not
                // upper-case hex.
                if (first < reply.size()) state += HexDigitToBits(reply[first]);
                if (first + 1 < reply.size()) state += HexDigitToBits(reply[first + 1]);
            }
        }
    } else {
        // A plain reply is taken as it stands, up to kMaxChannels characters.
        state = reply.substr(0, kMaxChannels);
    }
    // Padding with released channels and then resizing makes the result exactly kMaxChannels long,
    // so an empty or unreadable reply reads as all released.
    state += kAllReleased;
    state.resize(kMaxChannels);
    return state;
}

std::size_t CompleteReportLength(std::string_view received) {
    if (received.starts_with(kHexReportMarker)) {
        int count = 0;
        if (!ParseHexCount(received, count) || count < 1) return 0;
        // For example, "HX02" needs four hex digits, giving a length of 8. A count below 1, a
        // short buffer or any non-hex digit gives 0.
        const std::size_t length = 4 + 2 * static_cast<std::size_t>(count);
        if (received.size() < length) return 0;
        for (const char digit : received.substr(4, length - 4))
            if (HexDigitToBits(digit).empty()) return 0;
        return length;
    }
    constexpr std::size_t kLongReportLength = kMaxChannels;
    const std::string_view head = received.substr(0, kLongReportLength);
    // plainRun counts the leading "0"/"1" characters, and no other character in the head gives the
    // whole head.
    const std::size_t plainRun = std::min(head.find_first_not_of("01"), head.size());
    if (plainRun == kLongReportLength) return kLongReportLength;
    // A run that reaches the long length is one long report. A shorter run that still reaches the
    // short length yields a short report, and the remaining bytes are left for what follows. A
    // shorter run gives 0.
    return plainRun >= kShortReportLength ? kShortReportLength : 0;
}

std::size_t ReportTextChannels(std::string_view report) {
    constexpr std::size_t kHexHeaderLength = 4;  // "HX" and the two count digits
    constexpr std::size_t kChannelsPerHexByte = 8;
    // A plain report covers one channel per character.
    if (!report.starts_with(kHexReportMarker)) return report.size();
    if (report.size() < kHexHeaderLength) return 0;
    // Each complete pair of hex digits covers 8 channels, so "HX0200FF" gives 16 and an odd
    // trailing digit is ignored.
    return kChannelsPerHexByte * ((report.size() - kHexHeaderLength) / 2);
}

int ReportedChannelCount(std::string_view received) {
    const std::size_t channels =
        ReportTextChannels(received.substr(0, CompleteReportLength(received)));
    return static_cast<int>(std::min<std::size_t>(channels, kMaxChannels));
}

const std::array<std::string, 32>& TestSequence() {
    static const std::array<std::string, 32> sequence = [] {
        std::array<std::string, 32> commands;
        for (int channel = 1; channel <= kMaxChannels; ++channel) {
            // Each channel is switched on and then off, channel 1 first: "11", "21", "12", "22",
            // and so on.
            commands[2 * (channel - 1)] = BuildChannelCommand(channel, true, "");
            commands[2 * (channel - 1) + 1] = BuildChannelCommand(channel, false, "");
        }
        return commands;
    }();
    return sequence;
}

}  // namespace relay
