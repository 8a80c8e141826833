// relayctl's way to relayd: its API socket, one JSON line each way. Plain POSIX, no Qt.
#pragma once

#include <string>

#include "ctl/board_link.h"
#include "ctl/deadline.h"
#include "platform/unique_fd.h"

namespace ctl {

// Where relayd listens when --socket is not given: $XDG_RUNTIME_DIR/relayd.sock when that
// file exists, else the system service's /run/relayd/relayd.sock.
std::string DefaultRelaydSocket(const char* xdgRuntimeDir);

class RelaydClient {
  public:
    // Connects to the socket; LinkError when nobody listens there.
    explicit RelaydClient(const std::string& socketPath);
    RelaydClient(const RelaydClient&) = delete;
    RelaydClient& operator=(const RelaydClient&) = delete;

    // Writes one request line (the line break is added).
    void Write(const std::string& line);
    // The next line from relayd, without its line break; LinkError at the deadline or when
    // relayd closes the connection.
    std::string ReadLine(const Deadline& deadline);
    // The next line, waiting as long as it takes (watch); LinkError when relayd closes.
    std::string ReadLineUnbounded();

  private:
    std::string ReadLineUntil(int (*remainingMs)(const Deadline*), const Deadline* deadline);

    platform::UniqueFd fd_;
    std::string path_;
    std::string buffer_;
};

}  // namespace ctl
