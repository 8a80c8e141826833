/*
 * Runs a small HTTP/1.1 server on a loopback port chosen by the kernel, so tests can script the
 * replies of the cloud service per path. The constructor starts an acceptor thread, which starts
 * one Serve thread per connection. Serve parses each request with ReadRequest and gets its reply
 * from Answer, which records the request and then takes the next scripted reply for the path, else
 * the path's default, else an empty 404. Answer then waits while the path is held and for the
 * reply's delay. All shared state sits under lock_, and the condition variable changed_ wakes
 * waiters on new requests, on Release and on shutdown. The destructor shuts down every socket and
 * joins every thread.
 */
#include "tests/cloud/scripted_cloud.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <stdexcept>

namespace cloud_test {

namespace {

// Reads from the connection until buffer holds at least size bytes; false when it closed.
bool ReadAtLeast(int connection, std::string& buffer, std::size_t size) {
    // Each recv may bring more than size asks for; the surplus stays in buffer for the next
    // request on the connection.
    char chunk[4096];
    while (buffer.size() < size) {
        const ssize_t got = ::recv(connection, chunk, sizeof chunk, 0);
        // 0 means the peer closed and a negative value is an error; either way the caller gives up
        // on the connection.
        if (got <= 0) return false;
        buffer.append(chunk, static_cast<std::size_t>(got));
    }
    return true;
}

// Takes the next request off the front of buffer, reading more as needed.
std::optional<ReceivedRequest> ReadRequest(int connection, std::string& buffer) {
    std::size_t headEnd;
    // Grows the buffer until the blank line that ends the head is in it. Bytes after it may
    // already be the body, or the next request.
    while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
        if (!ReadAtLeast(connection, buffer, buffer.size() + 1)) return std::nullopt;
    }
    const std::string head = buffer.substr(0, headEnd);
    // Drops the head and its 4-byte terminator, so buffer starts at the body.
    buffer.erase(0, headEnd + 4);
    ReceivedRequest request;
    std::size_t lineStart = head.find("\r\n");
    const std::string requestLine = head.substr(0, lineStart);
    // The path is the second space-separated token of the request line, e.g. "/x" in "POST /x
    // HTTP/1.1".
    const std::size_t pathStart = requestLine.find(' ') + 1;
    request.path = requestLine.substr(pathStart, requestLine.find(' ', pathStart) - pathStart);
    std::size_t contentLength = 0;
    // lineStart points at the "\r\n" before each header line; adding 2 reaches the line itself. On
    // the last line find gives npos, so substr takes the rest of the head and the loop ends.
    while (lineStart != std::string::npos) {
        lineStart += 2;
        const std::size_t lineEnd = head.find("\r\n", lineStart);
        const std::string line = head.substr(lineStart, lineEnd - lineStart);
        const std::size_t colon = line.find(':');
        const std::size_t valueStart =
            colon == std::string::npos ? colon : line.find_first_not_of(' ', colon + 1);
        std::string name = line.substr(0, colon);
        std::string value = valueStart == std::string::npos ? "" : line.substr(valueStart);
        std::string lowerName = name;
        // Header names are case-insensitive in HTTP, so Content-Length is matched in lower case,
        // while the recorded header keeps its name as sent.
        std::transform(lowerName.begin(), lowerName.end(), lowerName.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (lowerName == "content-length") contentLength = std::stoul(value);
        request.headers.emplace_back(std::move(name), std::move(value));
        lineStart = lineEnd;
    }
    // With no Content-Length the body is empty and nothing more is read.
    if (!ReadAtLeast(connection, buffer, contentLength)) return std::nullopt;
    request.body = buffer.substr(0, contentLength);
    buffer.erase(0, contentLength);
    return request;
}

bool SendAll(int connection, const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        const ssize_t put =
            ::send(connection, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (put <= 0) return false;
        sent += static_cast<std::size_t>(put);
    }
    return true;
}

}  // namespace

std::string XmlReply(const std::string& text) {
    return "<string xmlns=\"http://schemas.microsoft.com/2003/10/Serialization/\">" + text +
           "</string>";
}

// The zeroed address has port 0, so bind takes an ephemeral port, which getsockname then reads
// back.
ScriptedCloud::ScriptedCloud() : listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        throw std::runtime_error("the scripted cloud cannot listen on loopback");
    }
    port_ = ntohs(address.sin_port);
    // The acceptor starts last, once listener_ and port_ are set, since it reads the listener from
    // its own thread.
    acceptor_ = std::thread([this] { AcceptConnections(); });
}

ScriptedCloud::~ScriptedCloud() {
    // Shutdown unblocks every blocking call: shutting down the listener makes accept fail,
    // shutting down each connection makes recv in Serve return, and the notify below ends the
    // waits in Answer through stopping_.
    std::vector<std::thread> servers;
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);  // ends accept()
        for (const int connection : connections_) ::shutdown(connection, SHUT_RDWR);
    }
    changed_.notify_all();
    // The acceptor is joined first so that servers_ can no longer grow. The server threads are
    // then joined outside the lock, because each Serve takes lock_ before it returns.
    acceptor_.join();
    {
        std::lock_guard guard(lock_);
        servers.swap(servers_);
    }
    for (std::thread& server : servers) server.join();
    ::close(listener_);
}

void ScriptedCloud::AcceptConnections() {
    while (true) {
        // stopping_ is checked under the lock after accept returns. A connection accepted during
        // shutdown is closed at once, because the destructor may already have passed the loop that
        // shuts down connections.
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        std::lock_guard guard(lock_);
        if (connection < 0 || stopping_) {
            if (connection >= 0) ::close(connection);
            return;
        }
        connections_.push_back(connection);
        servers_.emplace_back([this, connection] { Serve(connection); });
    }
}

void ScriptedCloud::Serve(int connection) {
    std::string buffer;
    while (const std::optional<ReceivedRequest> request = ReadRequest(connection, buffer)) {
        const Reply reply = Answer(*request);
        // A hang-up sends nothing and closes the connection below.
        if (reply.hangUp) break;
        const std::string answer = "HTTP/1.1 " + std::to_string(reply.status) +
                                   " Scripted\r\nContent-Type: application/xml\r\n"
                                   "Content-Length: " +
                                   std::to_string(reply.body.size()) + "\r\n\r\n" + reply.body;
        if (!SendAll(connection, answer)) break;
    }
    // The connection leaves connections_ before it is closed, so the destructor never shuts down a
    // descriptor number that has since been closed and reused.
    std::lock_guard guard(lock_);
    std::erase(connections_, connection);
    ::close(connection);
}

std::string ScriptedCloud::Host() const {
    return "127.0.0.1:" + std::to_string(port_);
}

void ScriptedCloud::Script(const std::string& path, std::vector<Reply> replies) {
    std::lock_guard guard(lock_);
    // Replaces any replies still queued for the path instead of appending to them.
    scripts_[path].assign(replies.begin(), replies.end());
}

void ScriptedCloud::SetDefault(const std::string& path, Reply reply) {
    std::lock_guard guard(lock_);
    defaults_[path] = std::move(reply);
}

void ScriptedCloud::Hold(const std::string& path) {
    std::lock_guard guard(lock_);
    held_[path] = true;
}

void ScriptedCloud::Release(const std::string& path) {
    {
        std::lock_guard guard(lock_);
        held_[path] = false;
    }
    changed_.notify_all();
}

std::vector<ReceivedRequest> ScriptedCloud::Requests() const {
    std::lock_guard guard(lock_);
    return requests_;
}

std::size_t ScriptedCloud::Count(const std::string& path) const {
    std::lock_guard guard(lock_);
    std::size_t count = 0;
    for (const ReceivedRequest& request : requests_) {
        count += request.path == path ? 1 : 0;
    }
    return count;
}

bool ScriptedCloud::WaitForCount(const std::string& path, std::size_t count,
                                 std::chrono::milliseconds timeout) const {
    std::unique_lock guard(lock_);
    // The predicate counts again on every wake; Answer notifies after each recorded request.
    return changed_.wait_for(guard, timeout, [&] {
        std::size_t seen = 0;
        for (const ReceivedRequest& request : requests_) {
            seen += request.path == path ? 1 : 0;
        }
        return seen >= count;
    });
}

Reply ScriptedCloud::Answer(const ReceivedRequest& request) {
    std::unique_lock guard(lock_);
    // The request is recorded before any hold or delay, so Count and WaitForCount already see a
    // held request.
    requests_.push_back(request);
    changed_.notify_all();
    // Without a script or default for the path, the reply is an empty 404.
    Reply reply{404, "", {}};
    if (auto script = scripts_.find(request.path);
        script != scripts_.end() && !script->second.empty()) {
        // The reply is chosen before the hold, so a Script call made during a hold affects only
        // later requests.
        reply = script->second.front();
        script->second.pop_front();
    } else if (auto fallback = defaults_.find(request.path); fallback != defaults_.end()) {
        reply = fallback->second;
    }
    // operator[] adds false for a path never held. A hold ends on Release, on shutdown, or after
    // 30 s.
    changed_.wait_for(guard, std::chrono::seconds(30),
                      [&] { return stopping_ || !held_[request.path]; });
    // The delay ends early only when the server stops.
    changed_.wait_for(guard, reply.delay, [&] { return stopping_; });
    return reply;
}

}  // namespace cloud_test
