// The Config.ini a relayctl call reads: any readable file (a pipe, /dev/stdin, process
// substitution too), read within the call's time-out and never written.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "ctl/deadline.h"
#include "settings/panel_config.h"

namespace ctl {

// Settings files larger than this are refused: relaypanel's file holds a few dozen keys.
inline constexpr std::size_t kMaxSettingsFileBytes = 16 * 1024 * 1024;

// Reads the settings of the call into config: explicitPath (--config) when given, else
// the file beside the program, else the per-user one. A missing implicit file leaves the
// defaults. An error line (a usage error) when the file named by --config is missing, or a
// file that exists cannot be read (its path and the reason).
std::optional<std::string> ReadCallSettings(const std::optional<std::string>& explicitPath,
                                            const Deadline& deadline,
                                            settings::PanelConfig& config);

}  // namespace ctl
