// The LAN link's rules: when to connect, poll or show a status, and where a new board
// address takes effect. The window owns the socket and the texts; this class decides.
#pragma once

#include <string>

namespace boardlink {

// Longest a connection attempt may stay under way before it counts as failed: a board on
// the LAN answers in milliseconds, a dropped request would otherwise wait about a minute.
inline constexpr int kConnectTimeoutMs = 5000;

// What the socket is doing, as far as the link cares.
enum class SocketState {
    kUnconnected,
    kBusy,  // looking up, connecting or closing
    kConnected,
};

// What one tick of the one-second timer asks for in LAN mode.
enum class TickAction {
    kNothing,      // an attempt or a close is under way, or the test cycle owns the socket
    kSendQuery,    // send the state query
    kConnect,      // connect to Host() (call Connecting() first; see AttemptNotStarted)
    kCannotStart,  // no usable address: show "cannot start" and try again next tick
};

// What entering a new address in the settings dialog asks for.
enum class RepointAction {
    kNothing,       // same address: the link stays as it is
    kShowStopping,  // an attempt is under way: it ends by itself, the next goes to the new address
    kDropShowNotLinked,  // drop any connection at once and show "not linked"
};

class LanLink {
  public:
    // host: the address from Config.ini (UTF-8).
    explicit LanLink(std::string host);

    // One tick of the one-second timer in LAN mode.
    TickAction Tick(SocketState socket, bool testCycleRuns);
    // The attempt Tick asked for neither started nor failed within the connect call.
    void AttemptNotStarted() { connecting_ = false; }
    // The attempt ended: connected, failed, timed out, or the board closed the connection.
    void AttemptEnded() { connecting_ = false; }
    // A new address from the settings dialog, in force from the next attempt.
    RepointAction Repoint(const std::string& newHost);
    // An address entered while the cloud is in use: kept (and saved) for a later return to
    // the LAN, where Repoint decides.
    void KeepPendingHost(const std::string& newHost) { pendingHost_ = newHost; }

    // The address the socket connects to.
    const std::string& Host() const { return host_; }
    // The address entered last (Host() once the next attempt starts).
    const std::string& PendingHost() const { return pendingHost_; }
    // A new address was entered and goes to the socket at the next attempt.
    bool HostChanged() const { return hostChanged_; }
    // An attempt is under way.
    bool Connecting() const { return connecting_; }

  private:
    std::string host_;
    std::string pendingHost_;
    bool hostChanged_ = false;
    bool connecting_ = false;
};

}  // namespace boardlink
