/*
 * Mirrors the daemon's boards on an MQTT broker and carries commands back. boards_ maps each board
 * name to its Board and channel count, and OnBoardsChanged reconciles it with Daemon::Boards,
 * watching new Boards and queuing removals for vanished topics. All retained topics are published
 * again on each board-list change and each connection, with pending removals flushed first.
 * Channel changes publish at once, while each board's JSON state waits for dirtyTimer_, giving one
 * publish per board per event-loop pass. Set messages become commands through Submit with the MQTT
 * source.
 */
#include "relayd/mqtt_bridge.h"

#include "relayd/command_source.h"

namespace relayd {

MqttBridge::MqttBridge(Daemon& daemon, MqttClient& client, MqttTopics topics, std::string version,
                       LogSink log)
    : daemon_(daemon),
      client_(client),
      topics_(std::move(topics)),
      version_(std::move(version)),
      log_(std::move(log)) {
    // A zero-interval single shot fires once the event loop regains control, and restarting it
    // while pending still gives one timeout, so a burst of changes yields one board state per
    // board.
    dirtyTimer_.setSingleShot(true);
    dirtyTimer_.setInterval(0);
    connect(&dirtyTimer_, &QTimer::timeout, this, &MqttBridge::PublishDirtyStates);
    connect(&daemon_, &Daemon::boardsChanged, this, &MqttBridge::OnBoardsChanged);
    connect(&client_, &MqttClient::connected, this, &MqttBridge::OnConnected);
    connect(&client_, &MqttClient::messageReceived, this, &MqttBridge::OnMessage);
    // Subscriptions are asked for once, here, and OnBoardsChanged then publishes the boards that
    // already exist.
    client_.Subscribe(topics_.AllSets());
    if (topics_.Discovery()) client_.Subscribe(topics_.DiscoveryStatus());
    OnBoardsChanged();
}

void MqttBridge::OnBoardsChanged() {
    std::map<std::string, Board*> now;
    for (Board* board : daemon_.Boards()) now[board->Config().name] = board;
    // A board no longer present has every channel topic and board-level topic queued for removal
    // before it leaves boards_.
    for (auto it = boards_.begin(); it != boards_.end();) {
        if (now.contains(it->first)) {
            ++it;
            continue;
        }
        Forget(it->first, 1, it->second.channels, true);
        it = boards_.erase(it);
    }
    for (const auto& [name, board] : now) {
        Known& known = boards_[name];
        // Watch runs only for a Board object not seen under this name, so an unchanged board is
        // not connected twice.
        if (known.board != board) Watch(board);
        known.board = board;
        const int channels = board->Config().channels;
        // A board with fewer channels drops only its upper channel topics: 8 channels becoming 4
        // queues channels 5 to 8.
        if (known.channels > channels) Forget(name, channels + 1, known.channels, false);
        known.channels = channels;
    }
    // Removals are tried now, and any that the client cannot publish stay queued for OnConnected.
    FlushRemovals();
    // Captions may have changed: every board is said again.
    for (const auto& [name, board] : now) {
        PublishBoard(*board);
        PublishDiscovery(*board);
    }
}

void MqttBridge::OnConnected() {
    // Removals go first, then every board's retained topics are published again for the new
    // session.
    FlushRemovals();
    for (const auto& [name, known] : boards_) {
        if (!known.board) continue;
        PublishBoard(*known.board);
        PublishDiscovery(*known.board);
    }
}

void MqttBridge::Watch(Board* board) {
    connect(board, &Board::channelChanged, this, [this, board](int channel, ChannelState) {
        // The channel's own topic goes out at once, while the board's JSON state waits for the
        // timer.
        PublishChannel(*board, channel);
        dirty_.insert(board->Config().name);
        dirtyTimer_.start();
    });
    connect(board, &Board::onlineChanged, this, [this, board](bool online) {
        client_.Publish(topics_.Availability(board->Config().name),
                        std::string(online ? kMqttOnline : kMqttOffline), true);
        dirty_.insert(board->Config().name);
        dirtyTimer_.start();
    });
}

void MqttBridge::PublishChannel(const Board& board, int channel) {
    const ChannelState state = board.State(channel);
    // Nothing while unknown: the availability topic tells why.
    if (state == ChannelState::kUnknown) return;
    client_.Publish(topics_.ChannelState(board.Config().name, channel),
                    std::string(state == ChannelState::kOn ? kMqttOn : kMqttOff), true);
}

void MqttBridge::PublishBoard(const Board& board) {
    client_.Publish(topics_.Availability(board.Config().name),
                    std::string(board.Online() ? kMqttOnline : kMqttOffline), true);
    // Channels are numbered from 1 up to the configured count.
    for (int channel = 1; channel <= board.Config().channels; ++channel)
        PublishChannel(board, channel);
    PublishBoardState(board);
}

void MqttBridge::PublishBoardState(const Board& board) {
    const BoardConfig& config = board.Config();
    StateView view{config.name, board.Online(), std::nullopt, {}};
    for (int channel = 1; channel <= config.channels; ++channel)
        view.channels.push_back({channel, board.State(channel), config.Caption(channel)});
    client_.Publish(topics_.BoardState(config.name), BoardStateJson(view), true);
}

void MqttBridge::PublishDirtyStates() {
    // Moved out and then cleared, because a moved-from set is only valid, not surely empty. Boards
    // marked and then removed are skipped below.
    const std::set<std::string> dirty = std::move(dirty_);
    dirty_.clear();
    for (const std::string& name : dirty) {
        const auto found = boards_.find(name);
        if (found != boards_.end() && found->second.board) PublishBoardState(*found->second.board);
    }
}

void MqttBridge::PublishDiscovery(const Board& board) {
    if (!topics_.Discovery()) return;
    const BoardConfig& config = board.Config();
    for (int channel = 1; channel <= config.channels; ++channel)
        client_.Publish(topics_.DiscoveryConfig(config.name, channel),
                        DiscoveryPayload(topics_, {config.name, channel, config.channels,
                                                   config.Caption(channel), version_}),
                        true);
}

// first and last are inclusive channel numbers, and whole adds the board's state and availability
// topics.
void MqttBridge::Forget(const std::string& board, int first, int last, bool whole) {
    for (int channel = first; channel <= last; ++channel) {
        removals_.insert(topics_.ChannelState(board, channel));
        if (topics_.Discovery()) removals_.insert(topics_.DiscoveryConfig(board, channel));
    }
    if (!whole) return;
    removals_.insert(topics_.BoardState(board));
    removals_.insert(topics_.Availability(board));
}

// A topic whose publish fails stays in removals_ for the next flush.
void MqttBridge::FlushRemovals() {
    // An empty retained message removes the one the broker kept (and Home Assistant's entity).
    for (auto it = removals_.begin(); it != removals_.end();)
        it = client_.Publish(*it, {}, true) ? removals_.erase(it) : std::next(it);
}

void MqttBridge::OnMessage(const std::string& topic, const std::string& payload, bool retained) {
    if (topics_.Discovery() && topic == topics_.DiscoveryStatus()) {
        // Home Assistant started again: it forgot what was not retained, and may have
        // lost the retained configs too.
        if (payload != kMqttOnline) return;
        // Only an online status republishes the discovery configs; state topics are left as they
        // are.
        for (const auto& [name, known] : boards_)
            if (known.board) PublishDiscovery(*known.board);
        return;
    }
    const std::optional<MqttTopics::SetTarget> target = topics_.ParseSet(topic);
    if (!target) return;
    // A retained set message is logged and never executed, so reconnecting does not replay an old
    // command.
    if (retained)
        return log_("MQTT: ignored a retained command on " + topic +
                    " (kept by the broker from before; commands are never retained)");
    Command(*target, payload);
}

void MqttBridge::Command(const MqttTopics::SetTarget& target, const std::string& payload) {
    // where prefixes each log line below with the target's set topic.
    const std::string where = "MQTT: " + topics_.ChannelSet(target.board, target.channel) + ": ";
    const auto found = boards_.find(target.board);
    if (found == boards_.end() || !found->second.board)
        return log_(where + "unknown board \"" + target.board + "\"");
    Board& board = *found->second.board;
    // Channel numbers above the board's count are refused, and the log gives that count.
    if (target.channel > board.Config().channels)
        return log_(where + "board \"" + target.board + "\" has " +
                    std::to_string(board.Config().channels) + " channels");
    const ParsedMqttCommand parsed = ParseMqttCommand(payload);
    if (!parsed.command) return log_(where + parsed.error);
    // An empty result is logged as a TOGGLE whose channel state is not yet known.
    const std::optional<std::string> text =
        BoardCommand(*parsed.command, target.channel, board.State(target.channel));
    if (!text) return log_(where + "TOGGLE needs the channel's state, which is not known yet");
    // Submit returns a refusal reason or nothing, and a refusal is only logged here.
    if (const std::optional<std::string> refused = board.Submit(*text, std::string(kSourceMqtt)))
        log_(where + *refused);
}

}  // namespace relayd
