// What one relayctl call asks for, as parsed from its arguments, and how the call ends.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ctl {

// The process exit codes scripts depend on.
enum class ExitCode {
    kDone = 0,          // done (and confirmed, with --confirm)
    kFailed = 1,        // not reached, no answer in time, or refused by the service
    kUsage = 2,         // unknown command or option, value out of range, refused combination
    kNotConfirmed = 3,  // --confirm saw a different state when the time-out ended
};

// The command word; kBoards, kWatch, kWebUrl and kLog go to relayd only.
enum class Action {
    kState,
    kOn,
    kOff,
    kToggle,
    kPulse,
    kAllOn,
    kAllOff,
    kSend,
    kBoards,
    kWatch,
    kWebUrl,
    kLog
};

// How the board is reached.
enum class Transport { kTcp, kUdp, kCloud };

// Wait bound when --timeout is not given, in milliseconds.
inline constexpr int kDefaultTimeoutMs = 2000;

// One call's request. Settings left empty come from Config.ini.
struct Request {
    Action action = Action::kState;
    std::vector<int> channels;  // on/off: one or more; toggle/pulse: one
    int pulseSeconds = 0;       // pulse: 1..65535
    std::string rawText;        // send
    Transport transport = Transport::kTcp;
    bool confirm = false;
    bool json = false;
    int timeoutMs = kDefaultTimeoutMs;
    std::optional<std::string> host;
    std::optional<std::string> server;
    std::optional<std::string> device;
    std::optional<std::string> password;
    std::optional<std::string> configFile;
    std::optional<int> channelCount;
    std::optional<std::string> board;   // --board: through relayd
    std::optional<std::string> socket;  // --socket: relayd's API socket
    std::optional<std::string> since;   // --since: log entries from this time on

    // True when the call goes through relayd rather than to the board itself.
    bool ThroughRelayd() const {
        return board.has_value() || action == Action::kBoards || action == Action::kWatch ||
               action == Action::kWebUrl || action == Action::kLog;
    }
};

}  // namespace ctl
