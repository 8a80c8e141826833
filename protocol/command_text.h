// Where one command text ends in a stream of bytes sent to the board, and whether a text is
// exactly one command. Plain byte strings, like the rest of the protocol layer.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/relay_protocol.h"

namespace relay {

// What the bytes begin with.
enum class ScanResult {
    kCommand,     // a whole command of `length` bytes
    kIncomplete,  // the start of a command whose rest has not arrived yet
    kNoCommand,   // a byte that starts no command: skip `length` (1) bytes
};

// The outcome of ScanCommand.
struct CommandScan {
    ScanResult result = ScanResult::kIncomplete;
    std::size_t length = 0;
};

// Reads one command at the start of bytes: "00", or "1"/"2" with a channel code or "X" and
// an optional suffix ("*", "K", or ":" with up to five digits taken greedily). A command
// that ends where the bytes end is whole; only "", "0", "1", "2" and a ":" without digits
// wait for more.
CommandScan ScanCommand(std::string_view bytes);

// True for a switching command ("1..", "2.."), false for the state query.
bool IsSwitchingCommand(std::string_view command);

// Nothing when text is exactly one command with a delay of 1 to kMaxDelaySeconds (if any);
// otherwise what is wrong with it, in one line.
std::optional<std::string> CommandTextFault(std::string_view text);

}  // namespace relay
