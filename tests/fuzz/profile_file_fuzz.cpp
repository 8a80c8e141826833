// A profile file of any bytes: reads never fail, and writing one key changes at most the
// line that holds it (or adds lines); every other byte of the file survives, and the value
// reads back as written. A UTF-16 file is compared as text; one that is not valid UTF-16
// is refused whole.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "settings/profile_file.h"
#include "settings/text_encoding.h"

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

// A UTF-16 file's text after its byte-order mark, when it has one.
std::string_view Utf16Units(std::string_view bytes) {
    const bool marked =
        bytes.starts_with(settings::kUtf16LeBom) || bytes.starts_with(settings::kUtf16BeBom);
    return bytes.substr(marked ? settings::kUtf16LeBom.size() : 0);
}

// The file as text lines are made of: a UTF-16 file converted, any other as it is.
std::string AsText(const std::string& bytes) {
    switch (settings::DetectEncoding(bytes)) {
        case settings::TextEncoding::kUtf16Le:
            return settings::Utf16ToUtf8(Utf16Units(bytes), false).utf8;
        case settings::TextEncoding::kUtf16Be:
            return settings::Utf16ToUtf8(Utf16Units(bytes), true).utf8;
        case settings::TextEncoding::kUtf8:
        case settings::TextEncoding::kGbk:
            break;
    }
    return bytes;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte picks the key that is written and its value; the rest is the file.
    static const char* const kTargets[][2] = {
        {"Settings", "Host"}, {"settings", "CHANNEL COUNT"}, {"Channels", "CH1"}, {"New", "Key"}};
    static const char* const kValues[] = {"value", " spaced ", "\"quoted\""};
    const auto& target = kTargets[data[0] % 4];
    const std::string value = kValues[(data[0] / 4) % 3];
    const std::string before(reinterpret_cast<const char*>(data) + 1, size - 1);

    const auto path = Folder() / "Config.ini";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << before;
    settings::ProfileFile file(path);
    file.ReadString("Settings", "Host", "fallback");
    file.ReadString(target[0], target[1], "");
    try {
        file.WriteString(target[0], target[1], value);
    } catch (const settings::ProfileWriteError&) {
        // Only a file that would not keep its bytes is refused, and it stays as it was.
        const auto encoding = settings::DetectEncoding(before);
        const bool utf16 = encoding == settings::TextEncoding::kUtf16Le ||
                           encoding == settings::TextEncoding::kUtf16Be;
        if (!utf16 ||
            settings::Utf16ToUtf8(Utf16Units(before), encoding == settings::TextEncoding::kUtf16Be)
                .exact ||
            ReadAll(path) != before)
            std::abort();
        return 0;
    }
    if (file.ReadString(target[0], target[1], "") != value) std::abort();

    // What differs must lie within one line of the old file.
    const std::string oldText = AsText(before);
    const std::string newText = AsText(ReadAll(path));
    std::size_t prefix = 0;
    while (prefix < oldText.size() && prefix < newText.size() && oldText[prefix] == newText[prefix])
        ++prefix;
    std::size_t suffix = 0;
    while (suffix < oldText.size() - prefix && suffix < newText.size() - prefix &&
           oldText[oldText.size() - 1 - suffix] == newText[newText.size() - 1 - suffix])
        ++suffix;
    const std::string removed = oldText.substr(prefix, oldText.size() - prefix - suffix);
    if (removed.find_first_of("\r\n") != std::string::npos) std::abort();
    return 0;
}
