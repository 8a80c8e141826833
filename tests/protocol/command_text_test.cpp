// Where a command ends in a byte stream, and which texts are exactly one command.
#include "protocol/command_text.h"

#include <gtest/gtest.h>

namespace {

using relay::ScanResult;

// One stream case: the test name, the bytes, the expected result and where the command ends.
struct ScanCase {
    const char* name;
    const char* bytes;
    ScanResult result;
    std::size_t length;
};

// Failure messages print the case by its name in place of a raw byte dump.
void PrintTo(const ScanCase& c, std::ostream* out) {
    *out << c.name;
}

class ScanCommandTest : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ScanCommandTest, FindsWhereTheCommandEnds) {
    const relay::CommandScan scan = relay::ScanCommand(GetParam().bytes);
    EXPECT_EQ(scan.result, GetParam().result) << GetParam().bytes;
    EXPECT_EQ(scan.length, GetParam().length) << GetParam().bytes;
}

// "0013" ends after "00", as a stream holds commands back to back. A K or * marker adds one byte,
// and a colon adds at most five digits, so "14:1234567" ends at 8. A colon with no digits after it
// ends the command at the code, but a colon at the very end is incomplete because digits may still
// come. Codes outside 1 to G, lower case included, or a wrong first byte give kNoCommand with
// length 1.
INSTANTIATE_TEST_SUITE_P(
    Streams, ScanCommandTest,
    ::testing::Values(ScanCase{"StateQuery", "00", ScanResult::kCommand, 2},
                      ScanCase{"QueryThenSwitch", "0013", ScanResult::kCommand, 2},
                      ScanCase{"ChannelOn", "13", ScanResult::kCommand, 2},
                      ScanCase{"ChannelSixteenOff", "2G", ScanResult::kCommand, 2},
                      ScanCase{"AllOnMomentary", "1X*", ScanResult::kCommand, 3},
                      ScanCase{"LocalKey", "15K00", ScanResult::kCommand, 3},
                      ScanCase{"Delay", "14:60", ScanResult::kCommand, 5},
                      ScanCase{"DelayTakesAtMostFiveDigits", "14:1234567", ScanResult::kCommand, 8},
                      ScanCase{"ColonBeforeOtherBytes", "14:x", ScanResult::kCommand, 2},
                      ScanCase{"Empty", "", ScanResult::kIncomplete, 0},
                      ScanCase{"LoneZero", "0", ScanResult::kIncomplete, 0},
                      ScanCase{"LoneOperation", "1", ScanResult::kIncomplete, 0},
                      ScanCase{"ColonAtTheEnd", "13:", ScanResult::kIncomplete, 0},
                      ScanCase{"LowerCaseCode", "1a", ScanResult::kNoCommand, 1},
                      ScanCase{"CodeH", "1H", ScanResult::kNoCommand, 1},
                      ScanCase{"ZeroThenOther", "01", ScanResult::kNoCommand, 1},
                      ScanCase{"Letter", "x00", ScanResult::kNoCommand, 1},
                      ScanCase{"ChannelZero", "10", ScanResult::kNoCommand, 1}),
    [](const testing::TestParamInfo<ScanCase>& info) { return info.param.name; });

// One text case: the test name, the text and whether it is exactly one valid command.
struct TextCase {
    const char* name;
    const char* text;
    bool valid;
};

void PrintTo(const TextCase& c, std::ostream* out) {
    *out << c.name;
}

class CommandTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(CommandTextTest, AcceptsExactlyOneCommand) {
    // CommandTextFault gives no value for a valid text; any fault, such as a second command, a
    // trailing newline or a delay of 0 or above 65535, fails the text.
    EXPECT_EQ(!relay::CommandTextFault(GetParam().text).has_value(), GetParam().valid)
        << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, CommandTextTest,
    ::testing::Values(TextCase{"StateQuery", "00", true}, TextCase{"LocalKey", "13K", true},
                      TextCase{"AllOff", "2X", true}, TextCase{"LongestDelay", "1G:65535", true},
                      TextCase{"TwoCommands", "1314", false}, TextCase{"Empty", "", false},
                      TextCase{"TrailingNewline", "13\n", false},
                      TextCase{"DelayZero", "13:0", false},
                      TextCase{"DelayTooLong", "13:65536", false},
                      TextCase{"ColonAlone", "13:", false}, TextCase{"Garbage", "hello", false}),
    [](const testing::TestParamInfo<TextCase>& info) { return info.param.name; });

TEST(CommandText, SwitchingCommandsAreTheOnesThatStartWithOneOrTwo) {
    EXPECT_TRUE(relay::IsSwitchingCommand("13"));
    EXPECT_TRUE(relay::IsSwitchingCommand("2X"));
    // The state query "00" does not start with 1 or 2, so it is not a switching command.
    EXPECT_FALSE(relay::IsSwitchingCommand("00"));
}

}  // namespace
