/*
 * Finds the length of a whole report with relay::CompleteReportLength. A short report that lacks
 * relay::kHexReportMarker is marked possibly partial when channels above its length are read.
 */
#include "ctl/report_rule.h"

#include "protocol/relay_protocol.h"

namespace ctl {

ReportCheck CheckReport(std::string_view collected, int highestChannel) {
    const std::size_t length = relay::CompleteReportLength(collected);
    if (length == 0) return {ReportStatus::kWaiting, 0};
    const bool shortPlain =
        length == relay::kShortReportLength && !collected.starts_with(relay::kHexReportMarker);
    const bool readsMore = highestChannel > static_cast<int>(relay::kShortReportLength);
    return {shortPlain && readsMore ? ReportStatus::kShortReport : ReportStatus::kComplete, length};
}

}  // namespace ctl
