// The board's command grammar, stream splitting, relays with timed reverts, report forms
// and the loopback-only address rule: pure logic, no sockets.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "protocol/relay_protocol.h"
#include "sim/board_command.h"
#include "sim/loopback_address.h"
#include "sim/relay_bank.h"
#include "tests/support/case_name.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// ---- relays -------------------------------------------------------------------------

// One command applied to a starting state, and the state at later moments.
struct BankCase {
    // The case name is used both as the gtest parameter name and by PrintTo below, so a failure
    // names the case rather than dumping the struct.
    const char* name;
    // The starting relay text handed to Reset. Short texts such as "1010" also appear: KeyAll
    // expects the channels past the given characters to start released, so toggling them turns
    // them on.
    std::string before;
    // A single token of the kind the stream splitter yields; anything the grammar does not accept
    // must leave the relays untouched.
    std::string command;
    sim::ApplyOutcome outcome;
    // Each pair is checked through State at t0 plus the offset, so one case can probe a relay just
    // before and just after its revert.
    std::vector<std::pair<milliseconds, std::string>> after;  // time since the command
};

// gtest finds this overload by argument lookup and prints only the name when a case fails.
void PrintTo(const BankCase& c, std::ostream* out) {
    *out << c.name;
}

// Relay texts hold 16 characters, and character i is channel i+1 with '1' meaning on. kOnly3
// therefore has its '1' at index 2.
const std::string kNone = "0000000000000000";
const std::string kAll = "1111111111111111";
const std::string kOnly3 = "0010000000000000";

class RelayBankTest : public ::testing::TestWithParam<BankCase> {};

TEST_P(RelayBankTest, CarriesOutCommandAndReverts) {
    const BankCase& c = GetParam();
    // A pulse length of 500 ms is what puts the Pulse cases' boundary between 499 ms, where the
    // relay is still on, and 500 ms, where it has gone back.
    sim::RelayBank bank{milliseconds(500)};
    // Reset before Apply, so each case starts from its own state and no revert is left over from
    // another case.
    bank.Reset(c.before);
    // A default time_point is the clock's epoch. Only differences from it matter, since every
    // check adds an offset to t0.
    const sim::BoardClock::time_point t0{};
    // Apply takes the command's time because delays and pulses schedule their revert relative to
    // it.
    EXPECT_EQ(bank.Apply(c.command, t0), c.outcome);
    for (const auto& [elapsed, state] : c.after)
        EXPECT_EQ(bank.State(t0 + elapsed), state) << "at +" << elapsed.count() << " ms";
}

// kNow checks the state at the moment of the command. kLater is one hour on, well past the 500 ms
// pulse and every short delay used, so a plain switch is shown to last.
const milliseconds kNow{0};
const milliseconds kLater{3600 * 1000};

// Grammar as exercised: '1' on, '2' off, "00" query; then channel '1'-'9', 'A'-'G' for 10 to 16,
// or 'X' for all; then an optional '*' pulse, 'K' toggle or ":n" delay in seconds up to 65535. For
// example, "1A" sets index 9, giving "0000000001000000". Lower case, a channel past 'G', an
// unknown operation, trailing bytes, two commands or an empty text all give kUnknown.
INSTANTIATE_TEST_SUITE_P(
    Commands, RelayBankTest,
    ::testing::Values(
        BankCase{"On3", kNone, "13", sim::ApplyOutcome::kSwitched, {{kLater, kOnly3}}},
        BankCase{"Off3", kAll, "23", sim::ApplyOutcome::kSwitched, {{kLater, "1101111111111111"}}},
        BankCase{"On10", kNone, "1A", sim::ApplyOutcome::kSwitched, {{kNow, "0000000001000000"}}},
        BankCase{"On16", kNone, "1G", sim::ApplyOutcome::kSwitched, {{kNow, "0000000000000001"}}},
        BankCase{"AllOn", "0100", "1X", sim::ApplyOutcome::kSwitched, {{kLater, kAll}}},
        BankCase{"AllOff", kAll, "2X", sim::ApplyOutcome::kSwitched, {{kLater, kNone}}},
        BankCase{"OnWhenOnStaysOn", kOnly3, "13", sim::ApplyOutcome::kSwitched, {{kNow, kOnly3}}},
        // "*": on, then off after the pulse.
        BankCase{"Pulse",
                 kNone,
                 "13*",
                 sim::ApplyOutcome::kSwitched,
                 {{milliseconds(499), kOnly3}, {milliseconds(500), kNone}, {kLater, kNone}}},
        BankCase{"PulseOff",
                 kAll,
                 "23*",
                 sim::ApplyOutcome::kSwitched,
                 {{kNow, "1101111111111111"}, {milliseconds(500), kAll}}},
        BankCase{"PulseAll",
                 kNone,
                 "1X*",
                 sim::ApplyOutcome::kSwitched,
                 {{kNow, kAll}, {milliseconds(500), kNone}}},
        // "K": the local key toggles, whatever the operation character says.
        BankCase{"KeyOn", kNone, "13K", sim::ApplyOutcome::kSwitched, {{kLater, kOnly3}}},
        BankCase{"KeyOff", kOnly3, "13K", sim::ApplyOutcome::kSwitched, {{kLater, kNone}}},
        BankCase{"KeyWithOffCommand", kNone, "23K", sim::ApplyOutcome::kSwitched, {{kNow, kOnly3}}},
        BankCase{
            "KeyAll", "1010", "1XK", sim::ApplyOutcome::kSwitched, {{kNow, "0101111111111111"}}},
        // ":n": switch, then back after n seconds.
        BankCase{"Delay",
                 kNone,
                 "13:5",
                 sim::ApplyOutcome::kSwitched,
                 {{milliseconds(4999), kOnly3}, {seconds(5), kNone}}},
        BankCase{"DelayOffAll",
                 kAll,
                 "2X:2",
                 sim::ApplyOutcome::kSwitched,
                 {{seconds(1), kNone}, {seconds(2), kAll}}},
        BankCase{"LongestDelay",
                 kNone,
                 "1G:65535",
                 sim::ApplyOutcome::kSwitched,
                 {{seconds(65534), "0000000000000001"}, {seconds(65535), kNone}}},
        BankCase{
            "ZeroDelayIsPlain", kNone, "13:0", sim::ApplyOutcome::kSwitched, {{kLater, kOnly3}}},
        BankCase{"Query", kOnly3, "00", sim::ApplyOutcome::kQuery, {{kNow, kOnly3}}},
        // Texts the board does not know change nothing.
        BankCase{"LowerCaseCode", kNone, "1a", sim::ApplyOutcome::kUnknown, {{kNow, kNone}}},
        BankCase{"ChannelH", kNone, "1H", sim::ApplyOutcome::kUnknown, {{kNow, kNone}}},
        BankCase{"Operation3", kNone, "31", sim::ApplyOutcome::kUnknown, {{kNow, kNone}}},
        BankCase{"DelayWithoutDigits", kNone, "13:", sim::ApplyOutcome::kUnknown, {{kNow, kNone}}},
        BankCase{"DelayTooLong", kNone, "13:65536", sim::ApplyOutcome::kUnknown, {{kNow, kNone}}},
        BankCase{"TrailingBytes", kNone, "13x", sim::ApplyOutcome::kUnknown, {{kNow, kNone}}},
        BankCase{"TwoCommands", kNone, "0013", sim::ApplyOutcome::kUnknown, {{kNow, kNone}}},
        BankCase{"Empty", kNone, "", sim::ApplyOutcome::kUnknown, {{kNow, kNone}}}),
    [](const auto& info) { return std::string(info.param.name); });

// "13:5" would revert relay 3 at 5 s, but the plain "13" at 1 s replaces that pending revert, so
// relay 3 is still on at 10 s.
TEST(RelayBankSequence, NewCommandCancelsPendingRevert) {
    sim::RelayBank bank{milliseconds(500)};
    const sim::BoardClock::time_point t0{};
    bank.Apply("13:5", t0);
    bank.Apply("13", t0 + seconds(1));
    EXPECT_EQ(bank.State(t0 + seconds(10)), kOnly3);

    // The pulse on relay 4 would be due at 20.5 s. The "24" at 20.1 s comes first, so at 30 s only
    // relay 3 may be on.
    bank.Apply("14*", t0 + seconds(20));
    bank.Apply("24", t0 + seconds(20) + milliseconds(100));
    EXPECT_EQ(bank.State(t0 + seconds(30)), kOnly3) << "the cancelled pulse must not switch 4 on";
}

// The revert due at 500 ms is applied before the command at 600 ms. Relay 3 is already off when
// "14" switches relay 4, which leaves "0001000000000000".
TEST(RelayBankSequence, RevertsDueBeforeACommandHappenFirst) {
    sim::RelayBank bank{milliseconds(500)};
    const sim::BoardClock::time_point t0{};
    bank.Apply("13*", t0);
    // NextRevert reports the earliest pending revert time, and std::nullopt once nothing is
    // pending.
    EXPECT_EQ(bank.NextRevert(), t0 + milliseconds(500));
    bank.Apply("14", t0 + milliseconds(600));
    EXPECT_EQ(bank.State(t0 + milliseconds(600)), "0001000000000000");
    EXPECT_EQ(bank.NextRevert(), std::nullopt);
}

// SetPulse changes the length used by later pulses. With 50 ms, the relays are all on at 49 ms and
// all off at 50 ms.
TEST(RelayBankSequence, PulseLengthCanChange) {
    sim::RelayBank bank{milliseconds(500)};
    bank.SetPulse(milliseconds(50));
    const sim::BoardClock::time_point t0{};
    bank.Apply("1X*", t0);
    EXPECT_EQ(bank.State(t0 + milliseconds(49)), kAll);
    EXPECT_EQ(bank.State(t0 + milliseconds(50)), kNone);
}

// ---- reports ------------------------------------------------------------------------

struct ReportCase {
    // The 16-character relay text, which is also the expected kPlain16 report unchanged.
    std::string state;
    // The first eight characters only, so channels 9 to 16 never appear in this form.
    std::string plain8;
    // "HX02" followed by four hex digits, with channel 1 as the top bit. For example,
    // "1100101000000000" gives the bits 11001010 = CA and 00, so "HX02CA00".
    std::string hex;
};

void PrintTo(const ReportCase& c, std::ostream* out) {
    *out << c.state;
}

class ReportFormTest : public ::testing::TestWithParam<ReportCase> {};

// Each state is formatted in all three forms and then decoded back the way the controller reads
// it.
TEST_P(ReportFormTest, EachFormDescribesTheRelays) {
    const ReportCase& c = GetParam();
    EXPECT_EQ(sim::FormatReport(c.state, sim::ReportForm::kPlain8), c.plain8);
    EXPECT_EQ(sim::FormatReport(c.state, sim::ReportForm::kPlain16), c.state);
    EXPECT_EQ(sim::FormatReport(c.state, sim::ReportForm::kHex), c.hex);
    // What the controller decodes from each form is the board's state again.
    EXPECT_EQ(relay::DecodeStateReply(sim::FormatReport(c.state, sim::ReportForm::kHex)), c.state);
    // A plain 8-character reply decodes with channels 9 to 16 read as off, which is why the
    // 8-character form cannot round-trip "0000000000000001".
    EXPECT_EQ(relay::DecodeStateReply(c.plain8), c.plain8 + "00000000");
}

INSTANTIATE_TEST_SUITE_P(States, ReportFormTest,
                         ::testing::Values(ReportCase{kNone, "00000000", "HX020000"},
                                           ReportCase{"1000000000000000", "10000000", "HX028000"},
                                           ReportCase{"0000000000000001", "00000000", "HX020001"},
                                           ReportCase{"1100101000000000", "11001010", "HX02CA00"},
                                           ReportCase{"0000000011110101", "00000000", "HX0200F5"},
                                           ReportCase{kAll, "11111111", "HX02FFFF"}),
                         [](const auto& info) {
                             // Builds each case name from its position and its state text.
                             return testing_support::IndexedCaseName(info.index, info.param.state);
                         });

// Report formats the state at the given time. At t0 the pulse holds channel 1 on, giving
// "HX028000", and one second later it has reverted to all zeros.
TEST(RelayBankReport, UsesTheStateAtTheGivenTime) {
    sim::RelayBank bank{milliseconds(500)};
    const sim::BoardClock::time_point t0{};
    bank.Apply("11*", t0);
    EXPECT_EQ(bank.Report(sim::ReportForm::kHex, t0), "HX028000");
    EXPECT_EQ(bank.Report(sim::ReportForm::kPlain8, t0 + seconds(1)), "00000000");
}

// ---- stream splitting -----------------------------------------------------------------

struct SplitCase {
    const char* name;
    std::string bytes;
    // A '!' prefix marks a token the splitter flagged as garbage. Flatten adds it, so text and
    // kind compare as one string.
    std::vector<std::string> tokens;  // garbage tokens start with '!'
    // The trailing bytes that could still grow into a command once more bytes arrive.
    std::string tail;
};

void PrintTo(const SplitCase& c, std::ostream* out) {
    *out << c.name;
}

// Turns the splitter's tokens into plain strings, adding a '!' in front of garbage, so an expected
// list can be written inline.
std::vector<std::string> Flatten(const sim::SplitResult& result) {
    std::vector<std::string> out;
    for (const sim::StreamToken& token : result.tokens)
        out.push_back(token.garbage ? "!" + token.text : token.text);
    return out;
}

class SplitBoardStreamTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitBoardStreamTest, CutsCommandsGarbageAndTail) {
    const SplitCase& c = GetParam();
    // SplitBoardStream works on one buffer only: it keeps no state between calls, so the caller
    // carries the tail forward.
    const sim::SplitResult result = sim::SplitBoardStream(c.bytes);
    EXPECT_EQ(Flatten(result), c.tokens);
    EXPECT_EQ(result.tail, c.tail);
}

// Commands are taken greedily. Bytes that cannot start one are gathered into a single garbage run
// up to the next command, so "ab00" gives "!ab" and "00", and "100" gives "!1" then "00". Delay
// digits stop at five, a value over 65535 turns the whole token into garbage, and a '*' after a
// delay is garbage of its own. Only an unfinished prefix stays as the tail: "000" gives "00" with
// tail "0".
INSTANTIATE_TEST_SUITE_P(
    Streams, SplitBoardStreamTest,
    ::testing::Values(SplitCase{"Empty", "", {}, ""}, SplitCase{"OneQuery", "00", {"00"}, ""},
                      SplitCase{"QueryThenCommand", "0013", {"00", "13"}, ""},
                      SplitCase{"PulseThenQuery", "1X*00", {"1X*", "00"}, ""},
                      SplitCase{"KeyThenPulse", "13K14*", {"13K", "14*"}, ""},
                      SplitCase{"AllCodes", "2X2G1A", {"2X", "2G", "1A"}, ""},
                      SplitCase{"QueriesBackToBack", "0000", {"00", "00"}, ""},
                      SplitCase{"DelayIsGreedy", "13:500", {"13:500"}, ""},
                      SplitCase{"DelayThenCommand", "13:5*2X", {"13:5", "!*", "2X"}, ""},
                      SplitCase{"DelayAtMostFiveDigits", "13:123456", {"13:12345", "!6"}, ""},
                      SplitCase{"DelayTooLong", "13:65536", {"!13:65536"}, ""},
                      SplitCase{"DelayWithoutDigits", "13:x00", {"!13:x", "00"}, ""},
                      SplitCase{"LeadingGarbage", "ab00", {"!ab", "00"}, ""},
                      SplitCase{"LineEnds", "\r\n00\r\n", {"!\r\n", "00", "!\r\n"}, ""},
                      SplitCase{"BadChannel", "1H13", {"!1H", "13"}, ""},
                      SplitCase{"LowerCase", "1a", {"!1a"}, ""},
                      SplitCase{"OneBeforeQuery", "100", {"!1", "00"}, ""},
                      SplitCase{"NulBytes",
                                std::string("\0\0"
                                            "13",
                                            4),
                                {std::string("!\0\0", 3), "13"},
                                ""},
                      // A read that ends inside a command keeps that part for the next read.
                      SplitCase{"TailOne", "1", {}, "1"}, SplitCase{"TailZero", "000", {"00"}, "0"},
                      SplitCase{"TailColon", "0013:", {"00"}, "13:"},
                      SplitCase{"TailAfterGarbage", "zz2", {"!zz"}, "2"}),
    [](const auto& info) { return std::string(info.param.name); });

// Each pair feeds the first read's tail in front of the second read, as a caller keeping a buffer
// would.
TEST(SplitBoardStreamReads, TailCompletesWithTheNextRead) {
    struct Reads {
        std::string first, second;
        std::vector<std::string> tokens;
    };
    const std::vector<Reads> cases = {
        {"1", "3", {"13"}},
        {"001", "X*00", {"00", "1X*", "00"}},
        {"13:", "5", {"13:5"}},
        {"0", "0", {"00"}},
        // A complete command at the end of a read is taken as it is.
        {"13", "*", {"13", "!*"}},
    };
    for (const Reads& reads : cases) {
        sim::SplitResult first = sim::SplitBoardStream(reads.first);
        const sim::SplitResult second = sim::SplitBoardStream(first.tail + reads.second);
        std::vector<std::string> tokens = Flatten(first);
        for (const std::string& token : Flatten(second)) tokens.push_back(token);
        EXPECT_EQ(tokens, reads.tokens) << reads.first << " | " << reads.second;
        // After two reads whose bytes join into complete commands, nothing may remain pending.
        EXPECT_EQ(second.tail, "");
    }
}

// 'G' parses to channel 16 and 'X' to channel 0, the all-channels value. A query takes no suffix,
// so "00*" does not parse.
TEST(ParseBoardCommand, ReadsEveryPart) {
    const auto delay = sim::ParseBoardCommand("2G:300");
    ASSERT_TRUE(delay);
    EXPECT_EQ(delay->kind, sim::CommandKind::kOff);
    EXPECT_EQ(delay->channel, 16);
    EXPECT_EQ(delay->suffix, sim::SuffixKind::kDelay);
    EXPECT_EQ(delay->delaySeconds, 300);

    const auto all = sim::ParseBoardCommand("1XK");
    ASSERT_TRUE(all);
    EXPECT_EQ(all->kind, sim::CommandKind::kOn);
    EXPECT_EQ(all->channel, 0);
    EXPECT_EQ(all->suffix, sim::SuffixKind::kKey);

    EXPECT_EQ(sim::ParseBoardCommand("00")->kind, sim::CommandKind::kQuery);
    EXPECT_FALSE(sim::ParseBoardCommand("00*"));
}

// ---- listening address ----------------------------------------------------------------

TEST(ParseLoopbackAddress, AcceptsOnlyLoopback) {
    for (const char* text : {"127.0.0.1", "127.0.3.9", "127.255.255.254", "::1", " 127.0.0.1"})
        EXPECT_TRUE(sim::ParseLoopbackAddress(text)) << text;
    for (const char* text : {"", "0.0.0.0", "::", "192.168.1.100", "128.0.0.1", "126.255.255.255",
                             "localhost", "::ffff:127.0.0.1", "10.0.0.1", "127.0.0.1:80", "x"})
        EXPECT_FALSE(sim::ParseLoopbackAddress(text)) << text;
}

}  // namespace
