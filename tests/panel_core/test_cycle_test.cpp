// The relay test cycle's steps for every stored channel count, extreme values included.
#include "panel/core/test_cycle.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace panel {
namespace {

// Runs a fresh cycle for the given number of steps and collects each command, so every call starts
// again from channel 1.
std::vector<std::string> Steps(int channelCount, int steps) {
    TestCycle cycle;
    std::vector<std::string> sent;
    for (int i = 0; i < steps; ++i) sent.push_back(cycle.NextCommand(channelCount));
    return sent;
}

// Each channel takes two steps, on then off, so two channels wrap after four steps and sixteen
// after 32: steps 30 and 31 are "1G" and "2G", and step 32 starts over at "11".
TEST(TestCycle, SwitchesEachChannelOnThenOffAndStartsAgain) {
    EXPECT_EQ(Steps(2, 6), (std::vector<std::string>{"11", "21", "12", "22", "11", "21"}));
    const auto sixteen = Steps(16, 33);
    EXPECT_EQ(sixteen[30], "1G");
    EXPECT_EQ(sixteen[31], "2G");
    EXPECT_EQ(sixteen[32], "11");
}

// After two steps ("11", "21"), Restart makes the next command channel 1 on rather than channel 2.
TEST(TestCycle, RestartBeginsWithChannelOne) {
    TestCycle cycle;
    cycle.NextCommand(4);
    cycle.NextCommand(4);
    cycle.Restart();
    EXPECT_EQ(cycle.NextCommand(4), "11");
}

// A stored channel count and the commands its first steps must give.
struct ExtremeCount {
    const char* name;
    int channelCount;
    std::vector<std::string> firstSteps;
};

class TestCycleCountTest : public testing::TestWithParam<ExtremeCount> {};

// A hand-edited count anywhere in the 32-bit range runs without overflow (the sanitizer
// build aborts on one) and keeps to the board's 16 channels.
TEST_P(TestCycleCountTest, StaysWithinTheBoardsChannels) {
    const ExtremeCount& c = GetParam();
    EXPECT_EQ(Steps(c.channelCount, static_cast<int>(c.firstSteps.size())), c.firstSteps);
}

// Counts below one repeat "11" with no off step, a count of one alternates channel 1 on and off,
// and INT_MAX runs as sixteen channels; the Seventeen row checks only its first step.
INSTANTIATE_TEST_SUITE_P(
    StoredCounts, TestCycleCountTest,
    testing::Values(ExtremeCount{"Minimum", INT_MIN, {"11", "11", "11"}},
                    ExtremeCount{"MinusOne", -1, {"11", "11"}},
                    ExtremeCount{"Zero", 0, {"11", "11"}},
                    ExtremeCount{"One", 1, {"11", "21", "11"}},
                    ExtremeCount{"Three", 3, {"11", "21", "12", "22", "13", "23", "11"}},
                    ExtremeCount{"Seventeen", 17, std::vector<std::string>(1, "11")},
                    ExtremeCount{"Maximum", INT_MAX, {"11", "21", "12"}}),
    [](const auto& info) { return std::string(info.param.name); });

// INT_MAX is held to sixteen channels: step 31 is the off step of channel 16, and step 32 wraps to
// channel 1.
TEST(TestCycle, AHugeCountWrapsAfterSixteenChannels) {
    const auto steps = Steps(INT_MAX, 33);
    EXPECT_EQ(steps[31], "2G");
    EXPECT_EQ(steps[32], "11");
}

}  // namespace
}  // namespace panel
