// The commands of a click, a press and a release in each key mode, and of the all-channel
// links.
#include "panel/core/channel_commands.h"

#include <gtest/gtest.h>

namespace panel {
namespace {

// One row of the click table: the key mode, channel and current state go in, and command is the
// expected text, or nullopt when the click must send nothing.
struct ClickCase {
    const char* name;
    KeyMode mode;
    int channel;
    bool energised;
    ChannelSuffixes suffixes;
    std::optional<std::string> command;
};

class ClickCommandTest : public testing::TestWithParam<ClickCase> {};

// Each row checks ClickCommand on its own; e.g. latching channel 3 released gives "13" and
// energised gives "23", so the leading 1 or 2 follows the channel's current state.
TEST_P(ClickCommandTest, MakesTheCommand) {
    const ClickCase& c = GetParam();
    EXPECT_EQ(ClickCommand(c.mode, c.channel, c.energised, c.suffixes), c.command);
}

// Channel 16 is written as the single letter G, and channels 0 and 17 lie outside 1..16 and give
// nothing; the cast value 7 names no mode and is treated as latching. A released momentary channel
// gets "*" only when no on suffix is configured.
INSTANTIATE_TEST_SUITE_P(
    KeyModes, ClickCommandTest,
    testing::Values(
        ClickCase{"LatchingOn", KeyMode::kLatching, 3, false, {}, "13"},
        ClickCase{"LatchingOff", KeyMode::kLatching, 3, true, {}, "23"},
        ClickCase{"LatchingChannelSixteen", KeyMode::kLatching, 16, false, {}, "1G"},
        ClickCase{"OnSuffix", KeyMode::kLatching, 2, false, {":5", "*"}, "12:5"},
        ClickCase{"OffSuffix", KeyMode::kLatching, 2, true, {":5", "*"}, "22*"},
        ClickCase{"MomentaryMarksAReleasedChannel", KeyMode::kMomentary, 1, false, {}, "11*"},
        ClickCase{
            "MomentaryKeepsAConfiguredSuffix", KeyMode::kMomentary, 1, false, {":9", ""}, "11:9"},
        ClickCase{"MomentaryOffHasNoMarker", KeyMode::kMomentary, 1, true, {}, "21"},
        ClickCase{"PushButtonIgnoresClicks", KeyMode::kPushButton, 1, false, {}, std::nullopt},
        ClickCase{"UnknownModeActsAsLatching", static_cast<KeyMode>(7), 4, false, {}, "14"},
        ClickCase{"ChannelZero", KeyMode::kLatching, 0, false, {}, std::nullopt},
        ClickCase{"ChannelSeventeen", KeyMode::kLatching, 17, false, {}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Like ClickCase but for a mouse press or release; the test body fixes the channel at 5.
struct MouseCase {
    const char* name;
    KeyMode mode;
    bool pressed;
    bool energised;
    ChannelSuffixes suffixes;
    std::optional<std::string> command;
};

class MouseButtonCommandTest : public testing::TestWithParam<MouseCase> {};

TEST_P(MouseButtonCommandTest, FollowsTheMouseButton) {
    const MouseCase& c = GetParam();
    EXPECT_EQ(MouseButtonCommand(c.mode, 5, c.pressed, c.energised, c.suffixes), c.command);
}

// Push-button mode sends only a real change: a press on an energised channel or a release on a
// released one gives nothing, and any configured suffix turns holding off entirely. The other
// modes ignore these events.
INSTANTIATE_TEST_SUITE_P(
    PushButton, MouseButtonCommandTest,
    testing::Values(
        MouseCase{"PressSwitchesOn", KeyMode::kPushButton, true, false, {}, "15"},
        MouseCase{"ReleaseSwitchesOff", KeyMode::kPushButton, false, true, {}, "25"},
        MouseCase{"PressOnAnEnergisedChannel", KeyMode::kPushButton, true, true, {}, std::nullopt},
        MouseCase{
            "ReleaseOnAReleasedChannel", KeyMode::kPushButton, false, false, {}, std::nullopt},
        MouseCase{
            "OnSuffixCannotBeHeld", KeyMode::kPushButton, true, false, {":1", ""}, std::nullopt},
        MouseCase{
            "OffSuffixCannotBeHeld", KeyMode::kPushButton, false, true, {"", "*"}, std::nullopt},
        MouseCase{"LatchingIgnoresPresses", KeyMode::kLatching, true, false, {}, std::nullopt},
        MouseCase{"MomentaryIgnoresReleases", KeyMode::kMomentary, false, true, {}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Only momentary all-on gets the "*" marker; push-button all-on uses the plain latching text.
TEST(AllChannelsCommand, MarksOnlyAllOnInMomentaryMode) {
    EXPECT_EQ(AllChannelsCommand(KeyMode::kLatching, true), "1X");
    EXPECT_EQ(AllChannelsCommand(KeyMode::kLatching, false), "2X");
    EXPECT_EQ(AllChannelsCommand(KeyMode::kMomentary, true), "1X*");
    EXPECT_EQ(AllChannelsCommand(KeyMode::kMomentary, false), "2X");
    EXPECT_EQ(AllChannelsCommand(KeyMode::kPushButton, true), "1X");
}

}  // namespace
}  // namespace panel
