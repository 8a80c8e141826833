// Any bytes from the board decode to a 16-character state without reading out of bounds.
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
    return 0;
}
