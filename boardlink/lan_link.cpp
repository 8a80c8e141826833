/*
 * Decides the LAN link's steps from the socket state and two flags: connecting_ blocks new
 * attempts until the window reports the attempt over, and hostChanged_ makes each later attempt
 * take the address entered last.
 */
#include "boardlink/lan_link.h"

#include "boardlink/board_address.h"

namespace boardlink {

LanLink::LanLink(std::string host) : host_(std::move(host)), pendingHost_(host_) {}

TickAction LanLink::Tick(SocketState socket, bool testCycleRuns) {
    if (socket == SocketState::kConnected)
        return testCycleRuns ? TickAction::kNothing : TickAction::kSendQuery;
    if (socket != SocketState::kUnconnected || connecting_) return TickAction::kNothing;
    if (hostChanged_) host_ = pendingHost_;
    if (!IsBoardAddress(host_)) return TickAction::kCannotStart;
    // Set before the window connects: an error reported within the connect call ends it.
    connecting_ = true;
    return TickAction::kConnect;
}

RepointAction LanLink::Repoint(const std::string& newHost) {
    pendingHost_ = newHost;
    // Compared with the address in use: entering it again changes nothing visible, though
    // pendingHost_ is still updated.
    if (newHost == host_) return RepointAction::kNothing;
    hostChanged_ = true;
    return connecting_ ? RepointAction::kShowStopping : RepointAction::kDropShowNotLinked;
}

}  // namespace boardlink
