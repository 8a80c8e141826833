// The loop both cloud workers run on a thread of their own: wait for a wake-up or the quit
// request, run one cycle, absorb the wake-ups that came meanwhile, wait again.
//
// Each worker guards its state with one mutex and one condition variable; every wait of
// the worker is a wait on that condition variable, and every change another thread makes
// to the worker's state notifies it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "cloud/web_session.h"

namespace cloud {

// How a bounded wait of a cycle ended.
enum class WaitResult { kMet, kTimedOut, kQuit };

class WebWorker {
  public:
    explicit WebWorker(WebSession& session);
    // The owner stops the worker (RequestQuit, then Join) before it destroys it.
    virtual ~WebWorker();
    WebWorker(const WebWorker&) = delete;
    WebWorker& operator=(const WebWorker&) = delete;

    // Starts the thread; called once the worker and those it talks to are fully built.
    void Start();
    // Asks the worker to quit: its waits end at once, and the loop ends after the cycle.
    void RequestQuit();
    // Waits until the thread has left its loop.
    void Join();

    // Whether a cycle is claimed or running.
    bool Busy() const;
    // Claims the worker for one cycle: sets Busy if it was clear, in one step.
    bool TryClaim();
    // Wakes the worker for the cycle claimed with TryClaim.
    void Wake();

  protected:
    // One cycle; runs on the worker's thread with Busy set and mutex_ not held.
    virtual void RunCycle() = 0;
    // Runs on the worker's thread after a cycle, once Busy is clear and mutex_ released.
    virtual void CycleEnded() {}

    // Waits, with mutex_ held through lock, until condition (evaluated with mutex_ held)
    // holds, limitMs have passed on the session's tick, or quit is requested. Whoever makes
    // the condition true notifies changed_ under mutex_.
    WaitResult WaitUntil(std::unique_lock<std::mutex>& lock, const std::function<bool()>& condition,
                         std::uint32_t limitMs);

    WebSession& session_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;

  private:
    void Loop();

    bool wake_ = false;  // guarded by mutex_
    bool quit_ = false;  // guarded by mutex_
    bool busy_ = false;  // guarded by mutex_
    std::thread thread_;
};

}  // namespace cloud
