/*
 * Keeps one relay board's channel states and feeds commands to its BoardConnection one step at a
 * time. Submit plans a command with PlanCommand and refuses it when the plan refuses or the board
 * is offline. When the queue is idle it writes the first step at once and queues the rest.
 * RunQueue drains the queue and pauses on deadTime_ for a step's wait or for the gap after a delay
 * command. Each report updates states_, emits per-channel changes, checks interlocks and finishes
 * the confirmations it shows. Going offline clears the states, drops the queue and fails every
 * confirmation.
 */
#include "relayd/board.h"

#include <algorithm>

#include "protocol/command_text.h"
#include "relayd/command_source.h"
#include "relayd/interlock.h"

namespace relayd {

namespace {

// Words for Mismatch's text.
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

// Nothing reaches the board until Start; each timeout of deadTime_ resumes the queue through
// RunQueue.
Board::Board(BoardConfig config, std::unique_ptr<BoardConnection> connection)
    : config_(std::move(config)), connection_(std::move(connection)) {
    connect(connection_.get(), &BoardConnection::statesReported, this, &Board::OnStates);
    connect(connection_.get(), &BoardConnection::onlineChanged, this, &Board::OnOnline);
    deadTime_.setSingleShot(true);
    deadTime_.setTimerType(Qt::PreciseTimer);  // a coarse timer may end a wait 5 % early
    connect(&deadTime_, &QTimer::timeout, this, &Board::RunQueue);
}

// Every pending confirmation's callback receives the removal as its error.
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

// For 4 configured channels on, off, on, off this gives "1010000000000000"; channels past
// config_.channels stay '0'. If any configured channel is unknown, no report is given.
std::optional<std::string> Board::Report() const {
    std::string report(relay::kAllReleased);
    for (int channel = 1; channel <= config_.channels; ++channel) {
        if (State(channel) == ChannelState::kUnknown) return std::nullopt;
        if (State(channel) == ChannelState::kOn) report[channel - 1] = '1';
    }
    return report;
}

// Returns the refusal text, or none when the command was taken. The offline check overrides a
// refusal from the plan. Steps added by interlocks carry kSourceInterlock as their source.
std::optional<std::string> Board::Submit(const std::string& command, const std::string& source) {
    const CommandPlan plan =
        PlanCommand(command, config_.safety.interlocks, config_.safety.interlockMs);
    std::optional<std::string> refusal = plan.refusal;
    if (!online_) refusal = "board \"" + config_.name + "\" is offline";
    if (refusal) {
        emit commandRefused(command, source, *refusal);
        return refusal;
    }
    std::deque<QueuedStep> steps;
    for (const PlannedStep& step : plan.steps)
        steps.push_back({step.command, step.interlock ? std::string(kSourceInterlock) : source,
                         step.waitBeforeMs});
    // A command that finds the queue idle is written now, so that its failure is the answer.
    if (queue_.empty() && !deadTime_.isActive()) {
        // No connection on the LAN; through the cloud, a command still under way.
        if (!Write(steps.front())) {
            // The remaining steps are discarded with the first, so a failed write refuses the
            // whole command and nothing of it is queued.
            const std::string error =
                "board \"" + config_.name + "\" cannot take a command now: it was not sent";
            emit commandRefused(command, source, error);
            return error;
        }
        steps.pop_front();
    }
    // Appended behind steps of earlier commands, then RunQueue writes as many as it may.
    queue_.insert(queue_.end(), steps.begin(), steps.end());
    RunQueue();
    return std::nullopt;
}

void Board::RunQueue() {
    while (!queue_.empty() && !deadTime_.isActive()) {
        if (queue_.front().waitBeforeMs > 0) {
            deadTime_.start(queue_.front().waitBeforeMs);
            // Set to zero so that when the timer fires, the step is written instead of starting
            // the wait again.
            queue_.front().waitBeforeMs = 0;
            return;
        }
        const QueuedStep step = queue_.front();
        queue_.pop_front();
        // Only this step is refused; the loop goes on with the next one.
        if (!Write(step))
            emit commandRefused(
                step.command, step.source,
                "board \"" + config_.name + "\" cannot take a command now: it was not sent");
    }
}

bool Board::Write(const QueuedStep& step) {
    if (!connection_->Send(step.command)) return false;
    emit commandWritten(step.command, step.source);
    // The board reads a delay's digits greedily: a query or command written right behind
    // "14:5" would join it ("14:500"). The queue waits the gap; the next poll shows the state.
    if (relay::CarriesDelay(step.command)) {
        deadTime_.start(relay::kAfterDelayGapMs);
        return true;
    }
    // Other switching commands ask the connection for an immediate query, so their report arrives
    // without waiting for the next poll.
    if (relay::IsSwitchingCommand(step.command)) connection_->QueryNow();
    return true;
}

void Board::DropQueue(const std::string& reason) {
    // The queue is emptied before the refusals are emitted, so a handler that submits again finds
    // an idle queue.
    deadTime_.stop();
    const std::deque<QueuedStep> dropped = std::move(queue_);
    queue_.clear();
    for (const QueuedStep& step : dropped) emit commandRefused(step.command, step.source, reason);
}

// Only breaches absent from the previous report are emitted, so a lasting breach is announced once
// until it clears.
void Board::CheckInterlocks() {
    std::vector<std::vector<int>> breaches = InterlockBreaches(config_.safety.interlocks, states_);
    for (const std::vector<int>& breach : breaches)
        if (std::find(breaches_.begin(), breaches_.end(), breach) == breaches_.end())
            emit interlockBreached(breach);
    breaches_ = std::move(breaches);
}

void Board::Confirm(std::vector<Expectation> expected, int timeoutMs, QObject* context,
                    ConfirmDone done) {
    confirms_.push_back(
        {std::move(expected), context, std::move(done), std::make_unique<QTimer>()});
    // The timeout message lists the channels still wrong, e.g. "not confirmed within 2000 ms:
    // channel 3 is off".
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
    CheckInterlocks();
    // Only confirmations made before this report count it: an answer may start the next
    // request of its client, whose command the report cannot show yet.
    std::vector<PendingList::iterator> shown;
    // Collected before any Finish runs, so erasing entries and running callbacks do not disturb
    // this walk.
    for (auto pending = confirms_.begin(); pending != confirms_.end(); ++pending)
        if (Shows(pending->expected)) shown.push_back(pending);
    for (const auto pending : shown) Finish(pending, std::nullopt);
}

void Board::OnOnline(bool online) {
    // A repeated status is ignored, so the cleanup and the signal run once per change.
    if (online == online_) return;
    online_ = online;
    if (!online) {
        // What the board showed last is no longer known to be true.
        SetStates(kAllUnknown);
        // Cleared so that breaches seen after reconnecting are announced again.
        breaches_.clear();
        DropQueue("board \"" + config_.name + "\" went offline before the command was written");
        FailAll("board \"" + config_.name + "\" went offline");
    }
    emit onlineChanged(online);
}

void Board::SetStates(const ChannelStates& states) {
    const ChannelStates before = states_;
    states_ = states;
    // Only configured channels are compared; the signals come after states_ is updated, so
    // handlers read the new state.
    for (int channel = 1; channel <= config_.channels; ++channel)
        if (before[channel - 1] != states[channel - 1])
            emit channelChanged(channel, states[channel - 1]);
}

// An empty list counts as shown; an unknown state never matches on or off.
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
    // Context and callback are taken out before the entry is erased, and the callback is skipped
    // if its context object has been deleted.
    const QPointer<QObject> context = pending->context;
    const ConfirmDone done = std::move(pending->done);
    confirms_.erase(pending);
    if (context) done(error);
}

void Board::FailAll(const std::string& error) {
    while (!confirms_.empty()) Finish(confirms_.begin(), error);
}

}  // namespace relayd
