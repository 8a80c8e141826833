// Reading relayd's configuration file from disk.
#pragma once

#include <string>

#include "relayd/config.h"

namespace relayd {

// The file's configuration and faults; a file that cannot be read is one fault on line 0,
// formatted by LoadFaultText.
ParsedConfig LoadConfigFile(const std::string& path);

// "FILE: reason" for a file that could not be read, else "FILE:LINE: reason" lines.
std::string LoadFaultText(const std::string& path, const ParsedConfig& parsed);

}  // namespace relayd
