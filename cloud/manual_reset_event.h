// Manual-reset events: an event stays set until it is reset, and waking one waiter does not
// clear it. A thread can wait for any of several events, with or without a time limit.
#pragma once

#include <chrono>
#include <cstddef>
#include <initializer_list>
#include <optional>

namespace cloud {

class ManualResetEvent {
  public:
    // Creates the event clear.
    ManualResetEvent() = default;
    ManualResetEvent(const ManualResetEvent&) = delete;
    ManualResetEvent& operator=(const ManualResetEvent&) = delete;

    // Sets the event and releases every thread waiting for it.
    void Set();
    // Clears the event.
    void Reset();
    // Whether the event is set now.
    bool IsSet() const;

  private:
    friend std::optional<std::size_t> WaitForAny(std::initializer_list<const ManualResetEvent*>,
                                                 std::optional<std::chrono::milliseconds>);
    bool set_ = false;  // guarded by the events' shared lock
};

// Waits until one of the events is set or the timeout (none: no limit) has passed. Returns
// the position of the first set event in the list, so earlier events win when several are
// set; nullopt when the time ran out.
std::optional<std::size_t> WaitForAny(std::initializer_list<const ManualResetEvent*> events,
                                      std::optional<std::chrono::milliseconds> timeout);

}  // namespace cloud
