// relayctl: reads and switches the ZM-470 board's relays from scripts and the command line,
// over TCP 6722, UDP 6723 or the cloud service.
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>

#include "build_info.h"
#include "ctl/arguments.h"
#include "ctl/board_link.h"
#include "ctl/relayd_client.h"
#include "ctl/relayd_runner.h"
#include "ctl/runner.h"
#include "settings/panel_config.h"

namespace {

int Exit(ctl::ExitCode code) {
    return static_cast<int>(code);
}

int UsageError(const std::string& line) {
    std::cerr << "relayctl: " << line << '\n';
    return Exit(ctl::ExitCode::kUsage);
}

std::unique_ptr<ctl::BoardLink> MakeLink(const ctl::Request& request,
                                         const ctl::CallSettings& settings,
                                         const ctl::Deadline& deadline) {
    switch (request.transport) {
        case ctl::Transport::kUdp:
            return ctl::MakeUdpLink(settings.host);
        case ctl::Transport::kCloud:
            return ctl::MakeCloudLink(settings.account, deadline);
        case ctl::Transport::kTcp:
            break;
    }
    return ctl::MakeTcpLink(settings.host, settings.channelCount, deadline);
}

}  // namespace

int main(int argc, char** argv) {
    const ctl::ParsedArguments parsed = ctl::ParseArguments({argv + 1, argv + argc});
    switch (parsed.kind) {
        case ctl::Parsed::kHelp:
            std::cout << ctl::HelpText();
            return Exit(ctl::ExitCode::kDone);
        case ctl::Parsed::kVersion:
            std::cout << "relayctl " << build_info::kVersion << '\n';
            return Exit(ctl::ExitCode::kDone);
        case ctl::Parsed::kUsageError:
            return UsageError(parsed.error);
        case ctl::Parsed::kRun:
            break;
    }
    const ctl::Request& request = parsed.request;
    if (request.ThroughRelayd()) {
        const ctl::Deadline deadline(request.timeoutMs);
        try {
            ctl::RelaydClient relayd(
                request.socket.value_or(ctl::DefaultRelaydSocket(std::getenv("XDG_RUNTIME_DIR"))));
            return Exit(ctl::RunThroughRelayd(request, relayd, deadline, std::cout, std::cerr));
        } catch (const ctl::LinkError& failure) {
            std::cerr << "relayctl: " << failure.what() << '\n';
            return Exit(ctl::ExitCode::kFailed);
        }
    }
    const std::filesystem::path explicitConfig = request.configFile.value_or("");
    std::error_code error;
    if (!explicitConfig.empty() && !std::filesystem::is_regular_file(explicitConfig, error))
        return UsageError("no settings file " + explicitConfig.string());
    const settings::PanelConfig config =
        settings::LoadPanelConfig(settings::ResolveConfigPath(explicitConfig));
    ctl::CallSettings settings;
    if (const std::optional<std::string> refused = ctl::ResolveSettings(request, config, settings))
        return UsageError(*refused);

    const ctl::Deadline deadline(request.timeoutMs);
    ctl::ExitCode code = ctl::ExitCode::kFailed;
    try {
        const std::unique_ptr<ctl::BoardLink> link = MakeLink(request, settings, deadline);
        code = ctl::Run(request, settings, *link, deadline, std::cout, std::cerr);
    } catch (const ctl::LinkError& failure) {
        std::cerr << "relayctl: " << failure.what() << '\n';
    }
    return Exit(code);
}
