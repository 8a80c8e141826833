// Time-stamped lines for the person watching the simulator; shared by the board and the
// cloud service, which run on different threads.
#pragma once

#include <mutex>
#include <ostream>
#include <string_view>

namespace sim {

// Writes one line per event, prefixed with the UTC time; silent without a stream.
class EventLog {
  public:
    explicit EventLog(std::ostream* out = nullptr) : out_(out) {}

    // Writes "<time> <line>" and flushes.
    void Write(std::string_view line);

  private:
    std::mutex mutex_;
    std::ostream* const out_;
};

}  // namespace sim
