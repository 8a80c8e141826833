/*
 * Keeps per-user values as keys of section General in one profile file per key under the user's
 * config folder. Each read or write builds a ProfileFile and goes to disk again, so nothing is
 * cached between calls. Writes first create missing private folders, then set one key. A DWORD is
 * stored as signed decimal text and parsed back from either its signed or unsigned 32-bit form.
 */
#include "settings/user_store.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "platform/number_text.h"
#include "settings/profile_file.h"

namespace settings {

namespace {

constexpr std::string_view kSection = "General";
// The per-user folders are the user's alone.
constexpr mode_t kPrivateFolderMode = 0700;
// A stored DWORD: plain decimal, an optional "-", signed or unsigned 32 bits (a value past
// the signed range reads as its 32-bit pattern).
constexpr platform::NumberRules kDwordNumber{.minusSign = true,
                                             .min = std::numeric_limits<std::int32_t>::min(),
                                             .max = std::numeric_limits<std::uint32_t>::max()};

UserStore KeyNamed(std::string_view name) {
    return UserStore(UserConfigFolder() / (std::string(name) + ".conf"));
}

}  // namespace

std::filesystem::path UserConfigHome() {
    // An empty or relative XDG_CONFIG_HOME is passed over; the fallbacks are HOME, then the
    // password entry's home folder, then /tmp.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') return xdg;
    if (const char* home = std::getenv("HOME"); home && home[0] != '\0')
        return std::filesystem::path(home) / ".config";
    if (const passwd* user = ::getpwuid(::getuid()); user && user->pw_dir)
        return std::filesystem::path(user->pw_dir) / ".config";
    return "/tmp";
}

std::filesystem::path UserConfigFolder() {
    return UserConfigHome() / "Quorvane";
}

bool CreatePrivateFolders(const std::filesystem::path& folder) {
    std::filesystem::path partial;
    // Iterating a path yields its parts, so partial grows prefix by prefix: "/a/b" tries "/",
    // "/a", then "/a/b". A folder that already exists fails mkdir with EEXIST and keeps its own
    // mode.
    for (const std::filesystem::path& part : folder) {
        partial /= part;
        if (::mkdir(partial.c_str(), kPrivateFolderMode) == 0) continue;
        struct stat info {};
        if (errno != EEXIST || ::stat(partial.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
            return false;
    }
    return true;
}

UserStore UserStore::PanelKey() {
    return KeyNamed("ZM-470 Control");
}

UserStore UserStore::ProbeKey() {
    return KeyNamed("ZM-470");
}

UserStore::UserStore(std::filesystem::path file) : file_(std::move(file)) {}

bool UserStore::Exists() const {
    return ProfileFile(file_).Exists();
}

std::optional<std::int32_t> UserStore::ReadDword(std::string_view name) const {
    const std::optional<std::string> text = ProfileFile(file_).ReadValue(kSection, name);
    if (!text) return std::nullopt;
    const std::optional<std::int64_t> value = platform::ParseNumber(*text, kDwordNumber);
    if (!value) return std::nullopt;
    // The trip through uint32 folds the unsigned range onto int32: 4294967295 becomes -1.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(*value));
}

std::optional<std::string> UserStore::ReadString(std::string_view name) const {
    // A string value comes back whole: the profile file's length limit is Config.ini's.
    return ProfileFile(file_).ReadValue(kSection, name, std::string::npos);
}

bool UserStore::WriteDword(std::string_view name, std::int32_t value) const {
    // std::to_string writes the signed form, so a value first stored as "4294967295" is saved
    // again as "-1".
    return WriteText(name, std::to_string(value));
}

bool UserStore::WriteString(std::string_view name, std::string_view value) const {
    return WriteText(name, value);
}

bool UserStore::WriteText(std::string_view name, std::string_view text) const {
    // Every std::exception, including ProfileWriteError and filesystem errors, ends as false.
    try {
        CreatePrivateFolders(file_.parent_path());
        ProfileFile(file_).WriteString(kSection, name, text);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace settings
