// relayd's safety rules without Qt: how interlocks plan each command, which reports breach
// them, the configuration keys of interlocks and the start-up rule, and the pulse lengths the
// API takes.
#include <gtest/gtest.h>

#include "relayd/api_lines.h"
#include "relayd/config.h"
#include "relayd/interlock.h"
#include "tests/support/case_name.h"

namespace {

using relayd::CommandPlan;
using relayd::InterlockGroup;
using relayd::PlannedStep;

// Two interlock groups: channels 1 and 2 may not be on together, nor any two of 3, 4 and 5.
// Channels from 6 up lie outside every group, so commands for them pass unchanged.
const std::vector<InterlockGroup> kGroups = {{1, 2}, {3, 4, 5}};
// Dead time in milliseconds. The expected plans put it as the wait before the on step that follows
// the interlock offs, and never before the offs themselves.
constexpr int kDeadMs = 500;

// One PlanCommand case: the command text as a client sends it, and the whole plan expected, with
// its steps and its refusal. The name also becomes the test's name.
struct PlanCase {
    const char* name;
    const char* command;
    CommandPlan plan;
};

// gtest prints a parameter with this when a case fails, so the report shows the case's name
// instead of the struct's raw bytes.
void PrintTo(const PlanCase& c, std::ostream* out) {
    *out << c.name;
}

class InterlockPlan : public ::testing::TestWithParam<PlanCase> {};

// Compares the refusal first, then each step's command, wait and interlock mark in order, so a
// plan with the right steps in the wrong order fails.
TEST_P(InterlockPlan, PlansTheCommand) {
    const CommandPlan plan = relayd::PlanCommand(GetParam().command, kGroups, kDeadMs);
    EXPECT_EQ(plan.refusal, GetParam().plan.refusal);
    // ASSERT ends the test on a size mismatch before the loop could index past the end of the
    // expected steps.
    ASSERT_EQ(plan.steps.size(), GetParam().plan.steps.size());
    for (std::size_t i = 0; i < plan.steps.size(); ++i) {
        EXPECT_EQ(plan.steps[i].command, GetParam().plan.steps[i].command) << "step " << i;
        EXPECT_EQ(plan.steps[i].waitBeforeMs, GetParam().plan.steps[i].waitBeforeMs)
            << "step " << i;
        EXPECT_EQ(plan.steps[i].interlock, GetParam().plan.steps[i].interlock) << "step " << i;
    }
}

// The plan of a command that needs no interlock: one step with the command unchanged, no wait, no
// interlock mark, and no refusal.
CommandPlan AsIs(const char* command) {
    return {{{command, 0, false}}, std::nullopt};
}

// A refusal carries no steps at all, so nothing of a refused command reaches the board.
CommandPlan Refused(const std::string& reason) {
    return {{}, reason};
}

// Every all-channel command shares this one reason, which lists the groups as "1,2; 3,4,5". The
// cases expect "2X:3" and "2XK" to get it too, refused like an all-on.
const std::string kAllOnRefusal = "all-on is refused on a board with interlocks (1,2; 3,4,5)";

// Read by the case names, "1N" switches channel N on and "2N" switches it off. For "11" the plan
// turns channel 2 off ("22") at once, then waits 500 ms before "11". For "14", both "23" and "25"
// go first without a wait. A pulse "12:5", a momentary "12*" and a key toggle "21K" are planned as
// ons. The off-pulse "21:5" and the momentary off "24*" are refused, because the board could later
// switch the member on by itself. The name lambda uses each case's name, so names must stay unique
// identifiers.
INSTANTIATE_TEST_SUITE_P(
    Commands, InterlockPlan,
    ::testing::Values(
        PlanCase{"OnOfAMemberSwitchesTheOtherOffThenWaitsTheDeadTime",
                 "11",
                 {{{"22", 0, true}, {"11", kDeadMs, false}}, std::nullopt}},
        PlanCase{"OnOfAMemberOfThreeSwitchesBothOthersOff",
                 "14",
                 {{{"23", 0, true}, {"25", 0, true}, {"14", kDeadMs, false}}, std::nullopt}},
        PlanCase{"PulseOfAMemberIsAnOn",
                 "12:5",
                 {{{"21", 0, true}, {"12:5", kDeadMs, false}}, std::nullopt}},
        PlanCase{"MomentaryOnOfAMemberIsAnOn",
                 "12*",
                 {{{"21", 0, true}, {"12*", kDeadMs, false}}, std::nullopt}},
        PlanCase{"LocalKeyMayToggleAMemberOn",
                 "21K",
                 {{{"22", 0, true}, {"21K", kDeadMs, false}}, std::nullopt}},
        PlanCase{"OffOfAMemberGoesAsItIs", "21", AsIs("21")},
        PlanCase{"ChannelOutsideEveryGroupGoesAsItIs", "16", AsIs("16")},
        PlanCase{"StateQueryGoesAsItIs", "00", AsIs("00")},
        PlanCase{"AllOffGoesAsItIs", "2X", AsIs("2X")},
        PlanCase{"AllOnIsRefused", "1X", Refused(kAllOnRefusal)},
        PlanCase{"AllOnPulseIsRefused", "1X:3", Refused(kAllOnRefusal)},
        PlanCase{"AllOffThatSwitchesBackOnIsRefused", "2X:3", Refused(kAllOnRefusal)},
        PlanCase{"AllKeysAreRefused", "2XK", Refused(kAllOnRefusal)},
        PlanCase{"OffPulseOfAMemberIsRefused", "21:5",
                 Refused("channel 1 is interlocked with channels 2: \"21:5\" would let the board "
                         "switch it on by itself later")},
        PlanCase{"MomentaryOffOfAMemberIsRefused", "24*",
                 Refused("channel 4 is interlocked with channels 3, 5: \"24*\" would let the "
                         "board switch it on by itself later")}),
    [](const testing::TestParamInfo<PlanCase>& info) { return info.param.name; });

// With no groups the planner refuses nothing: even the all-on "1X" and the off-pulse "21:5" go as
// they are, so every refusal above comes from the groups.
TEST(Interlock, ABoardWithoutGroupsSendsEveryCommandAsItIs) {
    EXPECT_EQ(relayd::PlanCommand("1X", {}, kDeadMs), AsIs("1X"));
    EXPECT_EQ(relayd::PlanCommand("21:5", {}, kDeadMs), AsIs("21:5"));
}

// InterlockBreaches lists, in group order, the channels found on in each group where two or more
// are on. States are indexed from 0, so states[0] is channel 1. Trace: 1 on, 2 off, 3 on, 4
// unknown and 5 on give {3, 5}. Turning 2 on adds {1, 2} ahead of it. Turning 5 off leaves 3 alone
// on in its group, so only {1, 2} remains.
TEST(Interlock, AReportWithTwoMembersOfAGroupOnIsABreach) {
    using relayd::ChannelState;
    // Starting from kAllUnknown leaves every channel past 5 unknown, so only the two groups can
    // show a breach.
    relayd::ChannelStates states = relayd::kAllUnknown;
    states[0] = ChannelState::kOn;
    states[1] = ChannelState::kOff;
    states[2] = ChannelState::kOn;
    // An unknown state does not count as on: channel 4 is missing from the breach {3, 5}.
    states[3] = ChannelState::kUnknown;
    states[4] = ChannelState::kOn;
    EXPECT_EQ(relayd::InterlockBreaches(kGroups, states), (std::vector<std::vector<int>>{{3, 5}}));
    states[1] = ChannelState::kOn;
    EXPECT_EQ(relayd::InterlockBreaches(kGroups, states),
              (std::vector<std::vector<int>>{{1, 2}, {3, 5}}));
    states[4] = ChannelState::kOff;
    EXPECT_EQ(relayd::InterlockBreaches(kGroups, states), (std::vector<std::vector<int>>{{1, 2}}));
}

// One configuration case: the board section's safety lines, and the fault or the values.
struct SafetyKeyCase {
    const char* name;
    const char* lines;
    const char* fault;  // "" when the section is sound
    // The values expected when fault is empty. A faulty case leaves this default-constructed, and
    // it is not compared.
    relayd::SafetyConfig safety;
};

void PrintTo(const SafetyKeyCase& c, std::ostream* out) {
    *out << c.name;
}

class SafetyKeys : public ::testing::TestWithParam<SafetyKeyCase> {};

// Each case's lines are appended to a board section named rack with 4 channels, so a group naming
// channel 5 lies past the board and the fault can name it.
TEST_P(SafetyKeys, AreReadOrRefusedWithTheirLine) {
    const relayd::ParsedConfig parsed = relayd::ParseConfig(
        std::string("[board rack]\nhost = 127.0.19.1\nchannels = 4\n") + GetParam().lines);
    // An empty fault string picks the sound path: no faults, exactly one board, and safety
    // settings equal to the expected ones.
    if (*GetParam().fault == '\0') {
        ASSERT_EQ(parsed.faults, std::vector<relayd::ConfigFault>{});
        ASSERT_EQ(parsed.config.boards.size(), 1u);
        EXPECT_EQ(parsed.config.boards[0].safety, GetParam().safety);
        return;
    }
    // A faulty case must give exactly one fault with exactly this reason, and its board is dropped
    // from the configuration.
    ASSERT_EQ(parsed.faults.size(), 1u);
    EXPECT_EQ(parsed.faults[0].reason, GetParam().fault);
    EXPECT_TRUE(parsed.config.boards.empty()) << "a board with a fault is left out";
}

using relayd::OnStart;

// Spaces around "," and ";" are accepted, and so is a trailing ";". interlock-ms may be 0, and
// when it is absent it takes kDefaultInterlockMs. The dead-time bounds are inclusive: 60001 and -1
// fall just outside 0 to 60000. Only the channel-range fault names the board, since it needs the
// board's channel count.
INSTANTIATE_TEST_SUITE_P(
    Configuration, SafetyKeys,
    ::testing::Values(
        SafetyKeyCase{"NoneGiven", "", "", {}},
        SafetyKeyCase{"Groups",
                      "interlock = 1,2; 3 , 4\ninterlock-ms = 0\non-start = restore\n",
                      "",
                      {{{1, 2}, {3, 4}}, 0, OnStart::kRestore}},
        SafetyKeyCase{"GroupOfThreeAndATrailingSemicolon",
                      "interlock = 1,2,3;\non-start = off\n",
                      "",
                      {{{1, 2, 3}}, relayd::kDefaultInterlockMs, OnStart::kOff}},
        SafetyKeyCase{"GroupOfOne",
                      "interlock = 1,2; 3\n",
                      "an interlock group needs at least two channels",
                      {}},
        SafetyKeyCase{"ChannelTwiceInAGroup",
                      "interlock = 2,2\n",
                      "interlock names channel 2 twice in one group",
                      {}},
        SafetyKeyCase{"NotANumber",
                      "interlock = 1,pump\n",
                      "interlock takes groups of channel numbers from 1 to 16, the channels of a "
                      "group separated by \",\" and the groups by \";\" (\"1,2; 3,4\")",
                      {}},
        SafetyKeyCase{"ChannelBeyondTheBoard",
                      "interlock = 3,5\n",
                      "board \"rack\": interlock names channel 5, but the board has 4 channels",
                      {}},
        SafetyKeyCase{
            "DeadTimeTooLong", "interlock-ms = 60001\n", "interlock-ms takes 0 to 60000", {}},
        SafetyKeyCase{
            "DeadTimeNegative", "interlock-ms = -1\n", "interlock-ms takes 0 to 60000", {}},
        SafetyKeyCase{
            "UnknownStartUpRule", "on-start = on\n", "on-start takes keep, off or restore", {}}),
    [](const testing::TestParamInfo<SafetyKeyCase>& info) { return info.param.name; });

// A pulse through the API: its length in seconds, and the reason when it is refused.
struct PulseCase {
    // The value is spliced into the JSON text raw, so "\"3\"" is a JSON string and "null" is JSON
    // null, not numbers.
    const char* seconds;  // the JSON value
    const char* error;    // "" when taken
};

class PulseLength : public ::testing::TestWithParam<PulseCase> {};

// Every request names board "a" and channel 1; only the seconds value differs from case to case.
TEST_P(PulseLength, IsWholeSecondsFrom1To65535) {
    const relayd::ParsedRequest parsed = relayd::ParseRequestLine(
        std::string(R"({"cmd":"pulse","board":"a","channel":1,"seconds":)") + GetParam().seconds +
        "}");
    // A taken pulse must parse to a PulseRequest whose seconds, printed back in decimal, equal the
    // case's text. This holds because every accepted case is written as a plain integer.
    if (*GetParam().error == '\0') {
        ASSERT_TRUE(parsed.request) << parsed.error;
        const auto& pulse = std::get<relayd::PulseRequest>(*parsed.request);
        EXPECT_EQ(std::to_string(pulse.seconds), GetParam().seconds);
        return;
    }
    // A refused pulse yields no request and exactly this error text.
    EXPECT_FALSE(parsed.request);
    EXPECT_EQ(parsed.error, GetParam().error);
}

// 1 and 65535 are the inclusive bounds. 0, 65536 and -3 are whole numbers out of range and get the
// range message. 1.5, a string and null are not whole numbers and get the other message.
INSTANTIATE_TEST_SUITE_P(
    Seconds, PulseLength,
    ::testing::Values(PulseCase{"1", ""}, PulseCase{"65535", ""},
                      PulseCase{"0", "\"seconds\" must be from 1 to 65535"},
                      PulseCase{"65536", "\"seconds\" must be from 1 to 65535"},
                      PulseCase{"-3", "\"seconds\" must be from 1 to 65535"},
                      PulseCase{"1.5", "\"seconds\" must be a whole number from 1 to 65535"},
                      PulseCase{"\"3\"", "\"seconds\" must be a whole number from 1 to 65535"},
                      PulseCase{"null", "\"seconds\" must be a whole number from 1 to 65535"}),
    [](const testing::TestParamInfo<PulseCase>& info) {
        // Case names are built by IndexedCaseName from the case's index and its seconds text,
        // because texts such as "-3", "1.5" or a quoted string cannot serve as names themselves.
        return testing_support::IndexedCaseName(info.index, info.param.seconds);
    });

}  // namespace
