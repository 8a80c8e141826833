// The board on the LAN with plain POSIX sockets and poll() bounded by the call's deadline.
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "ctl/board_link.h"
#include "ctl/report_rule.h"
#include "protocol/relay_protocol.h"

namespace ctl {

namespace {

// Closes the descriptor when it goes.
class Socket {
  public:
    Socket() = default;
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket() {
        if (fd_ >= 0) ::close(fd_);
    }
    Socket(Socket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Socket& operator=(Socket&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    int Fd() const { return fd_; }
    bool Open() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

std::string ErrorText(int error) {
    return std::strerror(error);
}

// The addresses of host for the port, in the resolver's order.
struct AddressList {
    addrinfo* first = nullptr;
    ~AddressList() {
        if (first != nullptr) freeaddrinfo(first);
    }
};

void Resolve(const std::string& host, int port, int socketType, AddressList& list) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = socketType;
    const int error = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list.first);
    if (error != 0) throw LinkError("cannot resolve " + host + ": " + gai_strerror(error));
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

class TcpLink : public BoardLink {
  public:
    TcpLink(std::string host, int channelCount, const Deadline& deadline)
        : host_(std::move(host)), channelCount_(channelCount), deadline_(deadline) {}

    ~TcpLink() override { DropUnreadBytes(); }

    void Send(const std::string& command) override {
        Write(command);
        commandSent_ = true;
    }

    std::string QueryReport() override {
        // The stream has no framing: a query right behind a delay command ("16:2" "00")
        // would read as a longer delay, so a query after a command gets a new connection.
        if (commandSent_) {
            DropUnreadBytes();
            socket_ = Socket();
            commandSent_ = false;
        }
        DropUnreadBytes();  // an earlier report's tail must not start this one
        Write(std::string(relay::kStateQuery));
        return ReadReport();
    }

  private:
    // Writes the whole text, connecting first when there is no connection yet.
    void Write(const std::string& command) {
        Connect();
        std::size_t sent = 0;
        while (sent < command.size()) {
            const ssize_t n =
                ::send(socket_.Fd(), command.data() + sent, command.size() - sent, MSG_NOSIGNAL);
            if (n > 0) {
                sent += static_cast<std::size_t>(n);
            } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
                if (!WaitFor(socket_.Fd(), POLLOUT, deadline_.RemainingMs()))
                    throw LinkError(Where() + " took no command within " + TimeoutText());
            } else if (errno != EINTR) {
                throw LinkError("cannot send to " + Where() + ": " + ErrorText(errno));
            }
        }
    }

    std::string Where() const { return host_ + " port " + std::to_string(relay::kBoardTcpPort); }
    std::string TimeoutText() const { return std::to_string(deadline_.TimeoutMs()) + " ms"; }

    void Connect() {
        if (socket_.Open()) return;
        AddressList addresses;
        Resolve(host_, relay::kBoardTcpPort, SOCK_STREAM, addresses);
        std::string lastError = "no address";
        for (const addrinfo* address = addresses.first; address != nullptr;
             address = address->ai_next) {
            Socket candidate(::socket(address->ai_family,
                                      address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                                      address->ai_protocol));
            if (!candidate.Open()) {
                lastError = ErrorText(errno);
                continue;
            }
            const int on = 1;
            ::setsockopt(candidate.Fd(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            if (::connect(candidate.Fd(), address->ai_addr, address->ai_addrlen) != 0) {
                if (errno != EINPROGRESS) {
                    lastError = ErrorText(errno);
                    continue;
                }
                if (!WaitFor(candidate.Fd(), POLLOUT, deadline_.RemainingMs()))
                    throw LinkError("no connection to " + Where() + " within " + TimeoutText());
                int error = 0;
                socklen_t size = sizeof error;
                ::getsockopt(candidate.Fd(), SOL_SOCKET, SO_ERROR, &error, &size);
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
    std::string ReadReport() {
        std::string collected;
        while (true) {
            const ReportCheck check = CheckReport(collected, channelCount_);
            if (check.status == ReportStatus::kComplete) return collected.substr(0, check.length);
            const bool shortReport = check.status == ReportStatus::kShortReport;
            const int waitMs =
                deadline_.RemainingMs(shortReport ? kShortReportGrace : std::chrono::hours(1));
            if (!WaitFor(socket_.Fd(), POLLIN, waitMs)) {
                if (shortReport) return collected.substr(0, check.length);
                throw LinkError(NoReportText(collected));
            }
            char buffer[512];
            const ssize_t n = ::recv(socket_.Fd(), buffer, sizeof buffer, 0);
            if (n > 0) {
                collected.append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0) {
                if (shortReport) return collected.substr(0, check.length);
                throw LinkError(Where() + " closed the connection before a whole state report");
            } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                throw LinkError("cannot read from " + Where() + ": " + ErrorText(errno));
            }
        }
    }

    std::string NoReportText(const std::string& collected) const {
        if (collected.empty()) return Where() + " sent no state report within " + TimeoutText();
        return Where() + " sent " + std::to_string(collected.size()) +
               " bytes but no whole state report within " + TimeoutText();
    }

    // Reads and drops what has arrived, so that closing sends no reset and a new query
    // starts clean.
    void DropUnreadBytes() {
        if (!socket_.Open()) return;
        char buffer[512];
        while (::recv(socket_.Fd(), buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
        }
    }

    std::string host_;
    int channelCount_;
    const Deadline& deadline_;
    Socket socket_;
    bool commandSent_ = false;  // on the open connection
};

class UdpLink : public BoardLink {
  public:
    explicit UdpLink(std::string host) : host_(std::move(host)) {}

    void Send(const std::string& command) override {
        if (!socket_.Open()) Open();
        if (::sendto(socket_.Fd(), command.data(), command.size(), MSG_NOSIGNAL,
                     reinterpret_cast<const sockaddr*>(&board_), boardSize_) < 0)
            throw LinkError("cannot send to " + Where() + ": " + ErrorText(errno));
    }

    std::string QueryReport() override { throw LinkError("the board never answers over UDP"); }

  private:
    std::string Where() const {
        return host_ + " UDP port " + std::to_string(relay::kBoardUdpPort);
    }

    // Resolves the board and opens the socket the datagrams leave from.
    void Open() {
        AddressList addresses;
        Resolve(host_, relay::kBoardUdpPort, SOCK_DGRAM, addresses);
        const addrinfo* address = addresses.first;
        Socket socket(::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC,
                               address->ai_protocol));
        if (!socket.Open()) throw LinkError("cannot send to " + Where() + ": " + ErrorText(errno));
        std::memcpy(&board_, address->ai_addr, address->ai_addrlen);
        boardSize_ = address->ai_addrlen;
        socket_ = std::move(socket);
    }

    std::string host_;
    Socket socket_;
    sockaddr_storage board_{};
    socklen_t boardSize_ = 0;
};

}  // namespace

std::unique_ptr<BoardLink> MakeTcpLink(const std::string& host, int channelCount,
                                       const Deadline& deadline) {
    return std::make_unique<TcpLink>(host, channelCount, deadline);
}

std::unique_ptr<BoardLink> MakeUdpLink(const std::string& host) {
    return std::make_unique<UdpLink>(host);
}

}  // namespace ctl
