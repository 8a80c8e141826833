// relaypanel's Config.ini: the key table with its defaults and parsing rules. Texts stay
// the bytes the file holds (UTF-8 for a UTF-16 file); the window decodes them for display
// with the file's encoding (DecodeConfigText) and encodes a changed one the same way.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

#include "protocol/relay_protocol.h"
#include "settings/text_encoding.h"

namespace settings {

// Built-in cloud server: the simulated cloud service on loopback.
inline constexpr std::string_view kDefaultCloudServer = "127.0.0.1:6724";
// Built-in board address.
inline constexpr std::string_view kDefaultHost = relay::kDefaultBoardAddress;

// Everything LoadPanelConfig reads, with the built-in defaults.
struct PanelConfig {
    std::string title;  // empty: the built-in captions stay
    int channelCount = 8;
    int keyType = 0;
    int clientMode = 1;
    std::string host{kDefaultHost};
    std::string cloudServer{kDefaultCloudServer};
    std::string deviceId;
    std::string devicePassword;
    bool batchOperation = true;
    std::array<std::string, relay::kMaxChannels> channelNames;  // "CH1".."CH16" unless set
    std::array<std::string, relay::kMaxChannels> turnOnParam;
    std::array<std::string, relay::kMaxChannels> turnOffParam;
    std::array<bool, relay::kMaxChannels> useNC{};
    TextEncoding encoding = TextEncoding::kUtf8;  // of the file's texts; UTF-8 without a file
    // The file exists but cannot be read: these are the defaults, and the caller says so
    // (ReadFailureMessage).
    bool unreadable = false;

    PanelConfig();
};

// The seven [Settings] keys the settings dialog writes back.
struct LinkSettings {
    int channelCount = 8;
    int keyType = 0;
    int clientMode = 1;
    std::string host;
    std::string cloudServer;
    std::string deviceId;
    std::string devicePassword;
};

// An integer key: decimal (optional sign), or hexadecimal when longer than two characters
// and starting with 0x/0X; fallback when empty or not a whole signed 32-bit integer.
int ParseProfileInt(std::string_view text, int fallback);

// A flag key: on exactly when the integer value is 1.
bool ParseProfileFlag(std::string_view text, bool fallback);

// Reads Config.ini at path, reading and splitting the file once; a missing file gives the
// defaults and is not created, and so does one that cannot be read (marked unreadable).
PanelConfig LoadPanelConfig(const std::filesystem::path& iniPath);

class ProfileDocument;

// The values of a Config.ini read already (by a caller that reads files of any kind), with
// the defaults for what it lacks.
PanelConfig PanelConfigFrom(const ProfileDocument& ini);

// Writes Channel Count, Key Type, Client Mode, Host, Cloud Server, Device, Password to
// [Settings], in that order, as one change of the file: all seven are stored or none. The
// texts are bytes in the file's encoding. Missing folders of the path are created first
// (CreatePrivateFolders). Throws ProfileWriteError.
void SaveLinkSettings(const std::filesystem::path& iniPath, const LinkSettings& link);

// Path of Config.ini beside the running executable; empty when that folder is unknown.
std::filesystem::path DefaultConfigPath();

// The Config.ini relaypanel uses: explicitPath when given (--config); else the portable file
// beside the executable when one is there; else the per-user UserConfigFolder()/Config.ini,
// which need not exist yet (reading gives the defaults, a save creates it).
std::filesystem::path ResolveConfigPath(const std::filesystem::path& explicitPath = {});

}  // namespace settings
