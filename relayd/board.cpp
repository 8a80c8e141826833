#include "relayd/board.h"

#include "protocol/command_text.h"

namespace relayd {

namespace {

const char* StateWord(ChannelState state) {
    switch (state) {
        case ChannelState::kOn:
            return "on";
        case ChannelState::kOff:
            return "off";
        case ChannelState::kUnknown:
            break;
    }
    return "unknown";
}

}  // namespace

Board::Board(BoardConfig config, std::unique_ptr<BoardConnection> connection)
    : config_(std::move(config)), connection_(std::move(connection)) {
    connect(connection_.get(), &BoardConnection::statesReported, this, &Board::OnStates);
    connect(connection_.get(), &BoardConnection::onlineChanged, this, &Board::OnOnline);
}

Board::~Board() {
    FailAll("board \"" + config_.name + "\" was removed from the configuration");
}

void Board::Start() {
    connection_->Start();
}

std::optional<long long> Board::AgeMs() const {
    if (!sinceReport_.isValid()) return std::nullopt;
    return sinceReport_.elapsed();
}

std::optional<std::string> Board::Report() const {
    std::string report(relay::kAllReleased);
    for (int channel = 1; channel <= config_.channels; ++channel) {
        if (State(channel) == ChannelState::kUnknown) return std::nullopt;
        if (State(channel) == ChannelState::kOn) report[channel - 1] = '1';
    }
    return report;
}

std::optional<std::string> Board::Submit(const std::string& command) {
    if (!online_) return "board \"" + config_.name + "\" is offline";
    if (!connection_->Send(command))
        // No connection on the LAN; through the cloud, a command still under way.
        return "board \"" + config_.name + "\" cannot take a command now: it was not sent";
    // The board reads a delay's digits greedily: a query written right behind "14:5" would
    // arrive as "14:500". After a delay the next poll shows the state.
    const bool delayed = command.find(':') != std::string::npos;
    if (relay::IsSwitchingCommand(command) && !delayed) connection_->QueryNow();
    return std::nullopt;
}

void Board::Confirm(std::vector<Expectation> expected, int timeoutMs, QObject* context,
                    ConfirmDone done) {
    confirms_.push_back(
        {std::move(expected), context, std::move(done), std::make_unique<QTimer>()});
    const auto pending = std::prev(confirms_.end());
    pending->timer->setSingleShot(true);
    connect(pending->timer.get(), &QTimer::timeout, this, [this, pending, timeoutMs] {
        Finish(pending, "not confirmed within " + std::to_string(timeoutMs) +
                            " ms: " + Mismatch(pending->expected));
    });
    pending->timer->start(timeoutMs);
}

void Board::OnStates(const ChannelStates& states) {
    sinceReport_.start();
    SetStates(states);
    // Only confirmations made before this report count it: an answer may start the next
    // request of its client, whose command the report cannot show yet.
    std::vector<PendingList::iterator> shown;
    for (auto pending = confirms_.begin(); pending != confirms_.end(); ++pending)
        if (Shows(pending->expected)) shown.push_back(pending);
    for (const auto pending : shown) Finish(pending, std::nullopt);
}

void Board::OnOnline(bool online) {
    if (online == online_) return;
    online_ = online;
    if (!online) {
        // What the board showed last is no longer known to be true.
        SetStates(kAllUnknown);
        FailAll("board \"" + config_.name + "\" went offline");
    }
    emit onlineChanged(online);
}

void Board::SetStates(const ChannelStates& states) {
    const ChannelStates before = states_;
    states_ = states;
    for (int channel = 1; channel <= config_.channels; ++channel)
        if (before[channel - 1] != states[channel - 1])
            emit channelChanged(channel, states[channel - 1]);
}

bool Board::Shows(const std::vector<Expectation>& expected) const {
    for (const Expectation& expectation : expected)
        if (State(expectation.channel) != (expectation.on ? ChannelState::kOn : ChannelState::kOff))
            return false;
    return true;
}

std::string Board::Mismatch(const std::vector<Expectation>& expected) const {
    std::string words;
    for (const Expectation& expectation : expected) {
        const ChannelState state = State(expectation.channel);
        if (state == (expectation.on ? ChannelState::kOn : ChannelState::kOff)) continue;
        if (!words.empty()) words += ", ";
        words += "channel " + std::to_string(expectation.channel) + " is " + StateWord(state);
    }
    return words;
}

void Board::Finish(PendingList::iterator pending, const std::optional<std::string>& error) {
    const QPointer<QObject> context = pending->context;
    const ConfirmDone done = std::move(pending->done);
    confirms_.erase(pending);
    if (context) done(error);
}

void Board::FailAll(const std::string& error) {
    while (!confirms_.empty()) Finish(confirms_.begin(), error);
}

}  // namespace relayd
