// One configured board inside relayd: its link, the state cache and the switching
// commands of every client, in arrival order.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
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

    // Sends one command text, and after a switching command without a delay the state
    // query; an error line when the board is offline or the command could not be written.
    std::optional<std::string> Submit(const std::string& command);
    // Calls done once a report shows every expectation (nothing), or with an error at the
    // time-out or when the board goes offline. Not called once context is gone.
    void Confirm(std::vector<Expectation> expected, int timeoutMs, QObject* context,
                 ConfirmDone done);

  signals:
    // A channel's cached state changed (to unknown when the board went offline).
    void channelChanged(int channel, relayd::ChannelState state);
    // The board began or stopped answering.
    void onlineChanged(bool online);

  private:
    struct PendingConfirm {
        std::vector<Expectation> expected;
        QPointer<QObject> context;
        ConfirmDone done;
        std::unique_ptr<QTimer> timer;
    };
    using PendingList = std::list<PendingConfirm>;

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
};

}  // namespace relayd
