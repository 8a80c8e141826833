/*
 * Keeps times read by the caller. Sent queries queue oldest first; each report pairs with the
 * oldest to give the round trip, and a connection made or lost clears the queue so no answer pairs
 * with a query of another connection.
 */
#include "boardlink/link_health.h"

namespace boardlink {

void LinkHealth::Connected() {
    connected_ = true;
    unansweredQueriesMs_.clear();
    // The first connection counts no reconnect: a second one gives 1.
    if (++connections_ > 1) ++reconnects_;
}

void LinkHealth::Disconnected() {
    connected_ = false;
    unansweredQueriesMs_.clear();
}

void LinkHealth::QuerySent(std::int64_t nowMs) {
    // At 8 waiting queries the oldest is dropped, so a board that never answers holds the queue at
    // 8.
    if (unansweredQueriesMs_.size() == kMaxUnansweredQueries) unansweredQueriesMs_.pop_front();
    unansweredQueriesMs_.push_back(nowMs);
}

void LinkHealth::ReportReceived(std::int64_t nowMs) {
    lastReportMs_ = nowMs;
    // A board slower than the poll answers the queries in the order they were sent.
    if (unansweredQueriesMs_.empty()) return;
    roundTripMs_ = nowMs - unansweredQueriesMs_.front();
    unansweredQueriesMs_.pop_front();
}

void LinkHealth::CloudState(cloud::StateResult result, std::int64_t nowMs) {
    cloudState_ = result;
    // A failed result leaves the last report time, so the age keeps growing.
    if (result == cloud::StateResult::kSynchronised) lastReportMs_ = nowMs;
}

std::optional<std::int64_t> LinkHealth::ReportAgeMs(std::int64_t nowMs) const {
    if (!lastReportMs_) return std::nullopt;
    return nowMs - *lastReportMs_;
}

}  // namespace boardlink
