/*
 * Builds the stall from raw sockets: the constructor binds the board's TCP port on the address
 * with a backlog of zero and connects a filler socket of its own into the one queue slot.
 * AcceptFiller or Close later ends the stall, and the destructor closes whatever is still open.
 */
#include "tests/support/stalled_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "protocol/relay_protocol.h"

namespace testing_support {

namespace {

constexpr int kFillerWaitMs = 5000;

}  // namespace

StalledListener::StalledListener(const std::string& address) {
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(static_cast<uint16_t>(relay::kBoardTcpPort));
    inet_pton(AF_INET, address.c_str(), &where.sin_addr);
    const auto* addr = reinterpret_cast<const sockaddr*>(&where);
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // A backlog of 0 holds one connection: the filler takes it.
    ok_ = bind(listener_, addr, sizeof where) == 0 && listen(listener_, 0) == 0;
    filler_ = socket(AF_INET, SOCK_STREAM, 0);
    // Writability within kFillerWaitMs confirms that the filler's connection is established.
    pollfd connected{filler_, POLLOUT, 0};
    ok_ = ok_ && connect(filler_, addr, sizeof where) == 0 &&
          poll(&connected, 1, kFillerWaitMs) == 1;
}

StalledListener::~StalledListener() {
    Close();
    if (filler_ >= 0) close(filler_);
    if (accepted_ >= 0) close(accepted_);
}

void StalledListener::AcceptFiller() {
    accepted_ = accept(listener_, nullptr, nullptr);
}

void StalledListener::Close() {
    if (listener_ >= 0) close(listener_);
    // Reset to -1 so that the destructor's Close call closes nothing twice.
    listener_ = -1;
}

}  // namespace testing_support
