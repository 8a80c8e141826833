// One relayctl call from parsed request to exit code: settings from Config.ini, the state
// query, the switching commands and the --confirm wait, over any BoardLink.
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "ctl/board_link.h"
#include "ctl/deadline.h"
#include "ctl/output.h"
#include "ctl/request.h"
#include "settings/panel_config.h"

namespace ctl {

// How often --confirm asks for the state again while the relays do not show it yet.
inline constexpr std::chrono::milliseconds kConfirmPollInterval{50};

// What a call takes from Config.ini unless its options say otherwise.
struct CallSettings {
    std::string host;
    CloudAccount account;
    int channelCount = 8;
    Captions captions;
};

// The request's options over the Config.ini values. An error line (a usage error) when the
// result cannot work: a cloud device ID that does not have 14 characters.
std::optional<std::string> ResolveSettings(const Request& request,
                                           const settings::PanelConfig& config,
                                           CallSettings& settings);

// Carries out the request over the link: prints the state to out, or switches and, with
// --confirm, waits for the relays to show it (a mismatch at the time-out goes to err). A
// toggle of a channel the report does not tell sends nothing (kFailed, the reason to err).
// Throws LinkError when the board or service fails.
ExitCode Run(const Request& request, const CallSettings& settings, BoardLink& link,
             const Deadline& deadline, std::ostream& out, std::ostream& err);

}  // namespace ctl
