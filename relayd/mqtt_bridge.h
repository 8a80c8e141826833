// relayd's boards on MQTT: every channel's state, each board's JSON state and availability,
// and Home Assistant's discovery configs go to the broker; `set` commands come back and go
// to the board the way API commands do.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <map>
#include <set>
#include <string>

#include "relayd/daemon.h"
#include "relayd/mqtt_client.h"
#include "relayd/mqtt_topics.h"

namespace relayd {

class MqttBridge : public QObject {
    Q_OBJECT

  public:
    // Follows the daemon's boards through client; version goes into discovery configs.
    MqttBridge(Daemon& daemon, MqttClient& client, MqttTopics topics, std::string version,
               LogSink log);

  private:
    // What the broker was told about one board.
    struct Known {
        QPointer<Board> board;
        int channels = 0;
    };

    void OnBoardsChanged();
    void OnConnected();
    void OnMessage(const std::string& topic, const std::string& payload, bool retained);
    void Command(const MqttTopics::SetTarget& target, const std::string& payload);
    void Watch(Board* board);
    void PublishBoard(const Board& board);
    void PublishChannel(const Board& board, int channel);
    void PublishBoardState(const Board& board);
    void PublishDiscovery(const Board& board);
    void PublishDirtyStates();
    // Empties the retained topics of channels first..last, and of the board itself when
    // whole; at once or at the next connection.
    void Forget(const std::string& board, int first, int last, bool whole);
    void FlushRemovals();

    Daemon& daemon_;
    MqttClient& client_;
    MqttTopics topics_;
    std::string version_;
    LogSink log_;
    std::map<std::string, Known> boards_;
    std::set<std::string> removals_;  // retained topics to empty
    std::set<std::string> dirty_;     // boards whose JSON state is to be published
    QTimer dirtyTimer_;               // one JSON state per board for a burst of changes
};

}  // namespace relayd
