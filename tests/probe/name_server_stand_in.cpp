#include "tests/probe/name_server_stand_in.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <fstream>
#include <vector>

namespace probe_testing {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint16_t kNameServerPort = 53;
constexpr std::size_t kHeaderSize = 12;
constexpr std::uint16_t kTypeIpv4Address = 1;
constexpr std::uint16_t kClassInternet = 1;
constexpr char kResolverFile[] = "/etc/resolv.conf";

std::string SystemError(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

void PutU16(std::vector<unsigned char>& out, std::uint16_t value) {
    out.push_back(static_cast<unsigned char>(value >> 8));
    out.push_back(static_cast<unsigned char>(value & 0xFF));
}

// The reply to a query: the same id and question, and the IPv4 address as the one answer to
// a question for an IPv4 address (without an address: "no such name"); nullopt for what is
// no query.
std::optional<std::vector<unsigned char>> ReplyTo(const std::vector<unsigned char>& query,
                                                  const std::optional<in_addr>& address) {
    if (query.size() < kHeaderSize) return std::nullopt;
    std::size_t end = kHeaderSize;  // past the question's name: labels up to a zero length
    while (end < query.size() && query[end] != 0) end += query[end] + 1u;
    end += 1 + 4;  // the zero length, type and class
    if (end > query.size()) return std::nullopt;
    const std::uint16_t type = static_cast<std::uint16_t>(query[end - 4] << 8 | query[end - 3]);
    const bool answered = address && type == kTypeIpv4Address;

    std::vector<unsigned char> reply(query.begin(), query.begin() + 2);  // the id
    // A response, recursion desired and available; no error, or no such name.
    PutU16(reply, address ? 0x8180 : 0x8183);
    PutU16(reply, 1);  // one question
    PutU16(reply, answered ? 1 : 0);
    PutU16(reply, 0);
    PutU16(reply, 0);
    reply.insert(reply.end(), query.begin() + kHeaderSize, query.begin() + end);
    if (answered) {
        PutU16(reply, 0xC000 | kHeaderSize);  // the name: the question's
        PutU16(reply, kTypeIpv4Address);
        PutU16(reply, kClassInternet);
        PutU16(reply, 0);
        PutU16(reply, 60);  // seconds to live
        PutU16(reply, 4);
        const auto* bytes = reinterpret_cast<const unsigned char*>(&address->s_addr);
        reply.insert(reply.end(), bytes, bytes + 4);
    }
    return reply;
}

}  // namespace

NameServerStandIn::NameServerStandIn(const std::string& address, std::chrono::milliseconds delay,
                                     std::optional<std::string> answerAddress, bool knowsNoNames)
    : delay_(delay), answerAddress_(std::move(answerAddress)), knowsNoNames_(knowsNoNames) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(kNameServerPort);
    if (inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1) {
        error_ = "not an IPv4 address: " + address;
        return;
    }
    socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        error_ = SystemError("name server on " + address);
        if (socket_ >= 0) ::close(socket_);
        socket_ = -1;
        return;
    }
    thread_ = std::thread([this] { Serve(); });
}

NameServerStandIn::~NameServerStandIn() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (socket_ >= 0) ::close(socket_);
}

void NameServerStandIn::Serve() {
    struct Due {
        Clock::time_point at;
        std::vector<unsigned char> reply;
        sockaddr_in peer;
    };
    std::deque<Due> due;
    std::optional<in_addr> answer;
    if (answerAddress_) {
        answer.emplace();
        inet_pton(AF_INET, answerAddress_->c_str(), &*answer);
    }
    while (!stop_) {
        while (!due.empty() && due.front().at <= Clock::now()) {
            const Due& next = due.front();
            ::sendto(socket_, next.reply.data(), next.reply.size(), 0,
                     reinterpret_cast<const sockaddr*>(&next.peer), sizeof next.peer);
            ++replies_;
            due.pop_front();
        }
        pollfd readable{socket_, POLLIN, 0};
        if (::poll(&readable, 1, 10) <= 0) continue;  // short, to see stop_ and due replies
        std::vector<unsigned char> query(512);
        sockaddr_in peer{};
        socklen_t peerSize = sizeof peer;
        const ssize_t size = ::recvfrom(socket_, query.data(), query.size(), 0,
                                        reinterpret_cast<sockaddr*>(&peer), &peerSize);
        if (size <= 0) continue;
        ++queries_;
        query.resize(static_cast<std::size_t>(size));
        if (!answerAddress_ && !knowsNoNames_) continue;
        if (auto reply = ReplyTo(query, answer))
            due.push_back({Clock::now() + delay_, std::move(*reply), peer});
    }
}

PrivateResolver::PrivateResolver(const std::filesystem::path& folder, const std::string& nameServer,
                                 int timeoutSeconds) {
    // One private mount namespace for the whole process, made once; its mounts must not
    // propagate back to the machine's namespace.
    struct NamespaceResult {
        std::string error;
        bool unavailable = false;
    };
    static const NamespaceResult made = [] {
        if (::unshare(CLONE_NEWNS) != 0)
            return NamespaceResult{SystemError("private mount namespace")};
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            // EINVAL: "/" is no mount point (a root entered with chroot), so no mount of
            // this process can be kept from the machine's namespace.
            const bool noMountPoint = errno == EINVAL;
            return NamespaceResult{SystemError("private mount propagation"), noMountPoint};
        }
        return NamespaceResult{};
    }();
    if (!made.error.empty()) {
        error_ = made.error;
        unavailable_ = made.unavailable;
        return;
    }
    const auto file = folder / "resolv.conf";
    std::ofstream(file) << "nameserver " << nameServer << "\noptions timeout:" << timeoutSeconds
                        << " attempts:1\n";
    if (::mount(file.c_str(), kResolverFile, nullptr, MS_BIND, nullptr) != 0) {
        error_ = SystemError(std::string("binding over ") + kResolverFile);
        return;
    }
    active_ = true;
}

PrivateResolver::~PrivateResolver() {
    if (active_) ::umount2(kResolverFile, MNT_DETACH);
}

}  // namespace probe_testing
