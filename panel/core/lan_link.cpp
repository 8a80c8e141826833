/*
 * The window calls Tick on each timer tick. Tick decides from the socket state whether to query
 * the board, connect, or wait. Repoint stores a new host, which is adopted only at the next
 * connect from an unconnected socket.
 */
#include "panel/core/lan_link.h"

#include <algorithm>

namespace panel {

namespace {

bool IsBlank(const std::string& text) {
    return std::all_of(text.begin(), text.end(),
                       [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

}  // namespace

LanLink::LanLink(std::string host) : host_(std::move(host)), pendingHost_(host_) {}

TickAction LanLink::Tick(SocketState socket, bool testCycleRuns) {
    if (socket == SocketState::kConnected)
        return testCycleRuns ? TickAction::kNothing : TickAction::kSendQuery;
    // Nothing is done while a connect is in progress or while the socket is in any state other
    // than unconnected.
    if (socket != SocketState::kUnconnected || connecting_) return TickAction::kNothing;
    if (hostChanged_) host_ = pendingHost_;
    // Blank means empty or only whitespace characters.
    if (IsBlank(host_)) return TickAction::kCannotStart;
    // Set before the window connects: an error reported within the connect call ends it.
    connecting_ = true;
    return TickAction::kConnect;
}

RepointAction LanLink::Repoint(const std::string& newHost) {
    pendingHost_ = newHost;
    // The pending host is updated even when it matches the current one.
    if (newHost == host_) return RepointAction::kNothing;
    hostChanged_ = true;
    return connecting_ ? RepointAction::kShowStopping : RepointAction::kDropShowNotLinked;
}

}  // namespace panel
