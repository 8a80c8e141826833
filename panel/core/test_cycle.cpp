#include "panel/core/test_cycle.h"

#include <algorithm>

#include "protocol/relay_protocol.h"

namespace panel {

const std::string& TestCycle::NextCommand(int channelCount) {
    const auto& sequence = relay::TestSequence();
    // Clamped before doubling: a hand-edited count may be anywhere in the 32-bit range.
    const int entries = 2 * std::clamp(channelCount, 0, relay::kMaxChannels);
    if (index_ < 0 || index_ >= static_cast<int>(sequence.size())) index_ = 0;
    const std::string& command = sequence[static_cast<std::size_t>(index_)];
    ++index_;
    if (index_ >= entries) index_ = 0;
    return command;
}

}  // namespace panel
