// Runs the [schedule NAME] sections on the event loop: each switch when it falls due, and the
// state in force once a board is first linked (a switch missed while relayd or the board was
// down is applied then, once). Commands go through the board like any other (interlocks,
// queue, journal) with the source "schedule NAME".
#pragma once

#include <QObject>
#include <QTimer>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "relayd/board.h"
#include "relayd/schedule.h"

namespace relayd {

class Scheduler : public QObject {
    Q_OBJECT

  public:
    // The board of a name, or nullptr; asked at each switch, since reloads replace boards.
    using BoardLookup = std::function<Board*(const std::string& name)>;

    Scheduler(BoardLookup boards, std::function<void(const std::string&)> log);

    // Takes the schedules of a (re)loaded configuration and plans the next switch.
    void SetSchedules(std::vector<ScheduleConfig> schedules);
    // The board was linked for the first time: its schedules put their state in force.
    void BoardLinked(const std::string& board);

  private:
    void Tick();
    void Switch(const ScheduleConfig& schedule, bool on);
    void PlanNext(std::time_t now);

    BoardLookup boards_;
    std::function<void(const std::string&)> log_;
    std::vector<ScheduleConfig> schedules_;
    std::time_t last_ = 0;  // switches up to here are done
    QTimer timer_;
};

}  // namespace relayd
