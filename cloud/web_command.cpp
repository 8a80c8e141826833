#include "cloud/web_command.h"

#include <charconv>
#include <cstdint>
#include <mutex>

#include "cloud/xml_reply.h"

namespace cloud {

std::optional<std::uint32_t> ParseResultCode(std::string_view text) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && isSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isSpace(text.back())) {
        text.remove_suffix(1);
    }
    const bool negative = !text.empty() && text.front() == '-';
    if (!text.empty() && (text.front() == '+' || negative)) {
        text.remove_prefix(1);
    }
    std::uint64_t magnitude = 0;  // unsigned parsing takes digits only, no second sign
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, magnitude);
    const std::uint64_t limit = negative ? std::uint64_t{1} << 31 : 0xFFFFFFFFu;
    if (text.empty() || error != std::errc{} || stop != end || magnitude > limit) {
        return std::nullopt;
    }
    const std::uint32_t code = static_cast<std::uint32_t>(magnitude);
    return negative ? 0u - code : code;
}

void TWebCommand::RunCycle() {
    // A running query may hold the client; wait for it within the bound, then hold the
    // request lock so that no query can start its request meanwhile.
    std::unique_lock requestLock(session_.RequestLock(), std::defer_lock);
    const WaitResult waited = WaitUntil([&] { return !query_.Busy() && requestLock.try_lock(); },
                                        session_.Timing().queryWaitMs);
    if (waited == WaitResult::Quit) {
        return;
    }
    if (waited == WaitResult::TimedOut) {
        session_.Post(WM_WEBCMD, kSystemBusy);
        return;
    }
    posting_ = true;
    const RequestTexts texts = session_.CopyTexts();
    const HttpReply reply = session_.Exchange(texts, true, [this] { return QuitRequested(); });
    std::optional<std::uint32_t> code;
    if (reply.status == HttpStatus::Ok) {
        if (const std::optional<std::string> text = DocumentElementText(reply.body)) {
            code = ParseResultCode(*text);
        }
    }
    if (code == kCommandAccepted) {
        // Expected before the lock goes: a query that slips in right after the acceptance
        // already checks it, and the all-channels reference is the state before that query.
        session_.Confirmation().Expect(texts.commandText, session_.StateText());
    }
    posting_ = false;
    requestLock.unlock();
    if (reply.status == HttpStatus::Cancelled) {
        return;
    }
    if (!code) {
        session_.Post(WM_WEBCMD, kNetworkFailed);
        return;
    }
    if (*code != kCommandAccepted) {
        session_.Post(WM_WEBCMD, *code);
        return;
    }
    AwaitConfirmation();
}

void TWebCommand::AwaitConfirmation() {
    CommandConfirmation& confirmation = session_.Confirmation();
    const WaitResult waited =
        WaitUntil([&] { return confirmation.Confirmed(); }, session_.Timing().confirmWaitMs);
    confirmation.Clear();
    if (waited != WaitResult::Quit) {
        // Confirmed or not, an accepted command is reported alike.
        session_.Post(WM_WEBCMD, kCommandAccepted);
    }
}

}  // namespace cloud
