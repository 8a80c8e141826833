// How well the link to the board is doing, for the status line's tooltip: on the LAN when it
// connected, how old the last report is, the last query's round trip and how often it had
// to reconnect; in cloud mode how old the last good state is and how the last result ended.
// Times are milliseconds of one steady clock that the caller reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

#include "cloud/web_controller.h"

namespace boardlink {

// Queries kept waiting for their reports at most; a board that lost older ones is not
// waited for forever.
inline constexpr std::size_t kMaxUnansweredQueries = 8;

class LinkHealth {
  public:
    // The LAN link: a connection is made or lost, a query sent, a report received.
    void Connected();
    void Disconnected();
    void QuerySent(std::int64_t nowMs);
    void ReportReceived(std::int64_t nowMs);
    // The cloud: a state result arrived; a command's result code arrived.
    void CloudState(cloud::StateResult result, std::int64_t nowMs);
    void CloudCommand(std::uint32_t code) { lastCommandCode_ = code; }

    // Whether a LAN connection is up.
    bool IsConnected() const { return connected_; }
    // Age of the last report or good cloud state; nullopt before the first.
    std::optional<std::int64_t> ReportAgeMs(std::int64_t nowMs) const;
    // From the query a report answers (the oldest one not answered yet) to that report;
    // nullopt before the first answer.
    std::optional<std::int64_t> RoundTripMs() const { return roundTripMs_; }
    // Connections made after the first one.
    int Reconnects() const { return reconnects_; }
    // How the last cloud state query ended; nullopt before the first.
    std::optional<cloud::StateResult> LastCloudState() const { return cloudState_; }
    // The last cloud command's result code; nullopt before the first.
    std::optional<std::uint32_t> LastCommandCode() const { return lastCommandCode_; }

  private:
    bool connected_ = false;
    std::optional<std::int64_t> lastReportMs_;
    std::deque<std::int64_t> unansweredQueriesMs_;  // oldest first
    std::optional<std::int64_t> roundTripMs_;
    int connections_ = 0;
    int reconnects_ = 0;
    std::optional<cloud::StateResult> cloudState_;
    std::optional<std::uint32_t> lastCommandCode_;
};

}  // namespace boardlink
