#include "probe/report_reading.h"

#include <string>

#include "protocol/relay_protocol.h"

namespace probe {

namespace {

// The shortest run of consecutive channels written as a range. Pairs too: listed, the
// longest readings ("1, 2, 4, 5, ...") would not fit the line under the reply box.
constexpr std::size_t kShortestRange = 2;
constexpr std::string_view kRangeDash = "\u2013";  // en dash
constexpr std::string_view kSeparator = ", ";

}  // namespace

std::optional<std::vector<int>> ReportedOnChannels(std::string_view reply) {
    // The whole reply must be one report, as the board's readers take it.
    if (reply.empty() || relay::CompleteReportLength(reply) != reply.size()) return std::nullopt;
    // Not relay::ReportedChannelCount, which stops at kMaxChannels: a report of more
    // channels than a board has is refused, not read in part.
    const std::size_t covered = relay::ReportTextChannels(reply);
    if (covered > static_cast<std::size_t>(relay::kMaxChannels)) return std::nullopt;
    const std::string state = relay::DecodeStateReply(reply);
    std::vector<int> on;
    for (std::size_t i = 0; i < covered; ++i)
        if (state[i] == '1') on.push_back(static_cast<int>(i) + 1);
    return on;
}

std::string CompactChannelList(const std::vector<int>& channels) {
    std::string list;
    auto append = [&list](std::string_view part) {
        if (!list.empty()) list += kSeparator;
        list += part;
    };
    for (std::size_t first = 0; first < channels.size();) {
        std::size_t last = first;
        while (last + 1 < channels.size() && channels[last + 1] == channels[last] + 1) ++last;
        if (last - first + 1 >= kShortestRange) {
            append(std::to_string(channels[first]) + std::string(kRangeDash) +
                   std::to_string(channels[last]));
        } else {
            for (std::size_t i = first; i <= last; ++i) append(std::to_string(channels[i]));
        }
        first = last + 1;
    }
    return list;
}

}  // namespace probe
