/*
 * Keeps relayd's web access token in a file under the state folder and hands out browser sessions
 * for it. LoadOrCreateWebToken builds the folder chain, then either creates the token file
 * exclusively and writes a fresh secret, or reads back an existing file after checking its
 * permissions and length. RandomSecret supplies the token and each session's cookie value and CSRF
 * token, and WebSessions keeps at most kMaxWebSessions of them, dropping the oldest first.
 */
#include "relayd/web_access.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "platform/unique_fd.h"
#include "relayd/web_http.h"

namespace relayd {

namespace {

// The secret's byte count; as hex it doubles, so a token is 64 characters long.
constexpr std::size_t kSecretBytes = 32;
constexpr mode_t kStateDirMode = 0700;
constexpr mode_t kTokenFileMode = 0600;
// Permission bits that let anybody but the owner read or write.
constexpr mode_t kOthersBits = 0077;
constexpr std::string_view kStateBelowXdg = "relayd";
constexpr std::string_view kStateBelowHome = "/.local/state/relayd";

std::string Reason(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// Creates the folder and its missing parents.
bool MakeFolders(const std::string& dir, std::string* error) {
    // The search starts at index 1 so an absolute path's leading slash yields no empty part:
    // "/var/lib/relayd" makes "/var", then "/var/lib", then "/var/lib/relayd". Folders that
    // already exist are accepted, and only new ones get mode 0700.
    for (std::size_t slash = dir.find('/', 1);; slash = dir.find('/', slash + 1)) {
        const std::string part = dir.substr(0, slash);
        if (mkdir(part.c_str(), kStateDirMode) != 0 && errno != EEXIST) {
            *error = Reason("cannot create " + part);
            return false;
        }
        if (slash == std::string::npos) return true;
    }
}

std::optional<std::string> ReadToken(int fd, const std::string& path, std::string* error) {
    struct stat status {};
    if (fstat(fd, &status) != 0) {
        *error = Reason("cannot read " + path);
        return std::nullopt;
    }
    if ((status.st_mode & kOthersBits) != 0) {
        *error = path + " may be read by others: chmod 600 it";
        return std::nullopt;
    }
    // Room for the 64 hex digits plus a CR and an LF; a longer file reads as 66 bytes and fails
    // the length test below.
    std::array<char, 2 * kSecretBytes + 2> buffer{};
    const ssize_t length = read(fd, buffer.data(), buffer.size());
    std::string token(buffer.data(), length > 0 ? static_cast<std::size_t>(length) : 0);
    while (!token.empty() && (token.back() == '\n' || token.back() == '\r')) token.pop_back();
    if (token.size() != 2 * kSecretBytes) {
        *error = path + " does not hold a token: remove it to make a new one";
        return std::nullopt;
    }
    return token;
}

}  // namespace

std::string DefaultStateDir(const char* xdgStateHome, const char* home) {
    // Only an absolute XDG_STATE_HOME counts; an empty or relative one falls back to the home
    // path.
    if (xdgStateHome != nullptr && *xdgStateHome == '/')
        return std::string(xdgStateHome) + "/" + std::string(kStateBelowXdg);
    return std::string(home != nullptr ? home : "") + std::string(kStateBelowHome);
}

std::string RandomSecret() {
    std::array<unsigned char, kSecretBytes> bytes{};
    std::size_t filled = 0;
    // getrandom may fill fewer bytes than asked, or fail, so it is called again until all 32 are
    // filled.
    while (filled < bytes.size()) {
        const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got > 0) filled += static_cast<std::size_t>(got);
    }
    constexpr std::string_view kHex = "0123456789abcdef";
    std::string text;
    for (const unsigned char byte : bytes) {
        // High nibble first: byte 0xA7 becomes "a7".
        text += kHex[byte >> 4];
        text += kHex[byte & 0x0F];
    }
    return text;
}

std::optional<std::string> LoadOrCreateWebToken(const std::string& dir, std::string* error) {
    if (!MakeFolders(dir, error)) return std::nullopt;
    const std::string path = dir + "/" + std::string(kWebTokenFileName);
    // O_EXCL lets creation succeed only when the file is missing, so an existing token is never
    // overwritten and the EEXIST path below reads it instead.
    platform::UniqueFd created(
        open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kTokenFileMode));
    if (created.Valid()) {
        const std::string token = RandomSecret();
        const std::string line = token + "\n";
        const bool written =
            write(created.Get(), line.data(), line.size()) == static_cast<ssize_t>(line.size());
        if (!created.Close() || !written) {
            *error = Reason("cannot write " + path);
            // A partly written file would fail ReadToken at every later start, so it is removed to
            // let the next start create it anew.
            unlink(path.c_str());
            return std::nullopt;
        }
        return token;
    }
    if (errno != EEXIST) {
        *error = Reason("cannot create " + path);
        return std::nullopt;
    }
    const platform::UniqueFd existing(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!existing.Valid()) {
        *error = Reason("cannot read " + path);
        return std::nullopt;
    }
    std::optional<std::string> token = ReadToken(existing.Get(), path, error);
    return token;
}

std::optional<std::string> WebSessions::Open(std::string_view token) {
    if (!SameSecret(token, token_)) return std::nullopt;
    // The map and the deque hold the same sessions, so the oldest is taken from both to keep them
    // in step.
    if (order_.size() >= kMaxWebSessions) {
        csrf_.erase(order_.front());
        order_.pop_front();
    }
    std::string session = RandomSecret();
    csrf_.emplace(session, RandomSecret());
    order_.push_back(session);
    return session;
}

std::optional<std::string> WebSessions::Csrf(std::string_view session) const {
    // Every session value has one length; the map's lookup compares whole values.
    const auto found = csrf_.find(session);
    if (found == csrf_.end()) return std::nullopt;
    return found->second;
}

}  // namespace relayd
