/*
 * Reads the settings file for one call and parses it into a PanelConfig. ReadCallSettings resolves
 * the path, opens it non-blocking and lets ReadAll gather its bytes. ReadAll polls within the
 * deadline when a pipe has no data yet. The result is nullopt on success, or the reason as one
 * line.
 */
#include "ctl/settings_file.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ctl/arguments.h"
#include "platform/unique_fd.h"
#include "settings/profile_file.h"

namespace ctl {

namespace {

// The whole content of the open file, or the reason it cannot be read. A pipe is read until
// its writer ends, within the deadline.
std::optional<std::string> ReadAll(int fd, const Deadline& deadline, std::string& bytes) {
    char buffer[65536];
    while (true) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            // The size is checked before the append, so the kept bytes never pass
            // kMaxSettingsFileBytes.
            if (bytes.size() + static_cast<std::size_t>(got) > kMaxSettingsFileBytes)
                return "it is larger than " + std::to_string(kMaxSettingsFileBytes) + " bytes";
            bytes.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0) {
            return std::nullopt;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            pollfd entry{fd, POLLIN, 0};
            // A poll that reports data, or is interrupted, loops back to read again.
            const int ready = ::poll(&entry, 1, deadline.RemainingMs());
            if (ready == 0)
                return "it gave no end within " + std::to_string(deadline.TimeoutMs()) + " ms";
            if (ready < 0 && errno != EINTR) return std::string(std::strerror(errno));
        } else if (errno != EINTR) {
            return std::string(std::strerror(errno));
        }
    }
}

}  // namespace

std::optional<std::string> ReadCallSettings(const std::optional<std::string>& explicitPath,
                                            const Deadline& deadline,
                                            settings::PanelConfig& config) {
    const std::filesystem::path path =
        settings::ResolveConfigPath(explicitPath.value_or(std::string()));
    // O_NONBLOCK: a pipe without data yet must not hold the call beyond its time-out.
    const platform::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.Get() < 0) {
        // A missing file is an error only when its path was given; when the default path is
        // absent, config is left untouched with its defaults.
        if (errno == ENOENT && !explicitPath) return std::nullopt;  // the defaults
        if (errno == ENOENT) return "no settings file " + Escaped(path.string());
        return "cannot read the settings file " + Escaped(path.string()) + ": " +
               std::strerror(errno);
    }
    std::string bytes;
    if (const std::optional<std::string> reason = ReadAll(file.Get(), deadline, bytes))
        return "cannot read the settings file " + Escaped(path.string()) + ": " + *reason;
    // config is replaced only after the whole file has been read, so a failed read leaves it as it
    // was.
    config = settings::PanelConfigFrom(settings::ProfileDocument(std::move(bytes)));
    return std::nullopt;
}

}  // namespace ctl
