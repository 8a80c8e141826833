// relayctl: reads and switches the ZM-470 board's relays from scripts and the command line,
// over TCP 6722, UDP 6723 or the cloud service.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <sstream>

#include "build_info.h"
#include "ctl/arguments.h"
#include "ctl/board_link.h"
#include "ctl/relayd_client.h"
#include "ctl/relayd_runner.h"
#include "ctl/runner.h"
#include "ctl/settings_file.h"
#include "ctl/switch_plan.h"

namespace {

int Exit(ctl::ExitCode code) {
    return static_cast<int>(code);
}

int UsageError(const std::string& line) {
    std::cerr << "relayctl: " << line << '\n';
    return Exit(ctl::ExitCode::kUsage);
}

// Writes the text to standard output; the reason when it does not all get there (a full
// disk, a closed descriptor or pipe).
std::optional<std::string> WriteOut(const std::string& text) {
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, text.data() + written, text.size() - written);
        if (n > 0)
            written += static_cast<std::size_t>(n);
        else if (n < 0 && errno != EINTR)
            return std::string(std::strerror(errno));
    }
    return std::nullopt;
}

// Prints the output; a failed write ends the call in exit code 1, whatever it did before.
int Print(const std::string& text, ctl::ExitCode code) {
    if (const std::optional<std::string> failure = WriteOut(text)) {
        std::cerr << "relayctl: cannot write to standard output: " << *failure << '\n';
        return Exit(ctl::ExitCode::kFailed);
    }
    return Exit(code);
}

std::unique_ptr<ctl::BoardLink> MakeLink(const ctl::Request& request,
                                         const ctl::CallSettings& settings,
                                         const ctl::Deadline& deadline) {
    switch (request.transport) {
        case ctl::Transport::kUdp:
            return ctl::MakeUdpLink(settings.host, deadline);
        case ctl::Transport::kCloud:
            return ctl::MakeCloudLink(settings.account, deadline);
        case ctl::Transport::kTcp:
            break;
    }
    return ctl::MakeTcpLink(settings.host, ctl::HighestChannelRead(request, settings.channelCount),
                            deadline);
}

// A call through relayd: no settings file; watch prints as events come, the other commands
// at their end.
int CallThroughRelayd(const ctl::Request& request) {
    const ctl::Deadline deadline(request.timeoutMs);
    const bool watch = request.action == ctl::Action::kWatch;
    ctl::ExitCode code = ctl::ExitCode::kFailed;
    std::ostringstream out;
    try {
        ctl::RelaydClient relayd(
            request.socket.value_or(ctl::DefaultRelaydSocket(std::getenv("XDG_RUNTIME_DIR"))));
        code = ctl::RunThroughRelayd(request, relayd, deadline, watch ? std::cout : out, std::cerr);
    } catch (const ctl::LinkError& failure) {
        std::cerr << "relayctl: " << failure.what() << '\n';
    }
    return Print(out.str(), code);
}

}  // namespace

int main(int argc, char** argv) {
    const ctl::ParsedArguments parsed = ctl::ParseArguments({argv + 1, argv + argc});
    switch (parsed.kind) {
        case ctl::Parsed::kHelp:
            return Print(ctl::HelpText(), ctl::ExitCode::kDone);
        case ctl::Parsed::kVersion:
            return Print(std::string("relayctl ") + build_info::kVersion + "\n",
                         ctl::ExitCode::kDone);
        case ctl::Parsed::kUsageError:
            return UsageError(parsed.error);
        case ctl::Parsed::kRun:
            break;
    }
    const ctl::Request& request = parsed.request;
    if (request.ThroughRelayd()) return CallThroughRelayd(request);
    // The time-out bounds the whole call, reading a settings file from a pipe included.
    const ctl::Deadline deadline(request.timeoutMs);
    settings::PanelConfig config;
    if (const auto error = ctl::ReadCallSettings(request.configFile, deadline, config))
        return UsageError(*error);
    ctl::CallSettings settings;
    if (const std::optional<std::string> refused = ctl::ResolveSettings(request, config, settings))
        return UsageError(*refused);

    ctl::ExitCode code = ctl::ExitCode::kFailed;
    std::ostringstream out;
    try {
        const std::unique_ptr<ctl::BoardLink> link = MakeLink(request, settings, deadline);
        code = ctl::Run(request, settings, *link, deadline, out, std::cerr);
    } catch (const ctl::LinkError& failure) {
        std::cerr << "relayctl: " << failure.what() << '\n';
    }
    return Print(out.str(), code);
}
