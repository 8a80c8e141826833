/*
 * Finds the program's folder by reading the /proc/self/exe link; any read error gives an empty
 * path.
 */
#include "platform/executable_dir.h"

#include <system_error>

namespace platform {

std::filesystem::path ExecutableDir() {
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : executable.parent_path();
}

}  // namespace platform
