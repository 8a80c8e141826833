// What the controller's two workers share: the result poster, the time bounds and sources,
// the texts the window copies in, the last state text and the one HTTP client. The workers
// themselves make sure that one request at a time uses the client (see web_command.h).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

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
    void Post(WebResult result) const;

    // The texts the window copies in; each request copies them all at once.
    void SetCloudServer(const std::string& server);
    void SetDeviceId(const std::string& deviceId);
    void SetDevicePassword(const std::string& password);
    void SetCommandText(const std::string& command);
    // Whether the device ID has the length a request needs.
    bool HasUsableDeviceId() const;
    // One consistent copy of the texts for one request.
    RequestTexts CopyTexts() const;

    // The last state text a query returned.
    std::string StateText() const;
    void SetStateText(const std::string& stateText);

    // Sends one request: sets the host, builds the body once, then tries up to
    // kRequestAttempts times while the tries fail. A reply too large is not tried again, nor
    // is a command that a repetition would carry out twice (relay::IsRepeatSafeCommand)
    // once a try has sent it whole.
    // The caller must be the only one using the HTTP client.
    HttpReply Exchange(const RequestTexts& texts, bool isCommand);
    // From any thread: cuts the request under way and ends every later one at once.
    void CancelRequests() { http_.Cancel(); }

  private:
    const ResultPoster poster_;
    const WebTiming timing_;
    const TickSource tick_;
    const PayloadBuilder payload_;
    HttpClient http_;  // used by one worker at a time (see web_command.h)
    mutable std::mutex textsLock_;
    RequestTexts texts_;     // guarded by textsLock_
    std::string stateText_;  // guarded by textsLock_
};

}  // namespace cloud
