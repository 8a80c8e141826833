// Where the running program lives: its own files (modules, a portable Config.ini) sit beside it.
#pragma once

#include <filesystem>

namespace platform {

// The folder of the running executable (never the working directory); empty when
// /proc/self/exe cannot be read.
std::filesystem::path ExecutableDir();

}  // namespace platform
