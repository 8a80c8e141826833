/*
 * Table-driven tests for the probe's pure logic. They cover trimming and rounding of the delay
 * text, the suffix it adds and the send check; the 35-entry operation list with its labels and
 * command codes; which flag or delay suffix ComposeCommandText keeps; byte-by-byte conversion of
 * replies; reading plain and hexadecimal relay reports; collapsing channel lists into ranges; and
 * mapping getaddrinfo results to lookup failures. Each row stands alone, and SCOPED_TRACE,
 * streamed messages or PrintTo names the row that fails.
 */
#include <gtest/gtest.h>
#include <netdb.h>

#include "boardlink/host_lookup.h"
#include "probe/delay_parameter.h"
#include "probe/probe_operations.h"
#include "probe/received_text.h"
#include "probe/report_reading.h"

namespace {

using probe::CommandOptions;

struct DelayCase {
    std::string_view text;                // as typed, before trimming
    std::optional<std::int32_t> rounded;  // RoundDelay of the trimmed text
    std::string_view suffix;              // what a channel-on command gets while no box is ticked
    // Whether CheckDelayForSend accepts the trimmed text; rejected rows carry 0 in written, which
    // is never compared.
    bool sendAccepted;
    std::int32_t written;  // the normalised text after a send
};

TEST(DelayParameter, ParsingRoundingSuffixAndSendCheck) {
    // Rounding is half to even: "2.5" gives 2, "3.5" gives 4 and "-2.5" gives -2. The suffix
    // appears only for rounded values 1 to 65535, so 0, negatives and 65536 add nothing. Blank
    // text has no rounded value, yet a send accepts it and writes 0.
    const DelayCase cases[] = {
        {"0", 0, "", true, 0},
        {"5", 5, ":5", true, 5},
        {" 5 ", 5, ":5", true, 5},
        {"07", 7, ":7", true, 7},
        {"+3", 3, ":3", true, 3},
        {"2.5", 2, ":2", true, 2},
        {"3.5", 4, ":4", true, 4},
        {"2.51", 3, ":3", true, 3},
        {"2.4999", 2, ":2", true, 2},
        {"0.5", 0, "", true, 0},
        {"1.5", 2, ":2", true, 2},
        {".5", 0, "", true, 0},
        {"5.", 5, ":5", true, 5},
        {"-3", -3, "", true, -3},
        {"-2.5", -2, "", true, -2},
        {"65535", 65535, ":65535", true, 65535},
        {"65535.4", 65535, ":65535", true, 65535},
        {"65535.5", 65536, "", false, 0},
        {"65536", 65536, "", false, 0},
        {"2147483647", 2147483647, "", false, 0},
        {"2147483647.5", std::nullopt, "", false, 0},
        {"-2147483648", INT32_MIN, "", true, INT32_MIN},
        {"-2147483649", std::nullopt, "", false, 0},
        {"99999999999", std::nullopt, "", false, 0},
        {"0000000000000000000012", 12, ":12", true, 12},
        {"", std::nullopt, "", true, 0},
        {"   ", std::nullopt, "", true, 0},
        {"abc", std::nullopt, "", false, 0},
        {"1e3", std::nullopt, "", false, 0},
        {"1 2", std::nullopt, "", false, 0},
        {".", std::nullopt, "", false, 0},
        {"-", std::nullopt, "", false, 0},
        {"--1", std::nullopt, "", false, 0},
        {"0x10", std::nullopt, "", false, 0},
        {"1.2.3", std::nullopt, "", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("delay \"" + std::string(c.text) + "\"");
        // Rounding, suffix and send check all see the trimmed view, which is why " 5 " behaves
        // like "5".
        const std::string_view trimmed = probe::TrimDelayText(c.text);
        EXPECT_EQ(probe::RoundDelay(trimmed), c.rounded);
        // Operation 5 is 2*3-1, channel 3 on, so the base command is "1" followed by '3', giving
        // "13". The row's suffix is appended with both flags cleared.
        EXPECT_EQ(probe::ComposeCommandText(5, CommandOptions{false, false, trimmed}),
                  "13" + std::string(c.suffix));
        const probe::DelayCheck check = probe::CheckDelayForSend(trimmed);
        EXPECT_EQ(check.accepted, c.sendAccepted);
        // value only means something when the check accepted the text.
        if (check.accepted) {
            EXPECT_EQ(check.value, c.written);
        }
    }
}

TEST(ProbeOperations, ListTextsAndCommandsInOrder) {
    // ASSERT stops here on a wrong count, so the index loops below stay inside the list: one state
    // query, 16 channels times on and off, and the two all-channel entries make 35.
    ASSERT_EQ(probe::kOperationCount, 35);
    const auto label = [](int index) {
        const probe::OperationLabel label = probe::OperationLabelOf(index);
        return std::pair<std::string, int>(label.text, label.channel);
    };
    EXPECT_EQ(label(0), std::make_pair(std::string("获取继电器状态"), 0));
    EXPECT_EQ(probe::OperationCommand(0), "00");
    // Channel n takes character n-1: channels 1 to 9 use digits, then 10 is 'A' and 16 is 'G'.
    // Index 20 (2*10) therefore gives "2A".
    const char codes[] = "123456789ABCDEFG";
    for (int channel = 1; channel <= 16; ++channel) {
        EXPECT_EQ(label(2 * channel - 1), std::make_pair(std::string("CH%1吸合"), channel));
        EXPECT_EQ(label(2 * channel), std::make_pair(std::string("CH%1释放"), channel));
        EXPECT_EQ(probe::OperationCommand(2 * channel - 1), std::string({'1', codes[channel - 1]}));
        EXPECT_EQ(probe::OperationCommand(2 * channel), std::string({'2', codes[channel - 1]}));
    }
    EXPECT_EQ(label(33), std::make_pair(std::string("全部吸合"), 0));
    EXPECT_EQ(probe::OperationCommand(33), "1X");
    EXPECT_EQ(label(34), std::make_pair(std::string("全部释放"), 0));
    // One past the last entry yields an empty label and channel 0, not an error.
    EXPECT_EQ(label(35), std::make_pair(std::string(), 0));
    EXPECT_EQ(probe::OperationCommand(34), "2X");
    // Indices outside 0..34 compose an empty command even when a valid delay is given.
    for (int outside : {-1, 35})
        EXPECT_EQ(probe::ComposeCommandText(outside, CommandOptions{false, false, "5"}), "");
}

struct SuffixCase {
    int operation;
    CommandOptions options;
    std::string_view command;
};

// A set flag replaces the delay suffix even when it adds nothing itself, as with 32 giving "2G".
// With both flags set, the first flag's "*" wins over "K". Operation 0 never takes any suffix.
TEST(ProbeOperations, AtMostOneSuffixFirstRuleWins) {
    const SuffixCase cases[] = {
        {5, {false, false, "0"}, "13"},    {5, {false, false, "5"}, "13:5"},
        {20, {false, false, "5"}, "2A:5"}, {34, {false, false, "120"}, "2X:120"},
        {33, {true, false, "5"}, "1X*"},   {31, {false, true, "5"}, "1GK"},
        {32, {true, false, "5"}, "2G"},  // a ticked box hides the delay even when it adds nothing
        {32, {false, true, "5"}, "2G"},    {0, {false, false, "5"}, "00"},
        {0, {true, false, ""}, "00"},      {0, {false, true, ""}, "00"},
        {1, {true, true, "5"}, "11*"},  // the jog rule comes first
    };
    for (const auto& c : cases)
        EXPECT_EQ(probe::ComposeCommandText(c.operation, c.options), c.command)
            << "operation " << c.operation;
}

// Each byte becomes exactly one QChar, so the text length always equals the byte count.
TEST(ReceivedText, OneCharacterPerByte) {
    EXPECT_EQ(probe::ReceivedBytesToText("10000000"), QStringLiteral("10000000"));
    // The explicit length keeps the embedded NUL, which would otherwise end the string early.
    EXPECT_EQ(probe::ReceivedBytesToText(QByteArrayView("a\0b", 3)),
              QString::fromUtf16(u"a\0b", 3));
    // A GBK pair is not put together: each byte stands alone.
    const QString pair = probe::ReceivedBytesToText("\xB5\xE7");
    // The two bytes of one GBK character come out as two replacement characters, not one decoded
    // character.
    EXPECT_EQ(pair, QString(2, QChar(QChar::ReplacementCharacter)));
    // A lone 0x80 byte maps to U+20AC.
    EXPECT_EQ(probe::ReceivedBytesToText("\x80"), QString(QChar(0x20AC)));
    // A 0xFF byte does not swallow the '1' after it, so two bytes still give two characters.
    EXPECT_EQ(probe::ReceivedBytesToText("\xFF"
                                         "1")
                  .size(),
              2);
}

struct ReadingCase {
    std::string_view reply;
    std::optional<std::vector<int>> on;  // nullopt: not a report, shown raw only
};

// In the plain form, character i is '1' when channel i is on, so "01101000" gives 2, 3 and 5. In
// the hex form, "HX" is followed by a two-digit byte count and exactly that many uppercase hex
// bytes. For "HX0280C0", 80 sets channel 1 and C0 sets channels 9 and 10.
TEST(ReportReading, CompleteReportsAreReadAndAnythingElseIsNot) {
    using Channels = std::vector<int>;
    const ReadingCase cases[] = {
        // The plain form, 8 or 16 characters.
        {"01101000", Channels{2, 3, 5}},
        {"00000000", Channels{}},
        {"11111111", Channels{1, 2, 3, 4, 5, 6, 7, 8}},
        {"0000000000000001", Channels{16}},
        {"1000000001000000", Channels{1, 10}},
        // The hexadecimal form: the first digit is channels 1 to 4, channel 1 its high bit.
        {"HX01A5", Channels{1, 3, 6, 8}},
        {"HX02FF00", Channels{1, 2, 3, 4, 5, 6, 7, 8}},
        {"HX020001", Channels{16}},
        {"HX0280C0", Channels{1, 9, 10}},
        {"HX0100", Channels{}},
        // No report: other lengths, other characters, incomplete or malformed hex.
        {"", std::nullopt},
        {"0110100", std::nullopt},
        {"011010000", std::nullopt},
        {"11111111111111111111", std::nullopt},
        {"0110100X", std::nullopt},
        {"0110 000", std::nullopt},
        {"HX", std::nullopt},
        {"HX00", std::nullopt},
        {"HX03FFFFFF", std::nullopt},
        {"HX02FF", std::nullopt},
        {"HX02FF000", std::nullopt},
        {"HX02fF00", std::nullopt},
        {"HX-1", std::nullopt},
        {"HXzz0F", std::nullopt},
        {"hx01FF", std::nullopt},
        {"OK", std::nullopt},
    };
    // The optional is compared whole, so a report with no channels on (an empty vector) differs
    // from no report at all (nullopt).
    for (const auto& c : cases)
        EXPECT_EQ(probe::ReportedOnChannels(c.reply), c.on) << '"' << c.reply << '"';
}

struct ChannelListCase {
    const char* name;
    std::vector<int> channels;
    std::string_view list;
};

// Found by argument-dependent lookup, so googletest prints the case name instead of the struct's
// raw bytes.
void PrintTo(const ChannelListCase& c, std::ostream* out) {
    *out << c.name;
}

class CompactChannelListTest : public ::testing::TestWithParam<ChannelListCase> {};

// Runs of two or more consecutive channels join with an en dash (U+2013), and items are separated
// by ", ".
TEST_P(CompactChannelListTest, RunsOfTwoOrMoreBecomeRanges) {
    EXPECT_EQ(probe::CompactChannelList(GetParam().channels), GetParam().list);
}

// Inclusive on both ends; the result is empty when first > last.
std::vector<int> Range(int first, int last) {
    std::vector<int> channels;
    for (int channel = first; channel <= last; ++channel) channels.push_back(channel);
    return channels;
}

// The name generator turns each case's name into the test's suffix, so each name must be unique
// and use only identifier characters.
INSTANTIATE_TEST_SUITE_P(
    Readings, CompactChannelListTest,
    ::testing::Values(
        ChannelListCase{"None", {}, ""}, ChannelListCase{"One", {5}, "5"},
        ChannelListCase{"PairIsARange", {1, 2}, "1\u20132"},
        ChannelListCase{"ThreeMakeARange", {1, 2, 3}, "1\u20133"},
        ChannelListCase{"AllSixteen", Range(1, 16), "1\u201316"},
        ChannelListCase{"RangesAndSingles",
                        {1, 2, 3, 5, 8, 9, 10, 11, 12, 13, 14, 15, 16},
                        "1\u20133, 5, 8\u201316"},
        ChannelListCase{"EveryOther", {1, 3, 5, 7, 9, 11, 13, 15}, "1, 3, 5, 7, 9, 11, 13, 15"},
        ChannelListCase{
            "PairsAndRangeAtTheEnd", {2, 3, 6, 7, 14, 15, 16}, "2\u20133, 6\u20137, 14\u201316"}),
    [](const auto& info) { return std::string(info.param.name); });

struct LookupFailureCase {
    const char* name;
    int resolverResult;
    boardlink::LookupFailure failure;
};

void PrintTo(const LookupFailureCase& c, std::ostream* out) {
    *out << c.name;
}

class LookupFailureTest : public ::testing::TestWithParam<LookupFailureCase> {};

// 0 means an address came back. EAI_NONAME and EAI_NODATA both mean the name is unknown, EAI_AGAIN
// means no answer in time, and EAI_FAIL and EAI_MEMORY fall under kFailed.
TEST_P(LookupFailureTest, ResolverResultsTellWhyNoAddressCame) {
    EXPECT_EQ(boardlink::LookupFailureOf(GetParam().resolverResult), GetParam().failure);
}

INSTANTIATE_TEST_SUITE_P(
    ResolverResults, LookupFailureTest,
    ::testing::Values(
        LookupFailureCase{"Found", 0, boardlink::LookupFailure::kNone},
        LookupFailureCase{"NoSuchName", EAI_NONAME, boardlink::LookupFailure::kNameNotFound},
        LookupFailureCase{"NameWithoutAddress", EAI_NODATA,
                          boardlink::LookupFailure::kNameNotFound},
        LookupFailureCase{"NameServerSilent", EAI_AGAIN, boardlink::LookupFailure::kNoAnswer},
        LookupFailureCase{"NameServerRefused", EAI_FAIL, boardlink::LookupFailure::kFailed},
        LookupFailureCase{"OutOfMemory", EAI_MEMORY, boardlink::LookupFailure::kFailed}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
