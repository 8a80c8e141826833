#include "settings/panel_config.h"

#include <charconv>
#include <limits>
#include <optional>
#include <system_error>

#include "platform/executable_dir.h"
#include "settings/profile_file.h"
#include "settings/user_store.h"

namespace settings {

namespace {

std::string ChannelKey(int channel) {
    return "CH" + std::to_string(channel);
}

// The integer rules of the settings file, decided for every odd spelling:
// - blanks around the text are ignored (" 7" is 7); an optional sign "+" or "-" comes first
//   for decimal text ("+5" is 5, "-5" is -5), leading zeros are decimal ("010" is 10);
// - longer than two characters and starting with "0x"/"0X": hexadecimal digits only
//   ("0x10" is 16); a sign is not allowed there ("-0x10", "0x-1" fail) and "0x" alone is
//   just two characters that are not decimal, so it fails too;
// - the whole text must be the number ("12abc", "1.5" fail) and it must fit a signed
//   32-bit integer: "2147483648" and "0x80000000" fail instead of wrapping around.
// A failure means "no value": the caller takes the key's default.
std::optional<int> TryParseProfileInt(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return std::nullopt;
    text = text.substr(first, text.find_last_not_of(" \t") - first + 1);

    int base = 10;
    bool minusAllowed = true;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        minusAllowed = false;
        text.remove_prefix(2);
    } else if (text.starts_with('+')) {
        minusAllowed = false;
        text.remove_prefix(1);
    }
    // from_chars reads a leading "-" itself; it is the only sign left to allow.
    if (text.empty() || text[0] == '+' || (text[0] == '-' && !minusAllowed)) return std::nullopt;
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

PanelConfig::PanelConfig() {
    for (int channel = 1; channel <= relay::kMaxChannels; ++channel)
        channelNames[channel - 1] = ChannelKey(channel);
}

int ParseProfileInt(std::string_view text, int fallback) {
    return TryParseProfileInt(text).value_or(fallback);
}

bool ParseProfileFlag(std::string_view text, bool fallback) {
    const std::optional<int> value = TryParseProfileInt(text);
    return value ? *value == 1 : fallback;
}

PanelConfig LoadPanelConfig(const std::filesystem::path& iniPath) {
    const ProfileFile::ReadResult read = ProfileFile(iniPath).ReadOrWhyNot();
    PanelConfig config = read.document ? PanelConfigFrom(*read.document) : PanelConfig();
    config.unreadable = read.unreadable;
    return config;
}

PanelConfig PanelConfigFrom(const ProfileDocument& ini) {
    PanelConfig config;
    config.encoding = ini.Encoding();

    auto readString = [&](std::string_view section, std::string_view key) {
        return ini.ReadValue(section, key, ProfileFile::kMaxValueLength).value_or("");
    };
    auto readInt = [&](std::string_view section, std::string_view key, int fallback) {
        return ParseProfileInt(readString(section, key), fallback);
    };
    auto readFlag = [&](std::string_view section, std::string_view key, bool fallback) {
        return ParseProfileFlag(readString(section, key), fallback);
    };
    auto readText = [&](std::string_view section, std::string_view key, std::string_view fallback) {
        std::string value = readString(section, key);
        return value.empty() ? std::string(fallback) : value;
    };

    config.title = readString("Settings", "Title");
    config.channelCount = readInt("Settings", "Channel Count", 8);
    config.keyType = readInt("Settings", "Key Type", 0);
    config.clientMode = readInt("Settings", "Client Mode", 1);
    config.host = readText("Settings", "Host", kDefaultHost);
    config.cloudServer = readText("Settings", "Cloud Server", kDefaultCloudServer);
    config.deviceId = readString("Settings", "Device");
    config.devicePassword = readString("Settings", "Password");
    config.batchOperation = readFlag("Settings", "Batch Operation", true);
    for (int channel = 1; channel <= relay::kMaxChannels; ++channel)
        config.channelNames[channel - 1] =
            readText("Channels", ChannelKey(channel), ChannelKey(channel));
    for (int channel = 1; channel <= relay::kMaxChannels; ++channel)
        config.turnOnParam[channel - 1] = readString("TurnOnParam", ChannelKey(channel));
    for (int channel = 1; channel <= relay::kMaxChannels; ++channel)
        config.turnOffParam[channel - 1] = readString("TurnOffParam", ChannelKey(channel));
    for (int channel = 1; channel <= relay::kMaxChannels; ++channel)
        config.useNC[channel - 1] = readFlag("UseNC", ChannelKey(channel), false);
    return config;
}

void SaveLinkSettings(const std::filesystem::path& iniPath, const LinkSettings& link) {
    const std::string channelCount = std::to_string(link.channelCount);
    const std::string keyType = std::to_string(link.keyType);
    const std::string clientMode = std::to_string(link.clientMode);
    const ProfileEntry entries[] = {
        {"Channel Count", channelCount},    {"Key Type", keyType},
        {"Client Mode", clientMode},        {"Host", link.host},
        {"Cloud Server", link.cloudServer}, {"Device", link.deviceId},
        {"Password", link.devicePassword},
    };
    // The first save creates the per-user folder (or the one --config names).
    CreatePrivateFolders(iniPath.parent_path());
    ProfileFile(iniPath).WriteStrings("Settings", entries);
}

std::filesystem::path DefaultConfigPath() {
    const std::filesystem::path folder = platform::ExecutableDir();
    return folder.empty() ? std::filesystem::path() : folder / "Config.ini";
}

std::filesystem::path ResolveConfigPath(const std::filesystem::path& explicitPath) {
    if (!explicitPath.empty()) return explicitPath;
    const std::filesystem::path portable = DefaultConfigPath();
    std::error_code error;
    if (!portable.empty() && std::filesystem::is_regular_file(portable, error)) return portable;
    return UserConfigFolder() / "Config.ini";
}

}  // namespace settings
