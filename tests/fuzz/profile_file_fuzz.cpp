// A profile file of any bytes: reads never fail, and writing one key changes at most the
// line that holds it (or adds lines); every other byte of the file survives.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "settings/profile_file.h"

namespace {

std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const std::filesystem::path& Folder() {
    static const std::filesystem::path folder = [] {
        auto path =
            std::filesystem::temp_directory_path() / ("profile_fuzz_" + std::to_string(getpid()));
        std::filesystem::create_directories(path);
        return path;
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte picks the key that is written; the rest is the file.
    static const char* const kTargets[][2] = {
        {"Settings", "Host"}, {"settings", "CHANNEL COUNT"}, {"Channels", "CH1"}, {"New", "Key"}};
    const auto& target = kTargets[data[0] % 4];
    const std::string before(reinterpret_cast<const char*>(data) + 1, size - 1);

    const auto path = Folder() / "Config.ini";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << before;
    settings::ProfileFile file(path);
    file.ReadString("Settings", "Host", "fallback");
    file.ReadString(target[0], target[1], "");
    file.WriteString(target[0], target[1], "value");
    if (file.ReadString(target[0], target[1], "") != "value") std::abort();

    // What differs must lie within one line of the old file.
    const std::string after = ReadAll(path);
    std::size_t prefix = 0;
    while (prefix < before.size() && prefix < after.size() && before[prefix] == after[prefix])
        ++prefix;
    std::size_t suffix = 0;
    while (suffix < before.size() - prefix && suffix < after.size() - prefix &&
           before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix])
        ++suffix;
    const std::string removed = before.substr(prefix, before.size() - prefix - suffix);
    if (removed.find('\n') != std::string::npos) std::abort();
    return 0;
}
