// One configured board inside relayd: its link, the state cache and the switching
// commands of every client, in arrival order.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "relayd/board_connection.h"
#include "relayd/channel_state.h"
#include "relayd/config.h"

namespace relayd {

// A channel and the state a confirmed command waits for.
struct Expectation {
    int channel = 0;
    bool on = false;
};

// How a confirmed command ended: nothing when the board showed it, else why not.
using ConfirmDone = std::function<void(const std::optional<std::string>& error)>;

class Board : public QObject {
    Q_OBJECT

  public:
    Board(BoardConfig config, std::unique_ptr<BoardConnection> connection);
    // Pending confirmations end with an error.
    ~Board() override;

    // Starts the link.
    void Start();
    // The board's section of the configuration.
    const BoardConfig& Config() const { return config_; }
    // Takes a changed section that reaches the board the same way (captions, serve).
    void Update(const BoardConfig& config) { config_ = config; }

    // True while reports arrive.
    bool Online() const { return online_; }
    // The state of channel 1..16.
    ChannelState State(int channel) const { return states_[channel - 1]; }
    // Milliseconds since the last report; nothing before the first.
    std::optional<long long> AgeMs() const;
    // The state as a 16-character report ('1' on), when every channel in use is known.
    std::optional<std::string> Report() const;

    // Takes one command text from source (see command_source.h) through the board's
    // interlocks into its queue: each command written, then after a switching command
    // without a delay the state query; after one with a delay nothing for
    // relay::kAfterDelayGapMs. An error line when the board is offline, the interlock
    // refuses it, or it is written at once and could not be.
    std::optional<std::string> Submit(const std::string& command, const std::string& source);
    // Calls done once a report shows every expectation (nothing), or with an error at the
    // time-out or when the board goes offline. Not called once context is gone.
    void Confirm(std::vector<Expectation> expected, int timeoutMs, QObject* context,
                 ConfirmDone done);

  signals:
    // A channel's cached state changed (to unknown when the board went offline).
    void channelChanged(int channel, relayd::ChannelState state);
    // The board began or stopped answering.
    void onlineChanged(bool online);
    // A command text was written to the board on behalf of source.
    void commandWritten(const std::string& command, const std::string& source);
    // A command of source was refused or dropped, and why.
    void commandRefused(const std::string& command, const std::string& source,
                        const std::string& reason);
    // A report shows these members of one interlock group on together.
    void interlockBreached(const std::vector<int>& channels);

  private:
    struct PendingConfirm {
        std::vector<Expectation> expected;
        QPointer<QObject> context;
        ConfirmDone done;
        std::unique_ptr<QTimer> timer;
    };
    using PendingList = std::list<PendingConfirm>;

    // One command waiting in the board's queue.
    struct QueuedStep {
        std::string command;
        std::string source;
        int waitBeforeMs = 0;
    };

    // Writes queued commands until one must wait its dead time or the gap after a delay.
    void RunQueue();
    // Writes one command (and the query after a switching one without a delay, or starts the
    // gap after one with it); false when it could not.
    bool Write(const QueuedStep& step);
    void DropQueue(const std::string& reason);
    void CheckInterlocks();
    void OnStates(const ChannelStates& states);
    void OnOnline(bool online);
    void SetStates(const ChannelStates& states);
    bool Shows(const std::vector<Expectation>& expected) const;
    void Finish(PendingList::iterator pending, const std::optional<std::string>& error);
    void FailAll(const std::string& error);
    std::string Mismatch(const std::vector<Expectation>& expected) const;

    BoardConfig config_;
    std::unique_ptr<BoardConnection> connection_;
    ChannelStates states_ = kAllUnknown;
    bool online_ = false;
    QElapsedTimer sinceReport_;
    PendingList confirms_;
    std::deque<QueuedStep> queue_;
    QTimer deadTime_;                         // an interlock's dead time or relay::kAfterDelayGapMs
    std::vector<std::vector<int>> breaches_;  // reported last, so that each is told once
};

}  // namespace relayd
