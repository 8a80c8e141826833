#include "cloud/web_worker.h"

#include <chrono>

namespace cloud {

namespace {

// Pause between two polls of a wait: short against the bounds, long against a busy loop.
constexpr std::chrono::milliseconds kPollInterval{5};

}  // namespace

TWebWorker::TWebWorker(WebSession& session) : session_(session) {}

TWebWorker::~TWebWorker() {
    Stop();
}

void TWebWorker::Start() {
    thread_ = std::thread([this] { Loop(); });
}

void TWebWorker::Stop() {
    quitEvent_.Set();
    if (thread_.joinable()) {
        thread_.join();
    }
}

bool TWebWorker::TryClaim() {
    bool idle = false;
    return busy_.compare_exchange_strong(idle, true);
}

WaitResult TWebWorker::WaitUntil(const std::function<bool()>& condition,
                                 std::optional<std::uint32_t> limitMs) {
    const std::uint32_t start = session_.Tick();
    while (true) {
        if (QuitRequested()) {
            return WaitResult::Quit;
        }
        if (condition()) {
            return WaitResult::Met;
        }
        if (limitMs && TickElapsed(start, session_.Tick()) >= *limitMs) {
            return WaitResult::TimedOut;
        }
        WaitForAny({&quitEvent_}, kPollInterval);
    }
}

void TWebWorker::Loop() {
    while (true) {
        // The wake event comes first in the list, so it is served when both are set.
        if (WaitForAny({&wakeEvent_, &quitEvent_}, std::nullopt) == 1) {
            break;
        }
        RunCycle();
        // The caller claims Busy before it wakes us, so the wake event is reset first: a
        // claim made after Busy clears is then never lost to this reset.
        wakeEvent_.Reset();
        busy_ = false;
    }
}

}  // namespace cloud
