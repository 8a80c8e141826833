// Any text typed as relayprobe's delay: the suffix and the send-time check stay in range.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "probe/delay_parameter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text =
        probe::TrimDelayText(std::string_view(reinterpret_cast<const char*>(data), size));
    probe::RoundDelay(text);
    if (const auto seconds = probe::DelaySuffixSeconds(text))
        if (*seconds < 1 || *seconds > relay::kMaxDelaySeconds) std::abort();
    const probe::DelayCheck check = probe::CheckDelayForSend(text);
    if (check.accepted && check.value > relay::kMaxDelaySeconds) std::abort();
    return 0;
}
