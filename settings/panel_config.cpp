/*
 * Turns a Config.ini into a PanelConfig and writes the dialog's link keys back, both through
 * ProfileFile. Every read key falls back to its built-in default: a missing file, a missing key,
 * an empty text value or an unparsable number each leave the default in place. Integers and flags
 * share one parser, so "0x10" and " +16 " mean the same. ResolveConfigPath picks which file all of
 * this uses.
 */
#include "settings/panel_config.h"

#include <cstdint>
#include <optional>

#include "platform/executable_dir.h"
#include "platform/number_text.h"
#include "settings/profile_file.h"
#include "settings/user_store.h"

namespace settings {

namespace {

// Channels are 1-based: channel 3 gives "CH3", which is both the key in each per-channel section
// and the default channel name.
std::string ChannelKey(int channel) {
    return "CH" + std::to_string(channel);
}

// The integer rules of the settings file: blanks around the number, a "+" or "-" before
// decimal digits, or "0x"/"0X" and hexadecimal digits ("0x10" is 16); the value must fit a
// signed 32-bit integer ("2147483648" and "0x80000000" fail instead of wrapping around).
// A failure means "no value": the caller takes the key's default.
constexpr platform::NumberRules kProfileNumber{
    .blanksAround = true, .plusSign = true, .minusSign = true, .hexPrefix = true};

// A nullopt from ParseNumber (empty, non-numeric or rejected text) stays nullopt, so each caller
// applies its own fallback.
std::optional<int> TryParseProfileInt(std::string_view text) {
    const std::optional<std::int64_t> value = platform::ParseNumber(text, kProfileNumber);
    if (!value) return std::nullopt;
    return static_cast<int>(*value);
}

}  // namespace

// Default names equal the keys, so a board without a [Channels] section still shows "CH1" to
// "CH16".
PanelConfig::PanelConfig() {
    for (int channel = 1; channel <= relay::kMaxChannels; ++channel)
        channelNames[channel - 1] = ChannelKey(channel);
}

int ParseProfileInt(std::string_view text, int fallback) {
    return TryParseProfileInt(text).value_or(fallback);
}

// "1" or "0x1" turns the flag on, while "0" or "2" turns it off. Unparsable text such as "yes"
// keeps the fallback.
bool ParseProfileFlag(std::string_view text, bool fallback) {
    const std::optional<int> value = TryParseProfileInt(text);
    return value ? *value == 1 : fallback;
}

// A missing file gives a document-less result with unreadable false, so the defaults come back
// silently. A file that exists but cannot be read gives the same defaults with unreadable set.
PanelConfig LoadPanelConfig(const std::filesystem::path& iniPath) {
    const ProfileFile::ReadResult read = ProfileFile(iniPath).ReadOrWhyNot();
    PanelConfig config = read.document ? PanelConfigFrom(*read.document) : PanelConfig();
    config.unreadable = read.unreadable;
    return config;
}

PanelConfig PanelConfigFrom(const ProfileDocument& ini) {
    PanelConfig config;
    config.encoding = ini.Encoding();

    // A missing key reads as "", capped at kMaxValueLength. readText therefore treats "Host=" like
    // no Host line and takes kDefaultHost, while "Title=" stays empty.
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
    // There is no range check here: "Channel Count=40" is kept as 40, and "Channel Count=abc"
    // gives 8.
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
    // The number texts sit in named locals so they outlive the entries array built from them.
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
    // The error_code keeps is_regular_file from throwing. A folder or broken entry named
    // Config.ini beside the executable is passed over for the per-user file.
    if (!portable.empty() && std::filesystem::is_regular_file(portable, error)) return portable;
    return UserConfigFolder() / "Config.ini";
}

}  // namespace settings
