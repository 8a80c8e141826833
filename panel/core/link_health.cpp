/*
 * Records connection events and the caller's millisecond timestamps. A query's send time is held
 * until the next report arrives, which gives the round trip. A cloud synchronisation counts as a
 * report for ReportAgeMs.
 */
#include "panel/core/link_health.h"

namespace panel {

void LinkHealth::Connected() {
    connected_ = true;
    pendingQueryMs_.reset();
    // The first connection is not a reconnect: a third Connected call leaves reconnects_ at 2.
    if (++connections_ > 1) ++reconnects_;
}

void LinkHealth::Disconnected() {
    connected_ = false;
    pendingQueryMs_.reset();
}

void LinkHealth::QuerySent(std::int64_t nowMs) {
    // Only the first unanswered query is timed, so the round trip runs from the oldest pending
    // query.
    if (!pendingQueryMs_) pendingQueryMs_ = nowMs;
}

void LinkHealth::ReportReceived(std::int64_t nowMs) {
    lastReportMs_ = nowMs;
    if (pendingQueryMs_) roundTripMs_ = nowMs - *pendingQueryMs_;
    pendingQueryMs_.reset();
}

void LinkHealth::CloudState(cloud::StateResult result, std::int64_t nowMs) {
    cloudState_ = result;
    if (result == cloud::StateResult::kSynchronised) lastReportMs_ = nowMs;
}

std::optional<std::int64_t> LinkHealth::ReportAgeMs(std::int64_t nowMs) const {
    if (!lastReportMs_) return std::nullopt;
    return nowMs - *lastReportMs_;
}

}  // namespace panel
