// One board's link as relayd uses it: what it sends, what it hears back. The board link
// library stands behind it in the program; tests drive relayd through a fake of it.
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <string>

#include "relayd/channel_state.h"
#include "relayd/config.h"

namespace relayd {

class BoardConnection : public QObject {
    Q_OBJECT

  public:
    using QObject::QObject;

    // Starts connecting and polling at the board's poll interval.
    virtual void Start() = 0;
    // Writes one command text to the connection the board holds now, in call order; false
    // when there is no such connection (nothing is kept for later).
    virtual bool Send(const std::string& command) = 0;
    // Sends the state query now rather than at the next poll.
    virtual void QueryNow() = 0;

  signals:
    // A whole report arrived: the channels it covers, the others unknown.
    void statesReported(const relayd::ChannelStates& states);
    // The board answers (true), or a connect failed or no report came for 3 poll
    // intervals (false).
    void onlineChanged(bool online);
};

// Makes the link of a configured board (not started).
using ConnectionFactory = std::function<std::unique_ptr<BoardConnection>(const BoardConfig&)>;

}  // namespace relayd
