/*
 * Holds the state both workers share and sends their requests. The setters and readers of the
 * texts and of the last state text each take textsLock_ for one call. Exchange runs without that
 * lock, on the HTTP client, for whichever worker the command worker's lock admits.
 */
#include "cloud/web_session.h"

#include "cloud/time_bias.h"
#include "protocol/relay_protocol.h"

namespace cloud {

// Empty sources fall back to the system tick, the local wall clock and a clock-seeded draw. The
// zone bias is read only here, so later zone changes are not seen.
WebSession::WebSession(ResultPoster poster, WebTiming timing, WebSources sources)
    : poster_(std::move(poster)),
      timing_(timing),
      tick_(sources.tick ? std::move(sources.tick) : TickSource(TickCount)),
      payload_(ReadTimeBias(),
               sources.localClock ? std::move(sources.localClock) : LocalClock(LocalWallClockMs),
               sources.randomDraw ? std::move(sources.randomDraw) : MakeClockSeededDraw()),
      http_(timing.requestTimeoutMs) {}

void WebSession::Post(WebResult result) const {
    poster_(std::move(result));
}

void WebSession::SetCloudServer(const std::string& server) {
    std::lock_guard guard(textsLock_);
    texts_.cloudServer = server;
}

void WebSession::SetDeviceId(const std::string& deviceId) {
    std::lock_guard guard(textsLock_);
    texts_.deviceId = deviceId;
}

void WebSession::SetDevicePassword(const std::string& password) {
    std::lock_guard guard(textsLock_);
    texts_.devicePassword = password;
}

void WebSession::SetCommandText(const std::string& command) {
    std::lock_guard guard(textsLock_);
    texts_.commandText = command;
}

bool WebSession::HasUsableDeviceId() const {
    std::lock_guard guard(textsLock_);
    return texts_.deviceId.size() == relay::kDeviceIdLength;
}

// One lock for the whole copy keeps a request from mixing an old server with a new device ID.
RequestTexts WebSession::CopyTexts() const {
    std::lock_guard guard(textsLock_);
    return texts_;
}

std::string WebSession::StateText() const {
    std::lock_guard guard(textsLock_);
    return stateText_;
}

void WebSession::SetStateText(const std::string& stateText) {
    std::lock_guard guard(textsLock_);
    stateText_ = stateText;
}

HttpReply WebSession::Exchange(const RequestTexts& texts, bool isCommand) {
    http_.SetHost(texts.cloudServer);
    // Built once, so every attempt sends the same body with the same timestamp and scrambling.
    const std::string body = "\"" + payload_.BuildPayload(texts, isCommand) + "\"";
    const char* path = isCommand ? kCommandPath : kQueryPath;
    const bool repeatable = !isCommand || relay::IsRepeatSafeCommand(texts.commandText);
    HttpReply reply;
    for (int attempt = 0; attempt < kRequestAttempts; ++attempt) {
        reply = http_.Post(path, body);
        // A query that fails three times returns the third failed reply. A non-repeatable command
        // whose first try sent its body stops after that try.
        if (reply.status != HttpStatus::kFailed || (reply.bodySent && !repeatable)) {
            break;
        }
    }
    return reply;
}

}  // namespace cloud
