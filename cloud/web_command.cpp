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

bool TWebCommand::ClaimQueryUnlessPosting() {
    std::lock_guard guard(mutex_);
    return !posting_ && query_.TryClaim();
}

void TWebCommand::QueryEnded() {
    std::lock_guard guard(mutex_);
    changed_.notify_all();
}

void TWebCommand::CheckConfirmation(const std::string& stateText) {
    std::lock_guard guard(mutex_);
    confirmation_.Check(stateText);
    if (confirmation_.Confirmed()) {
        changed_.notify_all();
    }
}

void TWebCommand::RunCycle() {
    std::unique_lock lock(mutex_);
    // A running query holds the HTTP client; wait for it within the bound. Posting starts
    // under the same lock, so no query can be claimed in between.
    const WaitResult waited = WaitUntil(
        lock, [&] { return !query_.Busy(); }, session_.Timing().queryWaitMs);
    if (waited == WaitResult::kQuit) {
        return;
    }
    if (waited == WaitResult::kTimedOut) {
        lock.unlock();
        session_.Post(CommandOutcome{kSystemBusy});
        return;
    }
    posting_ = true;
    lock.unlock();

    const RequestTexts texts = session_.CopyTexts();
    const HttpReply reply = session_.Exchange(texts, true);
    std::optional<std::uint32_t> code;
    if (reply.status == HttpStatus::kOk) {
        if (const std::optional<std::string> text = DocumentElementText(reply.body)) {
            code = ParseResultCode(*text);
        }
    }

    lock.lock();
    if (code == kCommandAccepted) {
        // Expected before posting ends: a query that starts right after the acceptance
        // already checks it, and the all-channels reference is the state before that query.
        confirmation_.Expect(texts.commandText, session_.StateText());
    }
    posting_ = false;
    lock.unlock();
    if (reply.status == HttpStatus::kCancelled) {
        return;
    }
    if (code == kCommandAccepted) {
        AwaitConfirmation();
        return;
    }
    session_.Post(CommandOutcome{code.value_or(kNetworkFailed), code ? 0 : reply.errorStatus});
}

void TWebCommand::AwaitConfirmation() {
    std::unique_lock lock(mutex_);
    const WaitResult waited = WaitUntil(
        lock, [&] { return confirmation_.Confirmed(); }, session_.Timing().confirmWaitMs);
    confirmation_.Clear();
    lock.unlock();
    if (waited != WaitResult::kQuit) {
        // Confirmed or not, an accepted command is reported alike.
        session_.Post(CommandOutcome{kCommandAccepted});
    }
}

}  // namespace cloud
