// What relayprobe reads out of a board's reply: the channels a complete state report shows
// energised. Anything else is no report and is shown raw only.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace probe {

// The channels (1-based, ascending) that a complete state report shows energised; empty for
// a report with every channel released; nullopt when the bytes are not one complete report.
// Reports are the plain form, 8 or 16 characters "0"/"1" with channel 1 first, and the
// hexadecimal form, "HX", a byte count "01" or "02", then two upper-case hexadecimal digits
// per byte, each digit four channels with the first channel in its highest bit.
std::optional<std::vector<int>> ReportedOnChannels(std::string_view reply);

// Ascending channel numbers as a short list: a run of two or more consecutive channels
// becomes "first–last" (with an en dash), the others stand alone, all joined by ", ":
// "1–3, 5, 8–16". Empty for no channels.
std::string CompactChannelList(const std::vector<int>& channels);

}  // namespace probe
