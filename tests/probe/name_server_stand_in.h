// Name lookups that take as long as a test needs, on loopback only: a name server stand-in
// that answers late or never, and this process's resolver pointed at it.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

namespace probe_testing {

// A name server on port 53 of a loopback address, on a thread of its own (so it answers
// even while the test's event loop is blocked). Every query for an IPv4 address gets
// answerAddress after delay; other queries get an empty answer after delay. Without an
// answerAddress it never answers, unless it knows no names: then every query gets "no such
// name" after delay.
class NameServerStandIn {
  public:
    NameServerStandIn(const std::string& address, std::chrono::milliseconds delay,
                      std::optional<std::string> answerAddress, bool knowsNoNames = false);
    ~NameServerStandIn();
    NameServerStandIn(const NameServerStandIn&) = delete;
    NameServerStandIn& operator=(const NameServerStandIn&) = delete;

    // Whether the socket is bound; the error otherwise.
    bool Listening() const { return socket_ >= 0; }
    std::string Error() const { return error_; }
    // Queries received so far.
    int QueriesSeen() const { return queries_; }
    // Replies sent so far.
    int RepliesSent() const { return replies_; }

  private:
    void Serve();

    std::chrono::milliseconds delay_;
    std::optional<std::string> answerAddress_;
    bool knowsNoNames_;
    int socket_ = -1;
    std::string error_;
    std::atomic<bool> stop_{false};
    std::atomic<int> queries_{0};
    std::atomic<int> replies_{0};
    std::thread thread_;
};

// Points the resolver of the calling thread, of the threads it starts later and of the
// programs it starts at one name server, while the object lives: a resolv.conf written into
// folder is bound over /etc/resolv.conf in a private mount namespace (the machine's file is
// never changed). Needs the rights the test namespace gives (root there). Create it before
// the first lookup of the process: threads started earlier keep the machine's resolver.
class PrivateResolver {
  public:
    PrivateResolver(const std::filesystem::path& folder, const std::string& nameServer,
                    int timeoutSeconds);
    ~PrivateResolver();
    PrivateResolver(const PrivateResolver&) = delete;
    PrivateResolver& operator=(const PrivateResolver&) = delete;

    // Whether the resolver now uses the name server; the error otherwise.
    bool Active() const { return active_; }
    std::string Error() const { return error_; }
    // This machine cannot give the process private mounts at all ("/" is no mount point, as
    // in a root entered with chroot): a test needing them skips with Error() as the reason.
    bool Unavailable() const { return unavailable_; }

  private:
    bool active_ = false;
    bool unavailable_ = false;
    std::string error_;
};

}  // namespace probe_testing
