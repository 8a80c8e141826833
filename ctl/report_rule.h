// When the bytes read from the board hold the whole state report: the reply-complete rule
// of relayctl's LAN reads, which may get a report in several pieces.
#pragma once

#include <chrono>
#include <cstddef>
#include <string_view>

namespace ctl {

// How long a short (8-character) report waits for the rest of a long one when the call
// reads a channel above 8; a report split in two halves completes well within it.
inline constexpr std::chrono::milliseconds kShortReportGrace{300};

// Received bytes kept while a report is awaited: more than the longest report the board
// sends, so bytes beyond it are only counted (a flood never grows the process).
inline constexpr std::size_t kMaxKeptReportBytes = 256;

// Where the collected bytes stand.
enum class ReportStatus {
    kWaiting,      // no complete report yet: read on until the time-out
    kComplete,     // a whole report: stop reading
    kShortReport,  // 8 characters while a channel above 8 is read: complete unless the
                   // rest of a 16-character report arrives within kShortReportGrace
};

// The status and the length of the report at the start of the collected bytes.
struct ReportCheck {
    ReportStatus status = ReportStatus::kWaiting;
    std::size_t length = 0;
};

// Checks the bytes collected so far for a call that reads channels up to highestChannel.
ReportCheck CheckReport(std::string_view collected, int highestChannel);

}  // namespace ctl
