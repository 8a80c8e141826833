// The board on the LAN with plain POSIX sockets and poll() bounded by the call's deadline.
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

#include "ctl/board_link.h"
#include "ctl/host_lookup.h"
#include "ctl/report_rule.h"
#include "platform/unique_fd.h"
#include "protocol/relay_protocol.h"

namespace ctl {

namespace {

using Socket = platform::UniqueFd;

std::string ErrorText(int error) {
    return std::strerror(error);
}

// Waits until the socket can do what events asks; false when the deadline passed first.
bool WaitFor(int fd, short events, int timeoutMs) {
    pollfd entry{fd, events, 0};
    while (true) {
        const int ready = ::poll(&entry, 1, timeoutMs);
        if (ready > 0) return true;
        if (ready == 0) return false;
        if (errno != EINTR) throw LinkError("poll failed: " + ErrorText(errno));
    }
}

// True when the board has closed or reset the connection (nothing unread is left on it).
bool PeerGone(int fd) {
    pollfd entry{fd, POLLIN | POLLRDHUP, 0};
    if (::poll(&entry, 1, 0) <= 0) return false;
    if (entry.revents & (POLLRDHUP | POLLHUP | POLLERR)) return true;
    char byte = 0;
    return ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

// Failures of a write that mean the board no longer holds the connection.
bool ConnectionLost(int error) {
    return error == EPIPE || error == ECONNRESET || error == ENOTCONN;
}

class TcpLink : public BoardLink {
  public:
    TcpLink(std::string host, int highestChannel, const Deadline& deadline)
        : host_(std::move(host)), highestChannel_(highestChannel), deadline_(deadline) {}

    ~TcpLink() override { DropUnreadBytes(); }

    void Send(const std::string& command) override {
        // A board may close a connection once it has answered, so commands never follow a
        // report on its connection. A command counts as sent only when it went into a
        // connection the board still holds: once it turns out lost, one new connection.
        if (queried_) Disconnect();
        WriteOnLiveConnection(command);
        commandSent_ = true;
    }

    std::string QueryReport() override {
        // The stream has no framing: a query right behind a delay command ("16:2" "00")
        // would read as a longer delay, so a query after a command gets a new connection.
        if (commandSent_) Disconnect();
        DropUnreadBytes();  // an earlier report's tail must not start this one
        WriteOnLiveConnection(std::string(relay::kStateQuery));
        queried_ = true;
        try {
            return ReadReport();
        } catch (const LinkError&) {
            Disconnect();  // a later query starts on a new connection
            throw;
        }
    }

  private:
    void Disconnect() {
        DropUnreadBytes();
        socket_ = Socket();
        commandSent_ = false;
        queried_ = false;
    }

    // Writes the text on the open connection, or a new one when there is none or the board
    // has let it go; a connection lost during the write is replaced once.
    void WriteOnLiveConnection(const std::string& text) {
        if (socket_.Valid() && PeerGone(socket_.Get())) Disconnect();
        const bool reused = socket_.Valid();
        Connect();
        const int error = Write(text);
        if (error == 0) return;
        if (!reused || !ConnectionLost(error))
            throw LinkError("cannot send to " + Where() + ": " + ErrorText(error));
        Disconnect();
        Connect();
        if (const int again = Write(text); again != 0)
            throw LinkError("cannot send to " + Where() + ": " + ErrorText(again));
    }

    // Writes the whole text; 0, or the error that ended the write.
    int Write(const std::string& text) {
        std::size_t sent = 0;
        while (sent < text.size()) {
            const ssize_t n =
                ::send(socket_.Get(), text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
            if (n > 0) {
                sent += static_cast<std::size_t>(n);
            } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
                if (!WaitFor(socket_.Get(), POLLOUT, deadline_.RemainingMs()))
                    throw LinkError(Where() + " took no command within " + TimeoutText());
            } else if (errno != EINTR) {
                return errno;
            }
        }
        return 0;
    }

    std::string Where() const { return host_ + " port " + std::to_string(relay::kBoardTcpPort); }
    std::string TimeoutText() const { return std::to_string(deadline_.TimeoutMs()) + " ms"; }

    void Connect() {
        if (socket_.Valid()) return;
        // The name is looked up once per call, within the call's time-out.
        if (!addresses_)
            addresses_ = LookUpHost(host_, relay::kBoardTcpPort, SOCK_STREAM, deadline_);
        std::string lastError = "no address";
        for (const addrinfo* address = addresses_->First(); address != nullptr;
             address = address->ai_next) {
            Socket candidate(::socket(address->ai_family,
                                      address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                                      address->ai_protocol));
            if (!candidate.Valid()) {
                lastError = ErrorText(errno);
                continue;
            }
            const int on = 1;
            ::setsockopt(candidate.Get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            if (::connect(candidate.Get(), address->ai_addr, address->ai_addrlen) != 0) {
                if (errno != EINPROGRESS) {
                    lastError = ErrorText(errno);
                    continue;
                }
                if (!WaitFor(candidate.Get(), POLLOUT, deadline_.RemainingMs()))
                    throw LinkError("no connection to " + Where() + " within " + TimeoutText());
                int error = 0;
                socklen_t size = sizeof error;
                ::getsockopt(candidate.Get(), SOL_SOCKET, SO_ERROR, &error, &size);
                if (error != 0) {
                    lastError = ErrorText(error);
                    continue;
                }
            }
            socket_ = std::move(candidate);
            return;
        }
        throw LinkError("cannot connect to " + Where() + ": " + lastError);
    }

    // Reads until the collected bytes hold a whole report (report_rule.h) and returns it.
    // At most kMaxKeptReportBytes are kept; later bytes are only counted.
    std::string ReadReport() {
        std::string collected;
        std::size_t received = 0;
        std::optional<Deadline::Clock::time_point> graceEnd;  // of a short report
        while (true) {
            const ReportCheck check = CheckReport(collected, highestChannel_);
            if (check.status == ReportStatus::kComplete) return collected.substr(0, check.length);
            const bool shortReport = check.status == ReportStatus::kShortReport;
            if (shortReport && !graceEnd) graceEnd = Deadline::Clock::now() + kShortReportGrace;
            int waitMs = deadline_.RemainingMs();
            if (shortReport) {
                const auto graceLeft = std::chrono::ceil<std::chrono::milliseconds>(
                    *graceEnd - Deadline::Clock::now());
                waitMs = std::min(waitMs,
                                  static_cast<int>(std::max<std::int64_t>(graceLeft.count(), 0)));
            }
            if (!WaitFor(socket_.Get(), POLLIN, waitMs)) {
                // The rest of a long report may still be on its way when the time-out ends.
                if (shortReport && Deadline::Clock::now() >= *graceEnd)
                    return collected.substr(0, check.length);
                throw LinkError(NoReportText(received));
            }
            char buffer[512];
            const ssize_t n = ::recv(socket_.Get(), buffer, sizeof buffer, 0);
            if (n > 0) {
                received += static_cast<std::size_t>(n);
                const std::size_t room = kMaxKeptReportBytes - collected.size();
                collected.append(buffer, std::min(room, static_cast<std::size_t>(n)));
            } else if (n == 0) {
                if (shortReport) return collected.substr(0, check.length);
                throw LinkError(Where() + " closed the connection before a whole state report");
            } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                throw LinkError("cannot read from " + Where() + ": " + ErrorText(errno));
            }
        }
    }

    std::string NoReportText(std::size_t received) const {
        if (received == 0) return Where() + " sent no state report within " + TimeoutText();
        return Where() + " sent " + std::to_string(received) +
               " bytes but no whole state report within " + TimeoutText();
    }

    // Reads and drops what has arrived, so that closing sends no reset and a new query
    // starts clean.
    void DropUnreadBytes() {
        if (!socket_.Valid()) return;
        char buffer[512];
        while (::recv(socket_.Get(), buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
        }
    }

    std::string host_;
    int highestChannel_;
    const Deadline& deadline_;
    std::optional<HostAddresses> addresses_;
    Socket socket_;
    bool commandSent_ = false;  // on the open connection
    bool queried_ = false;      // a report was asked for on the open connection
};

class UdpLink : public BoardLink {
  public:
    UdpLink(std::string host, const Deadline& deadline)
        : host_(std::move(host)), deadline_(deadline) {}

    void Send(const std::string& command) override {
        if (!socket_.Valid()) Open();
        if (::sendto(socket_.Get(), command.data(), command.size(), MSG_NOSIGNAL,
                     reinterpret_cast<const sockaddr*>(&board_), boardSize_) < 0)
            throw LinkError("cannot send to " + Where() + ": " + ErrorText(errno));
    }

    std::string QueryReport() override { throw LinkError("the board never answers over UDP"); }

  private:
    std::string Where() const {
        return host_ + " UDP port " + std::to_string(relay::kBoardUdpPort);
    }

    // Looks the board up and opens the socket the datagrams leave from.
    void Open() {
        const HostAddresses addresses =
            LookUpHost(host_, relay::kBoardUdpPort, SOCK_DGRAM, deadline_);
        const addrinfo* address = addresses.First();
        Socket socket(::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC,
                               address->ai_protocol));
        if (!socket.Valid()) throw LinkError("cannot send to " + Where() + ": " + ErrorText(errno));
        std::memcpy(&board_, address->ai_addr, address->ai_addrlen);
        boardSize_ = address->ai_addrlen;
        socket_ = std::move(socket);
    }

    std::string host_;
    const Deadline& deadline_;
    Socket socket_;
    sockaddr_storage board_{};
    socklen_t boardSize_ = 0;
};

}  // namespace

std::unique_ptr<BoardLink> MakeTcpLink(const std::string& host, int highestChannel,
                                       const Deadline& deadline) {
    return std::make_unique<TcpLink>(host, highestChannel, deadline);
}

std::unique_ptr<BoardLink> MakeUdpLink(const std::string& host, const Deadline& deadline) {
    return std::make_unique<UdpLink>(host, deadline);
}

}  // namespace ctl
