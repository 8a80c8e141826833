// The loop both cloud workers run on a thread of their own: wait for a wake-up or the quit
// request, run one cycle, absorb the wake-ups that came meanwhile, wait again.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <thread>

#include "cloud/manual_reset_event.h"
#include "cloud/web_session.h"

namespace cloud {

// How a bounded wait of a cycle ended.
enum class WaitResult { Met, TimedOut, Quit };

class TWebWorker {
  public:
    explicit TWebWorker(WebSession& session);
    // A derived worker calls Stop in its own destructor, before its members go.
    virtual ~TWebWorker();
    TWebWorker(const TWebWorker&) = delete;
    TWebWorker& operator=(const TWebWorker&) = delete;

    // Starts the thread; called once the worker is fully built.
    void Start();
    // Asks the worker to quit, cutting short a cycle under way, and joins its thread.
    void Stop();

    // Whether a cycle is claimed or running.
    bool Busy() const { return busy_.load(); }
    // Claims the worker for one cycle: sets Busy if it was clear, in one step.
    bool TryClaim();
    // Wakes the worker for the cycle claimed with TryClaim.
    void Wake() { wakeEvent_.Set(); }

  protected:
    // One cycle; runs on the worker's thread with Busy set.
    virtual void RunCycle() = 0;

    bool QuitRequested() const { return quitEvent_.IsSet(); }
    // Polls condition until it holds, limitMs (none: no limit) have passed on the session's
    // tick, or quit is requested. The condition is tried first, before the time is checked.
    WaitResult WaitUntil(const std::function<bool()>& condition,
                         std::optional<std::uint32_t> limitMs);

    WebSession& session_;

  private:
    void Loop();

    ManualResetEvent wakeEvent_;
    ManualResetEvent quitEvent_;
    std::atomic<bool> busy_{false};
    std::thread thread_;
};

}  // namespace cloud
