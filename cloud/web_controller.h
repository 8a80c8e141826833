// TWebController: relaypanel's gateway to the cloud relay service. Owns the one HTTP client
// and two workers, TWebQuery (state queries) and TWebCommand (one command at a time, then
// its confirmation), and reports results through a poster that the window supplies.
//
// This header fixes the interface the window uses; the workers live in their own files.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "cloud/request_payload.h"
#include "cloud/tick_count.h"
#include "cloud/web_client.h"

namespace cloud {

// How a state query ended.
enum class StateResult {
    kNotSynchronised,  // no usable state: no reply, an unreadable one, or a wrong length
    kSynchronised,     // a state text of 8 or 16 characters
    kModuleOffline,    // the service answered "?": the board is not connected to it
};

// The result of one state query.
struct StateUpdate {
    StateResult result = StateResult::kNotSynchronised;
    std::string stateText;  // a copy of the new state text; only when kSynchronised
    bool operator==(const StateUpdate&) const = default;
};

// Command result codes of the controller's own making; the service's are passed on.
inline constexpr std::uint32_t kCommandAccepted = 0;
inline constexpr std::uint32_t kNetworkFailed = 3001;  // also: a reply that cannot be read
inline constexpr std::uint32_t kSystemBusy = 3002;

// The result of one command.
struct CommandOutcome {
    std::uint32_t code = kCommandAccepted;  // one of the above or the service's own code
    long httpStatus = 0;  // with kNetworkFailed: the status of the service's error reply
    bool operator==(const CommandOutcome&) const = default;
};

// One result of either worker.
using WebResult = std::variant<StateUpdate, CommandOutcome>;

// Delivers one result to the window's thread. Called on a worker thread, in posting order.
using ResultPoster = std::function<void(WebResult result)>;

// Time bounds of the workers. The program always uses the defaults; tests may shorten them.
struct WebTiming {
    std::uint32_t requestTimeoutMs = 5000;  // one HTTP attempt, connect included
    std::uint32_t queryWaitMs = 5000;       // a command waits this long for a running query
    std::uint32_t confirmWaitMs = 15000;    // an accepted command waits this long for its state
};

// Sources of time and chance. The program leaves them empty (the system's tick, the local
// wall clock, a clock-seeded generator); tests pin them.
struct WebSources {
    TickSource tick;        // the millisecond tick that ends the workers' bounded waits
    LocalClock localClock;  // the local wall clock for the request timestamp
    RandomDraw randomDraw;  // the scrambler's draws from 0 to 3
};

class WebControllerImpl;

class TWebController final : public WebClient {
  public:
    // Starts both workers at once and reads the zone's base bias (see time_bias.h).
    explicit TWebController(ResultPoster poster, WebTiming timing = {}, WebSources sources = {});
    // Stops both workers; a transfer or wait under way is cut at once and the interrupted
    // cycle posts nothing.
    ~TWebController() override;
    TWebController(const TWebController&) = delete;
    TWebController& operator=(const TWebController&) = delete;

    // Wakes the query worker when the device ID is usable, the query worker is idle
    // and no command is being posted; false (and nothing done) otherwise.
    bool RequestState() override;
    // Hands a command text to the command worker when the device ID is usable and the
    // command worker is idle; false (and nothing done) otherwise.
    bool SendCommand(const std::string& command) override;
    // The reason text (UTF-8) of a command result code; empty for codes without one.
    static std::string ErrorText(std::uint32_t code);

    // Credentials and server, copied in by the window; a request under way keeps its copy.
    // The device ID counts in bytes: relay::kDeviceIdLength bytes make a usable ID.
    void SetCloudServer(const std::string& server) override;
    void SetDeviceId(const std::string& deviceId) override;
    void SetDevicePassword(const std::string& password) override;

    // The last state text a query returned.
    std::string StateText() const;

  private:
    std::unique_ptr<WebControllerImpl> impl_;
};

}  // namespace cloud
