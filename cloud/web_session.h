// What the controller's two workers share: the result poster, the time bounds and sources,
// the texts the window copies in, the last state text, the one HTTP client and the lock
// that lets one request at a time use it, and the pending command's confirmation.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "cloud/command_confirmation.h"
#include "cloud/http_client.h"
#include "cloud/request_payload.h"
#include "cloud/web_controller.h"

namespace cloud {

// The service's two request paths.
inline constexpr const char* kQueryPath = "/SyncServiceImpl.svc/ORO20473053N93Y";
inline constexpr const char* kCommandPath = "/SyncServiceImpl.svc/BH407J5Q77Z3H9";

// How often a request is tried before it counts as failed; attempts follow without pause.
inline constexpr int kRequestAttempts = 3;

class WebSession {
  public:
    WebSession(ResultPoster poster, WebTiming timing, WebSources sources);

    const WebTiming& Timing() const { return timing_; }
    // The millisecond tick the waits are measured with.
    std::uint32_t Tick() const { return tick_(); }
    // Hands a result to the window.
    void Post(int message, std::uint32_t wParam, std::string stateText = {}) const;

    void SetCloudServer(const std::string& server);
    void SetDeviceId(const std::string& deviceId);
    void SetDevicePassword(const std::string& password);
    void SetCommandText(const std::string& command);
    // Whether the device ID has the 14 characters a request needs.
    bool HasUsableDeviceId() const;
    // One consistent copy of the texts for one request.
    RequestTexts CopyTexts() const;

    std::string StateText() const;
    void SetStateText(const std::string& stateText);

    // Held by a worker from setting the host until its reply is parsed.
    std::mutex& RequestLock() { return requestLock_; }
    // Sends one request with the request lock held: sets the host, builds the body once,
    // then tries up to kRequestAttempts times. Stops early, Cancelled, once stopRequested.
    HttpReply Exchange(const RequestTexts& texts, bool isCommand,
                       const std::function<bool()>& stopRequested);

    CommandConfirmation& Confirmation() { return confirmation_; }

  private:
    const ResultPoster poster_;
    const WebTiming timing_;
    const TickSource tick_;
    const PayloadBuilder payload_;
    HttpClient http_;  // guarded by requestLock_
    std::mutex requestLock_;
    mutable std::mutex textsLock_;
    RequestTexts texts_;     // guarded by textsLock_
    std::string stateText_;  // guarded by textsLock_
    CommandConfirmation confirmation_;
};

}  // namespace cloud
