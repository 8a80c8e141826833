// The board's command grammar: one command text parsed, and a byte stream cut into
// commands. Pure functions, no state.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

// What a command asks the board to do.
enum class CommandKind { kQuery, kOn, kOff };

// How a switching command is carried out.
enum class SuffixKind {
    kNone,   // plain switching
    kPulse,  // "*": switch, then switch back after the pulse length
    kKey,    // "K": press of the local key, toggles the relay
    kDelay,  // ":n": switch, then switch back after n seconds
};

// One parsed command.
struct BoardCommand {
    CommandKind kind = CommandKind::kQuery;
    int channel = 0;  // 1..16; 0 for all channels ("X") and for the query
    SuffixKind suffix = SuffixKind::kNone;
    int delaySeconds = 0;  // 1..65535 for kDelay
};

// Parses exactly one whole command ("00", "13", "1X*", "2G:30", "15K"); nullopt otherwise.
// ":0" counts as no delay.
std::optional<BoardCommand> ParseBoardCommand(std::string_view text);

// One piece of a received byte stream: a command, or a run of bytes that starts none.
struct StreamToken {
    std::string text;
    bool garbage = false;
};

// The pieces of one read plus the bytes at its end that may still become a command.
struct SplitResult {
    std::vector<StreamToken> tokens;
    std::string tail;  // keep and put in front of the next read of the same connection
};

// Cuts a stream into commands. Commands follow each other without separators; a suffix
// belongs to the command before it, and the digits of ":n" are taken greedily (at most 5,
// value at most 65535), so "11:500" is one command. Bytes that start no command form
// garbage tokens. A read that ends inside a command ("1", "13:", "0") leaves that part as
// the tail; a read that ends right after a complete command takes it as complete.
SplitResult SplitBoardStream(std::string_view bytes);

}  // namespace sim
