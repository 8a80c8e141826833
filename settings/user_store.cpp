#include "settings/user_store.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>

#include "settings/profile_file.h"

namespace settings {

namespace {

constexpr std::string_view kSection = "General";
// The per-user folders are the user's alone.
constexpr mode_t kPrivateFolderMode = 0700;

UserStore KeyNamed(std::string_view name) {
    return UserStore(UserConfigFolder() / (std::string(name) + ".conf"));
}

}  // namespace

std::filesystem::path UserConfigHome() {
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
    if (!text || text->empty()) return std::nullopt;
    // Plain decimal only: an optional "-" and digits, nothing before or after.
    const char* first = text->data();
    const char* last = first + text->size();
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end != last || value < INT32_MIN || value > UINT32_MAX)
        return std::nullopt;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

std::optional<std::string> UserStore::ReadString(std::string_view name) const {
    // A string value comes back whole: the profile file's length limit is Config.ini's.
    return ProfileFile(file_).ReadValue(kSection, name, std::string::npos);
}

bool UserStore::WriteDword(std::string_view name, std::int32_t value) const {
    return WriteText(name, std::to_string(value));
}

bool UserStore::WriteString(std::string_view name, std::string_view value) const {
    return WriteText(name, value);
}

bool UserStore::WriteText(std::string_view name, std::string_view text) const {
    try {
        CreatePrivateFolders(file_.parent_path());
        ProfileFile(file_).WriteString(kSection, name, text);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace settings
