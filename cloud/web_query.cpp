#include "cloud/web_query.h"

#include <mutex>

#include "cloud/xml_reply.h"

namespace cloud {

namespace {

// wParam of WM_WEBSTATE.
constexpr std::uint32_t kNoState = 0;
constexpr std::uint32_t kStateReceived = 1;
constexpr std::uint32_t kModuleOffline = 2;

}  // namespace

void TWebQuery::RunCycle() {
    std::unique_lock requestLock(session_.RequestLock(), std::defer_lock);
    if (WaitUntil([&] { return requestLock.try_lock(); }, std::nullopt) != WaitResult::Met) {
        return;
    }
    const HttpReply reply =
        session_.Exchange(session_.CopyTexts(), false, [this] { return QuitRequested(); });
    if (reply.status == HttpStatus::Cancelled) {
        return;
    }
    if (reply.status == HttpStatus::Failed) {
        requestLock.unlock();
        session_.Post(WM_WEBSTATE, kNoState);
        return;
    }
    const std::optional<std::string> text = DocumentElementText(reply.body);
    requestLock.unlock();
    if (!text) {
        session_.Post(WM_WEBSTATE, kNoState);
        return;
    }
    Notify(*text);
}

void TWebQuery::Notify(const std::string& replyText) {
    // "?" is the service's word for a board that is not connected to it.
    if (replyText == "?") {
        session_.Post(WM_WEBSTATE, kModuleOffline);
        return;
    }
    session_.SetStateText(replyText);
    if (replyText.size() != 8 && replyText.size() != 16) {
        session_.Post(WM_WEBSTATE, kNoState);
        return;
    }
    session_.Post(WM_WEBSTATE, kStateReceived, replyText);
    session_.Confirmation().Check(replyText);
}

}  // namespace cloud
