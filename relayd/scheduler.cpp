/*
 * Runs schedules on a single-shot timer. Each Tick applies the switches that fell due since last_,
 * then PlanNext rearms the timer for the next switch, or for at most 60 s. last_ is shared by
 * SetSchedules and Tick and marks how far switches are done. BoardLinked separately applies each
 * schedule's state in force for a newly linked board.
 */
#include "relayd/scheduler.h"

#include <algorithm>

#include "protocol/relay_protocol.h"
#include "relayd/command_source.h"

namespace relayd {

namespace {

// The longest sleep between two looks at the clock: a clock set by hand or a machine back
// from suspend is noticed within it.
constexpr std::time_t kMaxSleepSeconds = 60;
constexpr int kMsPerSecond = 1000;

}  // namespace

Scheduler::Scheduler(BoardLookup boards, std::function<void(const std::string&)> log)
    : boards_(std::move(boards)), log_(std::move(log)) {
    // PlanNext rearms the timer after every load and Tick. A tick that comes a little early finds
    // nothing due and plans again for the same switch.
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &Scheduler::Tick);
}

void Scheduler::SetSchedules(std::vector<ScheduleConfig> schedules) {
    schedules_ = std::move(schedules);
    // Starting from now, a reload replays no switches that fell due before it.
    last_ = std::time(nullptr);
    PlanNext(last_);
}

void Scheduler::BoardLinked(const std::string& board) {
    const std::time_t now = std::time(nullptr);
    for (const ScheduleConfig& schedule : schedules_)
        if (schedule.board == board)
            if (const std::optional<bool> on = StateInForce(schedule, now)) Switch(schedule, *on);
}

void Scheduler::Tick() {
    const std::time_t now = std::time(nullptr);
    for (const ScheduleConfig& schedule : schedules_) {
        // Several switches passed at once (a suspended machine): the last one counts.
        const std::vector<ScheduledSwitch> due = SwitchesBetween(schedule, last_, now);
        // Only the last switch in (last_, now] is submitted for each schedule.
        if (!due.empty()) Switch(schedule, due.back().on);
    }
    // max keeps a clock set back from moving last_ back. SwitchesBetween returns nothing while now
    // is at or before last_.
    last_ = std::max(last_, now);
    PlanNext(now);
}

void Scheduler::Switch(const ScheduleConfig& schedule, bool on) {
    // Asked at each switch; a board that is not there skips the switch without a log line.
    Board* board = boards_(schedule.board);
    if (board == nullptr) return;
    const std::string source = std::string(kSourceSchedule) + " " + schedule.name;
    if (const auto refused =
            board->Submit(relay::BuildChannelCommand(schedule.channel, on, ""), source))
        log_(source + ": " + *refused);
}

void Scheduler::PlanNext(std::time_t now) {
    // Example: now 1000 with a switch due at 1020 gives a 20000 ms timer; with nothing within 60 s
    // it gives 60000 ms.
    std::time_t wake = now + kMaxSleepSeconds;
    for (const ScheduleConfig& schedule : schedules_)
        if (const std::optional<ScheduledSwitch> next = NextSwitch(schedule, now))
            wake = std::min(wake, next->at);
    timer_.start(static_cast<int>((wake - now) * kMsPerSecond));
}

}  // namespace relayd
