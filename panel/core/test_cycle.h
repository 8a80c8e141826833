// The relay test cycle (Ctrl+T): every channel in use switched on and then off in turn, one
// command a tick: "11", "21", "12", "22", ... and round again.
#pragma once

#include <string>

namespace panel {

class TestCycle {
  public:
    // Starts again from channel 1's on-command.
    void Restart() { index_ = 0; }
    // The command of this tick, then advances; channelCount is the stored count, any value
    // (only 1..16 channels take part; a count below 1 repeats channel 1's on-command).
    const std::string& NextCommand(int channelCount);

  private:
    int index_ = 0;  // next entry of the test sequence
};

}  // namespace panel
