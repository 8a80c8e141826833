// The simulated cloud relay service: HTTP on loopback, the two POST paths of the relay
// service, credential checks, and the board's relays behind it. Runs on a thread of its
// own; every public operation is safe from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sim/cloud_credentials.h"
#include "sim/event_log.h"
#include "sim/relay_bank.h"

namespace httplib {
class Server;
struct Request;
}  // namespace httplib

namespace sim {

// Path of the state query.
inline constexpr std::string_view kCloudQueryPath = "/SyncServiceImpl.svc/ORO20473053N93Y";
// Path of the relay command.
inline constexpr std::string_view kCloudCommandPath = "/SyncServiceImpl.svc/BH407J5Q77Z3H9";
// Default port of the simulated service.
inline constexpr int kCloudDefaultPort = 6724;
// The device registered when none is given.
inline constexpr std::string_view kDemoDeviceId = "ZM470SIM000001";
inline constexpr std::string_view kDemoDevicePassword = "123456";

// Result codes of the command path.
inline constexpr int kCodeAccepted = 0;
inline constexpr int kCodeBadCommand = 4001;
inline constexpr int kCodeNotRegistered = 4002;
inline constexpr int kCodeOffline = 4004;

// Misbehaviour on demand.
enum class CloudFault {
    kNone,
    kSlow,       // reply only after the slow delay (default 5.5 s)
    kHttp500,    // HTTP status 500
    kReset,      // close the connection without a reply
    kBadXml,     // a reply that is not well-formed XML
    kHugeBody,   // a 10 MiB reply
    kForceCode,  // every command gets the forced code (4001..4005); queries are served
};

// Parses "slow", "http500", "reset", "badxml", "huge", "4001".."4005" or "none"; the code
// of a forced one goes to *code.
std::optional<CloudFault> ParseCloudFault(std::string_view text, int* code);

// Where and how the service runs.
struct CloudOptions {
    std::string address = "127.0.0.1";  // loopback only
    int port = kCloudDefaultPort;       // 0 picks a free port
    int stateLength = 16;               // 8 or 16 characters in a query reply
    int clockWindowSeconds = 120;       // accepted timestamp distance from the service clock
};

// The service. Start() binds and serves on a thread; Stop() (or destruction) ends it.
class CloudService {
  public:
    // boardOnline tells whether the board is linked to the service; called on the service
    // thread.
    CloudService(RelayBank& bank, std::function<bool()> boardOnline, CloudOptions options);
    ~CloudService();
    CloudService(const CloudService&) = delete;
    CloudService& operator=(const CloudService&) = delete;

    // Registers a device (before or after Start).
    void AddDevice(CloudDevice device);
    // Binds and starts serving; false with a reason in *error.
    bool Start(std::string* error = nullptr);
    // Stops serving and waits for the thread; a slow reply in progress is cut short.
    void Stop();
    // The port actually bound.
    int Port() const { return port_; }
    // Requests received so far.
    int RequestCount() const { return requests_; }

    // Sets the fault; code is the forced code of kForceCode.
    void SetFault(CloudFault fault, int code = 0);
    // How long kSlow waits before replying.
    void SetSlowDelay(std::chrono::milliseconds delay);
    // Lines about each request go to this log (quiet by default).
    void SetLog(EventLog* log) { log_ = log; }

  private:
    struct Reply {
        int status = 200;
        std::string body;
        bool reset = false;
    };

    Reply Handle(const std::string& body, bool isCommand);
    Reply Serve(const std::string& body, bool isCommand);
    bool WaitSlowDelay();
    void Log(const std::string& line);

    RelayBank& bank_;
    std::function<bool()> boardOnline_;
    CloudOptions options_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    std::atomic<int> port_{0};
    std::atomic<int> requests_{0};
    std::atomic<EventLog*> log_{nullptr};

    mutable std::mutex mutex_;  // guards everything below
    std::condition_variable stopping_;
    bool stopRequested_ = false;
    std::vector<CloudDevice> devices_;
    CloudFault fault_ = CloudFault::kNone;
    int forcedCode_ = 0;
    std::chrono::milliseconds slowDelay_{5500};
};

// The XML reply document holding text.
std::string CloudReplyXml(std::string_view text);

}  // namespace sim
