// A link to one relay board, as windows and the relay daemon use it: it polls the board,
// assembles its reports, knows which relays are released, energised or unknown, and tells
// how the link is doing. Everything runs on the thread of the link's object; results come
// as signals.
#pragma once

#include <QObject>
#include <QTimer>
#include <cstdint>
#include <string_view>

#include "boardlink/channel_states.h"

namespace boardlink {

// How a link reaches its board.
enum class Transport {
    kLan,    // one TCP connection to the board (port 6722)
    kCloud,  // the cloud relay service
};

// How the link is doing.
enum class LinkState {
    kOffline,             // no connection: not started, a failed attempt, or dropped
    kConnecting,          // an attempt is under way
    kAwaitingReport,      // connected; no report on this connection yet
    kOnline,              // reports arrive
    kSilent,              // connected, but no report for kSilentPolls poll intervals
    kCannotStart,         // the address can never work: attempts do not even start
    kBoardOffline,        // cloud: the service has no link to the board
    kServiceUnreachable,  // cloud: the service cannot be reached or refuses the request
    kClientMissing,       // cloud: the cloud client module cannot be opened
};

// What became of a command handed to send().
enum class SendResult {
    kNotSent,        // no link to write it to (dropped: commands are not queued)
    kWritten,        // written to the connection the board holds
    kAwaitingResult  // accepted; commandFinished() follows with the result
};

// Poll intervals without a report after which a connected board counts as silent.
inline constexpr int kSilentPolls = 3;
// The poll interval of a board unless one is given.
inline constexpr int kDefaultPollMs = 1000;

class BoardLink : public QObject {
    Q_OBJECT

  public:
    // channelCount: channels in use (1..16); pollMs: the poll interval.
    BoardLink(int channelCount, int pollMs, QObject* parent);

    // Starts polling on the link's own timer, with a first poll step at once.
    void start();
    // Stops polling and drops any connection; the states become unknown.
    virtual void stop();
    // One poll step now: connect when there is no connection, else query the state.
    virtual void tick() = 0;
    // Sends one command text (fire and forget on the LAN).
    virtual SendResult send(std::string_view command) = 0;
    // Sends a state query now, outside the poll (e.g. right after a switching command).
    virtual void queryNow() = 0;
    // Whether poll steps send state queries (off: they only keep the connection up).
    void setPolling(bool on) { polling_ = on; }

    // How the link reaches the board.
    virtual Transport transport() const = 0;
    // Whether send() would hand a command on now.
    virtual bool writable() const = 0;
    // Whether commands go straight to the board one after another, without a result.
    bool sendsDirectly() const { return transport() == Transport::kLan; }
    // What is known of each relay now.
    const ChannelStates& states() const { return states_; }
    // How the link is doing now.
    LinkState state() const { return state_; }
    // Channels in use.
    int channelCount() const { return channelCount_; }
    // The poll interval in milliseconds.
    int pollMs() const { return pollTimer_.interval(); }

  signals:
    // The known states changed (a report, or the board fell silent or away).
    void statesChanged(const boardlink::ChannelStates& states);
    // The link's state changed.
    void linkChanged(boardlink::LinkState state);
    // A complete state report arrived (the board's own bytes).
    void reportReceived(const QByteArray& report);
    // A command that send() accepted with kAwaitingResult has ended with this result code.
    void commandFinished(std::uint32_t code);

  protected:
    // Applies the states of a report and tells of it.
    void ApplyStates(const ChannelStates& states);
    // Makes every relay unknown.
    void ForgetStates();
    // Enters a link state (no signal when it is the current one).
    void SetState(LinkState state);
    bool polling() const { return polling_; }

  private:
    int channelCount_;
    QTimer pollTimer_;
    bool polling_ = true;
    ChannelStates states_ = AllUnknown();
    LinkState state_ = LinkState::kOffline;
};

}  // namespace boardlink
