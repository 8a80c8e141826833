#include "cloud/manual_reset_event.h"

#include <condition_variable>
#include <mutex>

namespace cloud {

namespace {

// All events share one lock and one condition variable: the program has only a handful of
// events and they change rarely, and a waiter for several events needs no registration.
std::mutex& EventLock() {
    static std::mutex lock;
    return lock;
}

std::condition_variable& EventChanged() {
    static std::condition_variable changed;
    return changed;
}

}  // namespace

void ManualResetEvent::Set() {
    {
        std::lock_guard lock(EventLock());
        set_ = true;
    }
    EventChanged().notify_all();
}

void ManualResetEvent::Reset() {
    std::lock_guard lock(EventLock());
    set_ = false;
}

bool ManualResetEvent::IsSet() const {
    std::lock_guard lock(EventLock());
    return set_;
}

std::optional<std::size_t> WaitForAny(std::initializer_list<const ManualResetEvent*> events,
                                      std::optional<std::chrono::milliseconds> timeout) {
    std::optional<std::size_t> fired;
    const auto anySet = [&] {
        std::size_t position = 0;
        for (const ManualResetEvent* event : events) {
            if (event->set_) {
                fired = position;
                return true;
            }
            ++position;
        }
        return false;
    };
    std::unique_lock lock(EventLock());
    if (timeout) {
        EventChanged().wait_for(lock, *timeout, anySet);
    } else {
        EventChanged().wait(lock, anySet);
    }
    return fired;
}

}  // namespace cloud
