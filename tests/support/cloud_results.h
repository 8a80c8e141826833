// The results the cloud workers post, recorded in order on their threads as the window's
// queue would receive them, for a test to wait for, read and take.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

#include "cloud/web_controller.h"

namespace testing_support {

class CloudResults {
  public:
    // The callback to give the controller: runs on its worker threads.
    cloud::ResultPoster Poster() {
        return [this](cloud::WebResult result) {
            {
                std::lock_guard guard(lock_);
                results_.push_back(std::move(result));
            }
            changed_.notify_all();
        };
    }
    // Every result recorded and not taken, oldest first.
    std::vector<cloud::WebResult> All() const {
        std::lock_guard guard(lock_);
        return {results_.begin(), results_.end()};
    }
    // Waits at most `wait` until count results are recorded.
    bool WaitForCount(std::size_t count, std::chrono::milliseconds wait) const {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, wait, [&] { return results_.size() >= count; });
    }
    // Takes the oldest result of the kind, waiting at most `wait` for one; results of the
    // other kind stay recorded.
    template <typename Kind>
    std::optional<Kind> Take(std::chrono::milliseconds wait) {
        std::unique_lock guard(lock_);
        std::optional<Kind> taken;
        changed_.wait_for(guard, wait, [&] {
            for (auto it = results_.begin(); it != results_.end(); ++it) {
                if (const Kind* result = std::get_if<Kind>(&*it)) {
                    taken = *result;
                    results_.erase(it);
                    return true;
                }
            }
            return false;
        });
        return taken;
    }
    // Forgets every recorded result of the kind.
    template <typename Kind>
    void Drop() {
        std::lock_guard guard(lock_);
        std::erase_if(results_, [](const cloud::WebResult& result) {
            return std::holds_alternative<Kind>(result);
        });
    }

  private:
    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    std::deque<cloud::WebResult> results_;
};

}  // namespace testing_support
