/*
 * Runs each worker's thread loop and its claim, wake and quit handshake, all under the worker's
 * one mutex.
 */
#include "cloud/web_worker.h"

#include <chrono>

namespace cloud {

WebWorker::WebWorker(WebSession& session) : session_(session) {}

// Join has no effect once the owner has joined, so repeating the stop here only matters for a
// worker its owner did not stop.
WebWorker::~WebWorker() {
    RequestQuit();
    Join();
}

void WebWorker::Start() {
    thread_ = std::thread([this] { Loop(); });
}

void WebWorker::RequestQuit() {
    std::lock_guard guard(mutex_);
    quit_ = true;
    changed_.notify_all();
}

void WebWorker::Join() {
    if (thread_.joinable()) {
        thread_.join();
    }
}

bool WebWorker::Busy() const {
    std::lock_guard guard(mutex_);
    return busy_;
}

bool WebWorker::TryClaim() {
    std::lock_guard guard(mutex_);
    if (busy_) {
        return false;
    }
    busy_ = true;
    return true;
}

void WebWorker::Wake() {
    std::lock_guard guard(mutex_);
    wake_ = true;
    changed_.notify_all();
}

WaitResult WebWorker::WaitUntil(std::unique_lock<std::mutex>& lock,
                                const std::function<bool()>& condition, std::uint32_t limitMs) {
    const std::uint32_t start = session_.Tick();
    while (true) {
        // Quit is checked first, so it wins even when the condition also holds.
        if (quit_) {
            return WaitResult::kQuit;
        }
        if (condition()) {
            return WaitResult::kMet;
        }
        // Unsigned subtraction spans the wrap: start 0xFFFFFF00 and now 0x64 give 356 ms elapsed.
        const std::uint32_t elapsed = TickElapsed(start, session_.Tick());
        if (elapsed >= limitMs) {
            return WaitResult::kTimedOut;
        }
        // Sleeps until notified or until the rest of the limit has passed; the tick then
        // decides.
        changed_.wait_for(lock, std::chrono::milliseconds(limitMs - elapsed));
    }
}

void WebWorker::Loop() {
    std::unique_lock lock(mutex_);
    while (true) {
        changed_.wait(lock, [&] { return wake_ || quit_; });
        if (quit_) {
            break;
        }
        lock.unlock();
        RunCycle();
        lock.lock();
        // Wake-ups that came during the cycle are absorbed, not queued.
        wake_ = false;
        busy_ = false;
        lock.unlock();
        // Called unlocked because the query's CycleEnded takes the command worker's mutex, which
        // comes before this one in the lock order.
        CycleEnded();
        lock.lock();
    }
}

}  // namespace cloud
