// Any byte stream at the simulated board: it is cut into commands and garbage that add up
// to the input, and every piece taken as a command parses as one.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sim/board_command.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const sim::SplitResult split = sim::SplitBoardStream(bytes);
    std::string joined;
    for (const sim::StreamToken& token : split.tokens) {
        if (!token.garbage && !sim::ParseBoardCommand(token.text)) std::abort();
        joined += token.text;
    }
    joined += split.tail;
    if (joined != bytes) std::abort();
    return 0;
}
