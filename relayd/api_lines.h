// relayd's API: one JSON object per line each way. Request lines become typed requests;
// responses and events are formatted here. Qt-free.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "relayd/channel_state.h"

namespace relayd {

// Longest request line, newline excluded; a longer one closes the client.
inline constexpr std::size_t kMaxLineBytes = 64 * 1024;
// How long a confirmed set waits for a report by default, and at most, in milliseconds.
inline constexpr int kDefaultConfirmTimeoutMs = 2000;
inline constexpr int kMaxConfirmTimeoutMs = 600000;
// Journal entries one "log" request gives at most, and by default (the newest ones).
inline constexpr int kMaxLogEntries = 10000;
inline constexpr int kDefaultLogEntries = 1000;
// "channel":"all".
inline constexpr int kAllChannels = 0;

// {"cmd":"boards"}
struct BoardsRequest {
    bool operator==(const BoardsRequest&) const = default;
};
// {"cmd":"state","board":B}
struct StateRequest {
    std::string board;
    bool operator==(const StateRequest&) const = default;
};
// {"cmd":"set","board":B,"channel":N|"all","on":bool[,"confirm":bool][,"timeout_ms":N]}
struct SetRequest {
    std::string board;
    int channel = kAllChannels;  // 1..16 or kAllChannels
    bool on = false;
    bool confirm = false;
    int timeoutMs = kDefaultConfirmTimeoutMs;
    bool operator==(const SetRequest&) const = default;
};
// {"cmd":"pulse","board":B,"channel":N|"all","seconds":N}: on now, off after the board's delay.
struct PulseRequest {
    std::string board;
    int channel = kAllChannels;
    int seconds = 0;
    bool operator==(const PulseRequest&) const = default;
};
// {"cmd":"send","board":B,"text":T}: one raw command text.
struct SendRequest {
    std::string board;
    std::string text;
    bool operator==(const SendRequest&) const = default;
};
// {"cmd":"watch"}: events from now on.
struct WatchRequest {
    bool operator==(const WatchRequest&) const = default;
};

// {"cmd":"log"[,"board":B][,"since_ms":N][,"limit":N]}: the journal's newest entries.
struct LogRequest {
    std::string board;      // empty: every board
    long long sinceMs = 0;  // milliseconds since the epoch
    int limit = kDefaultLogEntries;
    bool operator==(const LogRequest&) const = default;
};
// {"cmd":"web-url"}: the web page's address with its access token.
struct WebUrlRequest {
    bool operator==(const WebUrlRequest&) const = default;
};

// One request of a client.
using Request = std::variant<BoardsRequest, StateRequest, SetRequest, PulseRequest, SendRequest,
                             WatchRequest, WebUrlRequest, LogRequest>;

// A request line read: the request, or why it is refused (one line).
struct ParsedRequest {
    std::optional<Request> request;
    std::string error;
};

// Reads one line (without its newline).
ParsedRequest ParseRequestLine(std::string_view line);

// One board in the answer to "boards".
struct BoardSummary {
    std::string board;
    bool online = false;
    int channels = 0;
};

// One channel in the answer to "state".
struct ChannelView {
    int channel = 0;
    ChannelState state = ChannelState::kUnknown;
    std::string caption;  // UTF-8
};

// The answer to "state".
struct StateView {
    std::string board;
    bool online = false;
    std::optional<long long> ageMs;  // since the last report; none before the first
    std::vector<ChannelView> channels;
};

// {"ok":true}
std::string OkLine();
// {"ok":false,"error":"..."}; line breaks in the text become blanks.
std::string ErrorLine(std::string_view error);
// {"ok":true,"boards":[...]}
std::string BoardsLine(const std::vector<BoardSummary>& boards);
// {"ok":true,"board":...,"online":...,"age_ms":...,"channels":[...]}
std::string StateLine(const StateView& view);
// {"ok":true,"url":...}
std::string WebUrlLine(std::string_view url);
// {"event":"snapshot","csrf":...,"boards":[{"board":...,"online":...,"channels":[...]}]}: the
// web page's whole picture, with the token its switching requests carry.
std::string SnapshotEventLine(const std::vector<StateView>& views, std::string_view csrf);
// {"board":...,"online":...,"channels":[...]}: the state without its age, for MQTT (no
// newline).
std::string BoardStateJson(const StateView& view);
// {"event":"state","board":...,"channel":...,"on":true|false|null,"time":...}
std::string StateEventLine(std::string_view board, int channel, ChannelState state,
                           std::chrono::system_clock::time_point time);
// {"event":"online","board":...,"online":...,"time":...}
std::string OnlineEventLine(std::string_view board, bool online,
                            std::chrono::system_clock::time_point time);
// "2026-12-13T08:00:00.123Z"
std::string UtcTimeText(std::chrono::system_clock::time_point time);

}  // namespace relayd
