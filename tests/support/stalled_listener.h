// A listener on the board's TCP port whose accept queue is full: connection attempts to it
// get no answer and stay pending, as with a board behind a firewall that drops them.
#pragma once

#include <string>

namespace testing_support {

class StalledListener {
  public:
    // Listens on address (IPv4 loopback) and fills the queue with a connection of its own.
    explicit StalledListener(const std::string& address);
    ~StalledListener();
    StalledListener(const StalledListener&) = delete;
    StalledListener& operator=(const StalledListener&) = delete;

    // Whether the listener and its filler are in place.
    bool Ok() const { return ok_; }
    // Makes room in the queue: the next SYN retransmission completes its connection.
    void AcceptFiller();
    // Stops listening: the next SYN retransmission is refused.
    void Close();

  private:
    int listener_ = -1;
    int filler_ = -1;
    int accepted_ = -1;
    bool ok_ = false;
};

}  // namespace testing_support
