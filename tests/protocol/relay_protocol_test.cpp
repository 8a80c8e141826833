#include "protocol/relay_protocol.h"

#include <gtest/gtest.h>

#include "tests/support/case_name.h"

namespace {

struct DecodeCase {
    std::string_view reply;
    std::string_view state;
};

void PrintTo(const DecodeCase& c, std::ostream* out) {
    *out << '"' << c.reply << '"';
}

class DecodeStateReplyTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeStateReplyTest, GivesTheRelayStateString) {
    EXPECT_EQ(relay::DecodeStateReply(GetParam().reply), GetParam().state)
        << "reply \"" << GetParam().reply << "\"";
}

INSTANTIATE_TEST_SUITE_P(
    Reports, DecodeStateReplyTest,
    ::testing::Values(
        // Plain form: shorter reports are padded, longer ones cut after 16 characters.
        DecodeCase{"10010000", "1001000000000000"},
        DecodeCase{"11111111111111111111", "1111111111111111"},
        DecodeCase{"1100000000000001", "1100000000000001"}, DecodeCase{"", "0000000000000000"},
        // Any other text is kept as it is; later steps read only "1" as energised.
        DecodeCase{"garbage!", "garbage!00000000"}, DecodeCase{"x1y1", "x1y1000000000000"},
        // Two reports in one chunk: only the first 16 characters count.
        DecodeCase{"1000000000000000"
                   "0111111111111111",
                   "1000000000000000"},
        // Hexadecimal form: each digit gives four channels, most significant bit first.
        DecodeCase{"HX02FF00", "1111111100000000"}, DecodeCase{"HX01A5", "1010010100000000"},
        DecodeCase{"HX0280FF", "1000000011111111"},
        // A lower-case digit contributes nothing, so the rest moves up.
        DecodeCase{"HX02fF00", "1111000000000000"},
        // Counts that are not numbers, zero or negative give an empty result.
        DecodeCase{"HXzz0F", "0000000000000000"}, DecodeCase{"HX", "0000000000000000"},
        DecodeCase{"HX00", "0000000000000000"}, DecodeCase{"HX-1FF", "0000000000000000"},
        DecodeCase{"HX1FFF", "0000000000000000"},  // "1F" is no count, "1" alone is not
        // A count larger than the digits present takes what is there.
        DecodeCase{"HX03FF", "1111111100000000"},
        // A count far beyond 16 channels is cut like any long report.
        DecodeCase{"HX99FFFFFFFFFF", "1111111111111111"},
        // "H" alone or "hx" is not the hexadecimal form.
        DecodeCase{"H1", "H100000000000000"}, DecodeCase{"hx02FF00", "hx02FF0000000000"}),
    [](const auto& info) {
        return testing_support::IndexedCaseName(info.index, info.param.reply);
    });

TEST(HexDigitToBits, ExpandsUpperCaseHexOnly) {
    EXPECT_EQ(relay::HexDigitToBits('0'), "0000");
    EXPECT_EQ(relay::HexDigitToBits('5'), "0101");
    EXPECT_EQ(relay::HexDigitToBits('A'), "1010");
    EXPECT_EQ(relay::HexDigitToBits('F'), "1111");
    for (char other : {'a', 'f', 'G', ' ', '\0', '\xff'})
        EXPECT_EQ(relay::HexDigitToBits(other), "");
}

TEST(Commands, ChannelCodesAndSuffixes) {
    const std::string codes = "123456789ABCDEFG";
    for (int channel = 1; channel <= 16; ++channel) {
        EXPECT_EQ(relay::ChannelCode(channel), codes[channel - 1]);
        EXPECT_EQ(relay::ChannelOfCode(codes[channel - 1]), channel);
    }
    EXPECT_EQ(relay::ChannelCode(0), '\0');
    EXPECT_EQ(relay::ChannelCode(17), '\0');
    for (const char notAChannel : {'0', 'H', 'X', 'a', '\0', ':', '@'})
        EXPECT_EQ(relay::ChannelOfCode(notAChannel), 0) << notAChannel;

    EXPECT_EQ(relay::BuildChannelCommand(10, true, ""), "1A");
    EXPECT_EQ(relay::BuildChannelCommand(16, false, ""), "2G");
    EXPECT_EQ(relay::BuildChannelCommand(4, true, "*"), "14*");
    // A configured suffix goes out byte for byte, whatever it holds.
    EXPECT_EQ(relay::BuildChannelCommand(3, true, ":5\xb5\xe3"), "13:5\xb5\xe3");
    EXPECT_EQ(relay::BuildAllCommand(true, "*"), "1X*");
    EXPECT_EQ(relay::BuildAllCommand(false, ""), "2X");
}

TEST(Commands, TestSequenceSwitchesEachChannelOnThenOff) {
    const char* const expected[] = {"11", "21", "12", "22", "13", "23", "14", "24",
                                    "15", "25", "16", "26", "17", "27", "18", "28",
                                    "19", "29", "1A", "2A", "1B", "2B", "1C", "2C",
                                    "1D", "2D", "1E", "2E", "1F", "2F", "1G", "2G"};
    const auto& sequence = relay::TestSequence();
    for (std::size_t i = 0; i < sequence.size(); ++i) EXPECT_EQ(sequence[i], expected[i]) << i;
}

struct CompletenessCase {
    std::string_view received;
    std::size_t length;
};

void PrintTo(const CompletenessCase& c, std::ostream* out) {
    *out << '"' << c.received << '"';
}

class CompleteReportLengthTest : public ::testing::TestWithParam<CompletenessCase> {};

TEST_P(CompleteReportLengthTest, FindsTheWholeReportAtTheStart) {
    EXPECT_EQ(relay::CompleteReportLength(GetParam().received), GetParam().length);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, CompleteReportLengthTest,
    ::testing::Values(
        // Plain form: 8 or 16 characters of "0"/"1"; fewer is a report still arriving.
        CompletenessCase{"", 0}, CompletenessCase{"1010000", 0}, CompletenessCase{"10100000", 8},
        CompletenessCase{"101000001", 8}, CompletenessCase{"101000000000000", 8},
        CompletenessCase{"1010000000000001", 16}, CompletenessCase{"10100000000000011", 16},
        // Anything but "0"/"1" ends the plain run: garbage never completes.
        CompletenessCase{"#?ERR\x7f?#", 0}, CompletenessCase{"1010x000", 0},
        CompletenessCase{"10100000x", 8}, CompletenessCase{"1010000010x00000", 8},
        // Hexadecimal form: the count as DecodeStateReply reads it, then 2n upper-case digits.
        CompletenessCase{"HX02FF00", 8}, CompletenessCase{"HX01A5", 6},
        CompletenessCase{"HX02FF0", 0}, CompletenessCase{"HX02FF00FF", 8},
        CompletenessCase{"HX+1A5", 6}, CompletenessCase{"HX02fF00", 0}, CompletenessCase{"HX", 0},
        CompletenessCase{"HX0", 0}, CompletenessCase{"HX00", 0}, CompletenessCase{"HX-1", 0},
        CompletenessCase{"HXzz0F", 0}, CompletenessCase{"H", 0}),
    [](const auto& info) {
        return testing_support::IndexedCaseName(info.index, info.param.received);
    });

// The channels a report tells: as the start of a byte stream (only a complete report counts,
// the rest of a board's channels stay unknown) and as the text of one report (a cloud state
// text or a whole reply: no bound and no check of the characters).
struct CoverageCase {
    const char* name;
    std::string_view received;
    int channels;              // ReportedChannelCount
    std::size_t textChannels;  // ReportTextChannels
};

class ReportCoverageTest : public ::testing::TestWithParam<CoverageCase> {};

TEST_P(ReportCoverageTest, CountsTheChannelsOfTheWholeReport) {
    EXPECT_EQ(relay::ReportedChannelCount(GetParam().received), GetParam().channels);
}

TEST_P(ReportCoverageTest, CountsEveryCharacterOrHexByteOfTheText) {
    EXPECT_EQ(relay::ReportTextChannels(GetParam().received), GetParam().textChannels);
}

INSTANTIATE_TEST_SUITE_P(
    Reports, ReportCoverageTest,
    ::testing::Values(CoverageCase{"ShortPlain", "10100000", 8, 8},
                      CoverageCase{"ShortPlainWithATail", "101000001", 8, 9},
                      CoverageCase{"LongPlain", "1010000000000001", 16, 16},
                      CoverageCase{"LongerThanABoard", "10100000000000011", 16, 17},
                      CoverageCase{"HexOneByte", "HX01A5", 8, 8},
                      CoverageCase{"HexTwoBytes", "HX02FF00", 16, 16},
                      CoverageCase{"HexThreeBytesCapped", "HX03FF00FF", 16, 24},
                      CoverageCase{"HexHalfByte", "HX01A", 0, 0},
                      CoverageCase{"HexMarkerOnly", "HX", 0, 0},
                      CoverageCase{"CloudTextOfFour", "0000", 0, 4},
                      CoverageCase{"Garbage", "#?ERR", 0, 5}, CoverageCase{"Nothing", "", 0, 0}),
    [](const ::testing::TestParamInfo<CoverageCase>& info) { return info.param.name; });

// Commands that leave the relays the same when the board gets them twice.
TEST(RepeatSafeCommands, AreThePlainSwitchingCommandsOnly) {
    for (const char* command : {"11", "2G", "1A", "1X", "2X"})
        EXPECT_TRUE(relay::IsRepeatSafeCommand(command)) << command;
    for (const char* command : {"13K", "1X*", "14:10", "1H", "3A", "00", "1", "", "11 "})
        EXPECT_FALSE(relay::IsRepeatSafeCommand(command)) << command;
}

// Commands whose digits the board could read on into the bytes that follow.
TEST(DelayedCommands, AreTheOnesWithTheDelaySuffix) {
    for (const char* command : {"11:3", "1G:65535", "2X:1", "13:5\xb5\xe3"})
        EXPECT_TRUE(relay::CarriesDelay(command)) << command;
    for (const char* command : {"11", "13K", "1X*", "00", ""})
        EXPECT_FALSE(relay::CarriesDelay(command)) << command;
}

}  // namespace
