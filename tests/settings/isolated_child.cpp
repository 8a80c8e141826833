/*
 * Runs test bodies in a forked child and gives helpers that change only that child's state:
 * dropping capabilities, switching user, mounting a small tmpfs in a private mount namespace, and
 * filling a file system. Run joins the two processes with a pipe. The child writes the body's
 * report and leaves with _exit; the parent reads to end of file, reaps the child, and appends the
 * wait status unless the child exited with 0. BecomeUser and MountSmallDisk return empty text on
 * success, and DropCapabilities returns false on failure, so a body can turn any failure into its
 * report.
 */
#include "tests/settings/isolated_child.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

namespace isolated_child {

namespace {

// False when the file could not be opened or the flushed write failed, as when the kernel refuses
// a namespace map.
bool WriteText(const char* path, const std::string& text) {
    std::ofstream out(path);
    out << text;
    out.flush();
    return static_cast<bool>(out);
}

}  // namespace

std::string Run(const std::function<std::string()>& body) {
    int channel[2];
    // These two early returns happen before any child exists, so the returned text is the only
    // sign of the failure.
    if (::pipe(channel) != 0) return "pipe failed";
    const pid_t child = ::fork();
    if (child < 0) return "fork failed";
    if (child == 0) {
        ::close(channel[0]);
        std::string report;
        try {
            report = body();
        } catch (const std::exception& error) {
            report = std::string("exception: ") + error.what();
        }
        std::size_t sent = 0;
        // write may send only part of the report, so it loops on the rest. It stops at an error,
        // leaving the report cut short.
        while (sent < report.size()) {
            const ssize_t put = ::write(channel[1], report.data() + sent, report.size() - sent);
            if (put <= 0) break;
            sent += static_cast<std::size_t>(put);
        }
        ::_exit(0);  // no atexit handlers or test framework teardown in the child
    }
    ::close(channel[1]);
    std::string report;
    char buffer[4096];
    ssize_t got = 0;
    // The write end was closed above, so read returns 0 once the child's copy closes at exit;
    // otherwise this loop would never end.
    while ((got = ::read(channel[0], buffer, sizeof buffer)) > 0)
        report.append(buffer, static_cast<std::size_t>(got));
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child killed by a signal or exiting non-zero keeps whatever report it sent, plus the raw
    // wait status.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        report += " (child ended abnormally: " + std::to_string(status) + ")";
    return report;
}

bool DropCapabilities() {
    __user_cap_header_struct header{};
    header.version = _LINUX_CAPABILITY_VERSION_3;
    // Zeroed data clears the effective, permitted and inheritable sets. Version 3 uses two data
    // structs to cover 64 capability bits.
    __user_cap_data_struct data[2] = {};
    return ::syscall(SYS_capset, &header, data) == 0;
}

std::string BecomeUser(uid_t uid, gid_t gid, const std::vector<gid_t>& groups) {
    if (::geteuid() != 0) return "needs root";
    // Groups and gid are set before uid, because once root is given up the process may no longer
    // change its groups.
    if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
        return std::string("switching user: ") + std::strerror(errno);
    return {};
}

std::string MountSmallDisk(const std::filesystem::path& folder, std::size_t bytes) {
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    // Root can unshare the mount namespace directly. Other users first need a user namespace, in
    // which they hold the capabilities mount requires.
    if (uid == 0) {
        if (::unshare(CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
    } else {
        // Linux requires "deny" in setgroups before an unprivileged process may write gid_map,
        // hence the order below.
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return std::string("unshare (user namespace): ") + std::strerror(errno);
        // The same user inside; what the mount needs is the namespace's capabilities.
        if (!WriteText("/proc/self/setgroups", "deny") ||
            !WriteText("/proc/self/uid_map",
                       std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
            !WriteText("/proc/self/gid_map",
                       std::to_string(gid) + " " + std::to_string(gid) + " 1"))
            return "user namespace maps refused";
    }
    // Marking every mount private keeps the tmpfs from propagating back into the parent's
    // namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("private mounts: ") + std::strerror(errno);
    // mode=0777 lets any user, including one switched to later, create files on the mount.
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0777";
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0)
        return std::string("tmpfs: ") + std::strerror(errno);
    return {};
}

void FillDisk(const std::filesystem::path& folder) {
    const int fd = ::open((folder / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const std::vector<char> block(4096, 'f');
    // Whole blocks are written until the first one fails. The single-byte loop after it uses the
    // last partial space, so nothing more fits. If open failed, both loops end at once.
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    // The last bytes of a page that did not fit whole.
    while (::write(fd, block.data(), 1) > 0) {
    }
    ::close(fd);
}

}  // namespace isolated_child
