/*
 * Serves a loopback-only HTTP endpoint on its own thread, with a query route and a command route
 * that share one handler. Each request goes through Handle, which applies the current fault
 * (delay, error status, connection reset, broken or oversized XML, forced code) and otherwise
 * passes the request to Serve. Serve checks the quoted payload's credentials against the
 * registered devices, then reads or switches the shared relay bank. Devices, fault settings, the
 * slow delay and the stop flag share one mutex, because setters run on the caller's thread while
 * handlers run on the server's thread.
 */
#include "sim/cloud_service.h"

#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "sim/board_command.h"
#include "sim/loopback_address.h"

namespace sim {

namespace {

// The body the huge fault sends: ten mebibytes of '0' characters inside the reply element.
constexpr size_t kHugeBodyBytes = 10 * 1024 * 1024;
constexpr size_t kMaxRequestBytes = 64 * 1024;
constexpr const char* kXmlContentType = "application/xml; charset=utf-8";

// Gives the host-order port for IPv4 and IPv6 and -1 for any other family, so sockets of other
// families never match a request.
int PortOf(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    return -1;
}

// The socket of this process that carries the request's connection, or -1. The handler
// runs on the thread that owns that connection, so the descriptor stays valid meanwhile.
int FindConnectionSocket(const httplib::Request& request) {
    // Entries whose names are not numbers are skipped, and so are descriptors that are not
    // connected sockets, because getsockname or getpeername fails on them. Matching both the local
    // and the remote port picks out this request's connection.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        int fd = -1;
        try {
            fd = std::stoi(entry.path().filename().string());
        } catch (const std::exception&) {
            continue;
        }
        sockaddr_storage local{}, peer{};
        socklen_t localSize = sizeof local, peerSize = sizeof peer;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) != 0) continue;
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0) continue;
        if (PortOf(local) == request.local_port && PortOf(peer) == request.remote_port) return fd;
    }
    return -1;
}

// Closes the request's connection at once with a TCP reset, without any reply. The
// descriptor is replaced by /dev/null so that the server's own later write and close of it
// do no harm.
void ResetConnection(const httplib::Request& request) {
    const int fd = FindConnectionSocket(request);
    if (fd < 0) return;
    // A linger time of zero makes the last close of the socket send a reset instead of an orderly
    // shutdown.
    linger abortive{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (devNull < 0) {
        ::shutdown(fd, SHUT_RDWR);
        return;
    }
    ::dup2(devNull, fd);  // drops the last reference to the socket: the reset goes out
    ::close(devNull);
}

}  // namespace

std::optional<CloudFault> ParseCloudFault(std::string_view text, int* code) {
    if (text == "none") return CloudFault::kNone;
    if (text == "slow") return CloudFault::kSlow;
    if (text == "http500") return CloudFault::kHttp500;
    if (text == "reset") return CloudFault::kReset;
    if (text == "badxml") return CloudFault::kBadXml;
    if (text == "huge") return CloudFault::kHugeBody;
    // Only 4001 to 4005 count as forced codes: "4003" sets *code to 4003, while "4006" gives
    // nullopt. *code is written only for a forced code.
    for (int forced = 4001; forced <= 4005; ++forced) {
        if (text == std::to_string(forced)) {
            if (code != nullptr) *code = forced;
            return CloudFault::kForceCode;
        }
    }
    return std::nullopt;
}

// Every reply body takes this form: the text, inserted unescaped, inside one XML string element
// with a fixed namespace attribute.
std::string CloudReplyXml(std::string_view text) {
    return "<string xmlns=\"http://schemas.microsoft.com/2003/10/Serialization/\">" +
           std::string(text) + "</string>";
}

// An empty boardOnline counts the board as always online (see Serve).
CloudService::CloudService(RelayBank& bank, std::function<bool()> boardOnline, CloudOptions options)
    : bank_(bank), boardOnline_(std::move(boardOnline)), options_(std::move(options)) {}

CloudService::~CloudService() {
    Stop();
}

void CloudService::AddDevice(CloudDevice device) {
    std::lock_guard lock(mutex_);
    devices_.push_back(std::move(device));
}

void CloudService::SetFault(CloudFault fault, int code) {
    std::lock_guard lock(mutex_);
    fault_ = fault;
    forcedCode_ = code;
}

void CloudService::SetSlowDelay(std::chrono::milliseconds delay) {
    std::lock_guard lock(mutex_);
    slowDelay_ = delay;
}

bool CloudService::Start(std::string* error) {
    auto fail = [&](const std::string& reason) {
        if (error != nullptr) *error = reason;
        return false;
    };
    if (server_) return fail("already running");
    if (!ParseLoopbackAddress(QString::fromStdString(options_.address)))
        return fail("refusing address " + options_.address + ": loopback only");
    // A client that goes away mid-reply must not kill the process.
    std::signal(SIGPIPE, SIG_IGN);
    {
        std::lock_guard lock(mutex_);
        // Cleared so that a service restarted after Stop does not cut its slow waits short at
        // once.
        stopRequested_ = false;
    }
    server_ = std::make_unique<httplib::Server>();
    // SO_REUSEADDR only: without SO_REUSEPORT a second service on the same port fails to
    // start instead of silently sharing the requests.
    server_->set_socket_options([](int socket) {
        const int yes = 1;
        setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // httplib writes a reply's headers and body separately; with Nagle's algorithm on, the
    // client's delayed ACK holds many replies back by 40 ms.
    server_->set_tcp_nodelay(true);
    // Both routes share Handle, and isCommand tells a command from a query; a reset reply skips
    // the response entirely.
    auto route = [this](bool isCommand) {
        return [this, isCommand](const httplib::Request& request, httplib::Response& response) {
            const Reply reply = Handle(request.body, isCommand);
            if (reply.reset) {
                ResetConnection(request);
                return;
            }
            response.status = reply.status;
            response.set_content(reply.body, kXmlContentType);
        };
    };
    // Real requests carry a few dozen bytes; a flood is refused instead of buffered.
    server_->set_payload_max_length(kMaxRequestBytes);
    server_->Post(std::string(kCloudQueryPath), route(false));
    server_->Post(std::string(kCloudCommandPath), route(true));
    // Port 0 lets the system choose and returns the chosen port; a fixed port returns itself on
    // success; either failure leaves port at 0 or below.
    const int port =
        options_.port == 0
            ? server_->bind_to_any_port(options_.address)
            : (server_->bind_to_port(options_.address, options_.port) ? options_.port : -1);
    if (port <= 0) {
        server_.reset();
        return fail("cannot bind " + options_.address + ":" + std::to_string(options_.port));
    }
    port_ = port;
    auto loopEnded = std::make_shared<std::atomic<bool>>(false);
    thread_ = std::thread([this, loopEnded] {
        server_->listen_after_bind();
        *loopEnded = true;
    });
    // stop() only works once the server runs its loop; until then it would be lost.
    while (!server_->is_running() && !*loopEnded)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The loop ended without ever running because the listen failed, so the thread is joined and
    // the server dropped.
    if (*loopEnded) {
        thread_.join();
        server_.reset();
        return fail("cannot serve on " + options_.address);
    }
    const bool v6 = options_.address.find(':') != std::string::npos;
    const std::string host = v6 ? "[" + options_.address + "]" : options_.address;
    Log("cloud service on http://" + host + ":" + std::to_string(port));
    return true;
}

void CloudService::Stop() {
    if (!server_) return;
    {
        std::lock_guard lock(mutex_);
        // Setting the flag under the mutex lets a slow handler's wait predicate see it; notify_all
        // then wakes those handlers, which return 503 instead of sleeping out their delay while
        // Stop joins the thread.
        stopRequested_ = true;
    }
    stopping_.notify_all();
    server_->stop();
    if (thread_.joinable()) thread_.join();
    server_.reset();
}

bool CloudService::WaitSlowDelay() {
    std::unique_lock lock(mutex_);
    // wait_for with a predicate returns true once stopRequested_ is set, so this returns true only
    // when the full delay passed without a stop.
    return !stopping_.wait_for(lock, slowDelay_, [this] { return stopRequested_; });
}

CloudService::Reply CloudService::Handle(const std::string& body, bool isCommand) {
    ++requests_;
    // The fault and the code are copied together under the lock, so a SetFault during the request
    // cannot pair a new fault with an old code.
    CloudFault fault;
    int forcedCode;
    {
        std::lock_guard lock(mutex_);
        fault = fault_;
        forcedCode = forcedCode_;
    }
    switch (fault) {
        case CloudFault::kNone:
        // A forced code changes only command replies; under kForceCode, queries are served
        // normally below.
        case CloudFault::kForceCode:
            break;
        case CloudFault::kSlow:
            if (!WaitSlowDelay()) return {503, "", false};
            break;
        case CloudFault::kHttp500:
            Log("cloud: fault http500");
            return {500, "Internal Server Error", false};
        case CloudFault::kReset:
            Log("cloud: fault reset");
            // The status and body go unused, because the route resets the connection instead.
            return {0, "", true};
        case CloudFault::kBadXml:
            Log("cloud: fault badxml");
            return {200, "<string>0</strin", false};
        case CloudFault::kHugeBody:
            Log("cloud: fault huge");
            return {200, CloudReplyXml(std::string(kHugeBodyBytes, '0')), false};
    }
    if (fault == CloudFault::kForceCode && isCommand) {
        Log("cloud: command answered with forced code " + std::to_string(forcedCode));
        return {200, CloudReplyXml(std::to_string(forcedCode)), false};
    }
    return Serve(body, isCommand);
}

CloudService::Reply CloudService::Serve(const std::string& body, bool isCommand) {
    const char* kind = isCommand ? "command" : "query";
    auto reply = [&](const std::string& text, const std::string& why) {
        Log(std::string("cloud <- ") + kind + ": " + why + " -> " + text);
        return Reply{200, CloudReplyXml(text), false};
    };
    const std::string code4001 = std::to_string(kCodeBadCommand);
    // The body is a JSON string: the payload between two double quotes, nothing escaped.
    if (body.size() < 2 || body.front() != '"' || body.back() != '"')
        return reply(code4001, "body is not a JSON string");
    // Example: the body "\"abc=11\"" gives payload abc=11, credentials abc and command 11. A query
    // has no "=", so substr up to npos makes the whole payload its credentials.
    const std::string payload = body.substr(1, body.size() - 2);
    const size_t equals = payload.find('=');
    // A command needs an "=" and a query must have none; either mismatch gets the bad-command
    // code.
    if (isCommand != (equals != std::string::npos))
        return reply(code4001, isCommand ? "no command in payload" : "command in a query");
    const std::string credentials = payload.substr(0, equals);
    const std::string command = isCommand ? payload.substr(equals + 1) : std::string();

    std::vector<CloudDevice> devices;
    {
        std::lock_guard lock(mutex_);
        // Copied under the lock, so the credential check, which tries every timestamp in the
        // window, runs without holding the mutex.
        devices = devices_;
    }
    // On the same machine the service reads the clock as a client does, so the demo works
    // all year round.
    const std::int64_t now = ClientClockSeconds();
    const CredentialCheck check =
        CheckCredentials(credentials, devices, now, options_.clockWindowSeconds);
    // A fresh timestamp with an unknown device ID gets the not-registered code; every other
    // failure, including a wrong password, gets the bad-command code.
    if (check.verdict == CredentialVerdict::kUnknownDevice)
        return reply(std::to_string(kCodeNotRegistered), "device not registered");
    if (check.verdict == CredentialVerdict::kRejected)
        return reply(code4001, "credentials rejected");

    const bool online = boardOnline_ ? boardOnline_() : true;
    const std::string who = check.deviceId;
    if (!isCommand) {
        if (!online) return reply("?", who + " offline");
        const std::string state = bank_.State(BoardClock::now());
        // A stateLength of 8 sends the first 8 state characters; any other value sends 16.
        return reply(state.substr(0, options_.stateLength == 8 ? 8 : 16), who);
    }
    // An offline board answers a query with "?" but a command with the offline code.
    if (!online) return reply(std::to_string(kCodeOffline), who + " offline, " + command);
    if (bank_.Apply(command, BoardClock::now()) == ApplyOutcome::kUnknown)
        return reply(code4001, who + " unknown command " + command);
    return reply(std::to_string(kCodeAccepted),
                 who + " " + command + ", relays " + bank_.State(BoardClock::now()));
}

void CloudService::Log(const std::string& line) {
    if (EventLog* log = log_) log->Write(line);
}

}  // namespace sim
