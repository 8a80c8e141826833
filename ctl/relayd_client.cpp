/*
 * Connects to relayd's Unix stream socket and exchanges newline-ended lines over it. Write sends a
 * whole line in as many send calls as it takes. ReadLine and ReadLineUnbounded both run
 * ReadLineUntil, which hands out one line from buffer_ and keeps any bytes after it for the next
 * call. The poll wait comes through a function pointer: either the deadline's remaining time, or
 * -1, which poll takes as no limit.
 */
#include "ctl/relayd_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ctl {

namespace {

constexpr const char* kSystemSocket = "/run/relayd/relayd.sock";
constexpr const char* kSocketName = "/relayd.sock";
constexpr std::size_t kReadChunk = 4096;

bool IsSocket(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

int BoundedMs(const Deadline* deadline) {
    return deadline->RemainingMs();
}

int Forever(const Deadline*) {
    return -1;
}

}  // namespace

std::string DefaultRelaydSocket(const char* xdgRuntimeDir) {
    // A runtime directory is tried only when its path is absolute, and its socket is used only
    // when stat shows a socket there; the system path is returned unchecked.
    if (xdgRuntimeDir != nullptr && *xdgRuntimeDir == '/') {
        const std::string user = std::string(xdgRuntimeDir) + kSocketName;
        if (IsSocket(user)) return user;
    }
    return kSystemSocket;
}

RelaydClient::RelaydClient(const std::string& socketPath)
    : fd_(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)), path_(socketPath) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path needs room for the terminating zero, which the zeroed address already holds, so the
    // copy stops one byte short.
    if (socketPath.size() >= sizeof address.sun_path)
        throw LinkError("the socket path " + socketPath + " is too long");
    socketPath.copy(address.sun_path, sizeof address.sun_path - 1);
    if (!fd_.Valid() ||
        connect(fd_.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw LinkError("cannot reach relayd at " + socketPath + ": " + std::strerror(errno));
}

void RelaydClient::Write(const std::string& line) {
    const std::string bytes = line + "\n";
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written =
            send(fd_.Get(), bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) throw LinkError("relayd closed the connection at " + path_);
        done += static_cast<std::size_t>(written);
    }
}

std::string RelaydClient::ReadLine(const Deadline& deadline) {
    return ReadLineUntil(BoundedMs, &deadline);
}

std::string RelaydClient::ReadLineUnbounded() {
    return ReadLineUntil(Forever, nullptr);
}

std::string RelaydClient::ReadLineUntil(int (*remainingMs)(const Deadline*),
                                        const Deadline* deadline) {
    while (true) {
        // Lines already buffered are served before polling, so several lines that came in one read
        // need no further wait.
        const std::size_t newline = buffer_.find('\n');
        if (newline != std::string::npos) {
            std::string line = buffer_.substr(0, newline);
            buffer_.erase(0, newline + 1);
            return line;
        }
        pollfd readable{fd_.Get(), POLLIN, 0};
        const int ready = poll(&readable, 1, remainingMs(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) throw LinkError("relayd did not answer in time");
        char chunk[kReadChunk];
        const ssize_t count = read(fd_.Get(), chunk, sizeof chunk);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) throw LinkError("relayd closed the connection");
        buffer_.append(chunk, static_cast<std::size_t>(count));
    }
}

}  // namespace ctl
