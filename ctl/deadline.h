// The one time-out of a relayctl call: every wait ends by the same moment.
#pragma once

#include <algorithm>
#include <chrono>

namespace ctl {

class Deadline {
  public:
    using Clock = std::chrono::steady_clock;

    // Ends timeoutMs after now.
    explicit Deadline(int timeoutMs)
        : timeoutMs_(timeoutMs), end_(Clock::now() + std::chrono::milliseconds(timeoutMs)) {}

    // The whole time-out as given.
    int TimeoutMs() const { return timeoutMs_; }
    // True once the moment has passed.
    bool Passed() const { return Clock::now() >= end_; }
    // Milliseconds left, rounded up, never negative, at most cap.
    int RemainingMs(std::chrono::milliseconds cap = std::chrono::hours(1)) const {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end_ - Clock::now());
        return static_cast<int>(std::clamp(left, std::chrono::milliseconds(0), cap).count());
    }
    // The moment itself.
    Clock::time_point End() const { return end_; }

  private:
    int timeoutMs_;
    Clock::time_point end_;
};

}  // namespace ctl
