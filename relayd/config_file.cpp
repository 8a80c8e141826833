#include "relayd/config_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace relayd {

namespace {

// Larger files are refused: a board section takes a few hundred bytes.
constexpr std::streamoff kMaxConfigBytes = 16 * 1024 * 1024;

}  // namespace

ParsedConfig LoadConfigFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return {{}, {{0, std::string("cannot read the file: ") + std::strerror(errno)}}};
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    // tellg gives -1 when the size cannot be found, so a negative size is refused in the same way
    // as a file over 16 MiB.
    if (size < 0 || size > kMaxConfigBytes) return {{}, {{0, "the file is too large"}}};
    file.seekg(0);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    if (!file && !file.eof()) return {{}, {{0, "cannot read the file"}}};
    return ParseConfig(bytes.str());
}

std::string LoadFaultText(const std::string& path, const ParsedConfig& parsed) {
    if (parsed.faults.size() == 1 && parsed.faults[0].line == 0)
        return path + ": " + parsed.faults[0].reason + "\n";
    return FormatFaults(path, parsed.faults);
}

}  // namespace relayd
