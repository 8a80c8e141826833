// The ZM-470 board's command texts and state reports. Plain byte strings: nothing here
// re-encodes text, owns a socket or keeps state.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace relay {

// TCP port of the board: commands in, state reports out.
inline constexpr int kBoardTcpPort = 6722;
// UDP port of the board: one-way command datagrams.
inline constexpr int kBoardUdpPort = 6723;
// Address both programs offer until the operator enters another.
inline constexpr std::string_view kDefaultBoardAddress = "192.168.1.100";
// Number of relay channels a board has at most.
inline constexpr int kMaxChannels = 16;
// Bytes of the board's device ID on the cloud relay service.
inline constexpr std::size_t kDeviceIdLength = 14;
// Characters of the short plain report (channels 1 to 8); the long one has kMaxChannels.
inline constexpr std::size_t kShortReportLength = 8;
// True for a plain switching command ("1k", "2k", "1X", "2X" without a suffix): sending it
// again leaves the relays as sending it once does. A suffix ("K" presses the local key, "*"
// and ":n" start a pulse) makes a repetition switch again.
bool IsRepeatSafeCommand(std::string_view command);

// The state query command.
inline constexpr std::string_view kStateQuery = "00";
// The relay state before any report: 16 released channels.
inline constexpr std::string_view kAllReleased = "0000000000000000";

// Channel code of channel 1..16: '1'..'9', then 'A'..'G'. Other channels give '\0'.
char ChannelCode(int channel);
// The channel a channel code names, 1..16; 0 for any other character ("X" included).
int ChannelOfCode(char code);
// The code that stands for all channels in "1X" and "2X".
inline constexpr char kAllChannelsCode = 'X';

// Suffix of an on-command: momentary closing, the board releases the relay again by itself.
inline constexpr std::string_view kMomentarySuffix = "*";
// Suffix of an on-command: acts as a press of the board's own key for that channel.
inline constexpr std::string_view kLocalKeySuffix = "K";
// Marker of the delay suffix ":n": the board switches the relay back after n seconds.
inline constexpr char kDelayMarker = ':';
// Whether a command carries the delay suffix: the board reads its digits greedily, so bytes
// that follow it at once join the delay ("11:3" then "00" arrives as "11:300").
bool CarriesDelay(std::string_view command);
// Nothing else goes to a board this long after a command that carries a delay: the board has
// taken the command alone by then, and a person does not notice the wait.
inline constexpr int kAfterDelayGapMs = 100;
// The longest delay of the ":n" suffix in seconds; the shortest is 1 (0 sends no suffix).
inline constexpr int kMaxDelaySeconds = 65535;
// ":n" for a delay of n seconds (1..kMaxDelaySeconds); the caller checks the range.
std::string DelaySuffix(int seconds);
// The two characters that begin a report in hexadecimal form ("HX02FF00").
inline constexpr std::string_view kHexReportMarker = "HX";

// "1" (on) or "2" (off), the channel code, then the suffix byte for byte.
std::string BuildChannelCommand(int channel, bool on, std::string_view suffix);

// "1X" (on) or "2X" (off), then the suffix byte for byte.
std::string BuildAllCommand(bool on, std::string_view suffix);

// The 16-character relay state string for any received text (plain or "HX" form).
std::string DecodeStateReply(std::string_view reply);

// Length of the complete state report that received bytes begin with, for readers that
// collect a report from a byte stream: 16 when they begin with 16 '0'/'1' characters; 8 when
// with 8 but not 16 (the rest of a 16-character report may still be on its way); 4 + 2n for
// "HX", a byte count n >= 1 (read as DecodeStateReply reads it) and 2n upper-case hexadecimal
// digits. 0 when they begin with no complete report, yet or at all.
std::size_t CompleteReportLength(std::string_view received);

// Channels the text of one report covers, without bound and without checking its
// characters: one per character of the plain form, eight per byte of the "HX" form (the
// digit pairs after its count).
std::size_t ReportTextChannels(std::string_view report);

// Channels the complete report that received bytes begin with tells (see
// CompleteReportLength): ReportTextChannels of that report, at most kMaxChannels. 0 when
// they begin with no complete report.
int ReportedChannelCount(std::string_view received);

// Four '0'/'1' characters for an upper-case hexadecimal digit, else the empty string.
std::string HexDigitToBits(char digit);

// The on and off command of every channel in channel order: "11", "21", ..., "1G", "2G".
const std::array<std::string, 32>& TestSequence();

}  // namespace relay
