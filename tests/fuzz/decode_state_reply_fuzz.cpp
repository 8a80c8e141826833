// Any bytes from the board decode to a 16-character state without reading out of bounds, and
// the complete report found at their start is a report that stays whole on its own.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "protocol/relay_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view reply(reinterpret_cast<const char*>(data), size);
    const std::string state = relay::DecodeStateReply(reply);
    if (state.size() != 16) std::abort();
    // A plain report is kept as it came: only its first 16 characters count.
    const bool hex = reply.size() >= 2 && reply[0] == 'H' && reply[1] == 'X';
    if (!hex && state.compare(0, std::min<std::size_t>(reply.size(), 16), reply.substr(0, 16)) != 0)
        std::abort();

    const std::size_t length = relay::CompleteReportLength(reply);
    if (length > reply.size()) std::abort();
    if (length == 0) return 0;
    const std::string_view report = reply.substr(0, length);
    if (relay::CompleteReportLength(report) != length) std::abort();
    if (hex && relay::DecodeStateReply(report) != state) std::abort();
    if (!hex && report.find_first_not_of("01") != std::string_view::npos) std::abort();
    return 0;
}
