// relayctl's rules without a network: arguments, command texts, the reply-complete rule,
// output, settings and the run over a scripted link.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <deque>
#include <sstream>

#include "ctl/arguments.h"
#include "ctl/board_state.h"
#include "ctl/output.h"
#include "ctl/report_rule.h"
#include "ctl/runner.h"
#include "ctl/switch_plan.h"
#include "settings/profile_file.h"
#include "settings/text_encoding.h"

namespace {

using ctl::Action;
using ctl::Parsed;
using ctl::Transport;

// Splits on whitespace with no quoting, so an empty line gives no words. The "no command" case
// relies on this, and such tests cannot pass an empty or space-holding argument.
std::vector<std::string> Words(const std::string& line) {
    std::istringstream stream(line);
    std::vector<std::string> words;
    for (std::string word; stream >> word;) words.push_back(word);
    return words;
}

// ---- arguments ----

// A test name made of the words of a command line: "--udp toggle 1" is "UdpToggle1".
std::string CaseName(const std::string& line) {
    // Letters and digits are kept, and any other character is dropped but starts a new word. For
    // example, "--timeout 0 state" becomes "Timeout0State" and "on -1" becomes "On1". gtest needs
    // each generated name to be non-empty and distinct within the suite.
    std::string name;
    bool wordStart = true;
    for (const char c : line) {
        // The cast to unsigned char keeps isalnum and toupper defined for bytes above 127.
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            wordStart = true;
            continue;
        }
        name += wordStart ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        wordStart = false;
    }
    // An empty line gives no letters, and gtest rejects an empty test name.
    return name.empty() ? "NothingGiven" : name;
}

struct RefusedCase {
    const char* line;
    const char* errorPart;  // the error line names the fault
};

class RefusedArguments : public ::testing::TestWithParam<RefusedCase> {};

// The error must name the fault and must stay on one line, so it contains no '\n'.
TEST_P(RefusedArguments, AreUsageErrorsWithOneLine) {
    const ctl::ParsedArguments parsed = ctl::ParseArguments(Words(GetParam().line));
    EXPECT_EQ(parsed.kind, Parsed::kUsageError) << GetParam().line;
    EXPECT_NE(parsed.error.find(GetParam().errorPart), std::string::npos) << parsed.error;
    EXPECT_EQ(parsed.error.find('\n'), std::string::npos);
}

// Channels are refused outside 1 to 16 and when signed. Pulse seconds are refused at 0 and 65536,
// while 65535 is accepted further down. Options are refused with the wrong transport, and the
// relayd-only options and commands are refused when mixed with direct transports.
INSTANTIATE_TEST_SUITE_P(
    Table, RefusedArguments,
    ::testing::Values(
        RefusedCase{"", "no command"}, RefusedCase{"frob", "unknown command 'frob'"},
        RefusedCase{"--frob state", "unknown option --frob"},
        RefusedCase{"-j state", "unknown option -j"}, RefusedCase{"on", "on takes CH..."},
        RefusedCase{"on 0", "channel '0'"}, RefusedCase{"on 17", "channel '17'"},
        RefusedCase{"off 3 x", "channel 'x'"}, RefusedCase{"on -1", "channel '-1'"},
        RefusedCase{"on +3", "channel '+3'"}, RefusedCase{"toggle", "toggle takes CH"},
        RefusedCase{"toggle 1 2", "toggle takes CH"},
        RefusedCase{"pulse 3", "pulse takes CH SECONDS"}, RefusedCase{"pulse 3 0", "SECONDS '0'"},
        RefusedCase{"pulse 3 65536", "SECONDS '65536'"},
        RefusedCase{"state 3", "state takes nothing"},
        RefusedCase{"all-on 1", "all-on takes nothing"}, RefusedCase{"send", "send takes TEXT"},
        RefusedCase{"send a b", "send takes TEXT"},
        RefusedCase{"--timeout 0 state", "--timeout takes a number"},
        RefusedCase{"--timeout 2s state", "not '2s'"},
        RefusedCase{"--channels 17 state", "--channels takes a number from 1 to 16"},
        RefusedCase{"state --host", "--host needs a value"},
        RefusedCase{"--json=yes state", "--json takes no value"}, RefusedCase{"--udp state", "UDP"},
        RefusedCase{"--udp toggle 1", "UDP"}, RefusedCase{"--udp --confirm on 1", "UDP"},
        RefusedCase{"--confirm state", "--confirm applies"},
        RefusedCase{"--confirm send 11", "--confirm applies"},
        RefusedCase{"--device ZM470SIM000001 state", "with --cloud only"},
        RefusedCase{"--cloud --host 127.0.0.1 state", "--host does not apply"},
        RefusedCase{"--board rack2 --host 127.0.0.1 state", "go through relayd"},
        RefusedCase{"--board rack2 --udp on 1", "go through relayd"},
        RefusedCase{"--config /x.ini boards", "go through relayd"},
        RefusedCase{"--board rack2 watch", "--board does not apply"},
        RefusedCase{"--board rack2 web-url", "--board does not apply"},
        RefusedCase{"--json web-url", "--json applies to state"},
        RefusedCase{"--socket /run/relayd/relayd.sock state", "--socket applies with --board"},
        RefusedCase{"boards 1", "boards takes nothing"}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return CaseName(info.param.line); });

// Naming a board, or using the commands boards, watch and web-url, makes the request go through
// relayd. A plain "on 3" does not.
TEST(Arguments, BoardBoardsAndWatchGoThroughRelayd) {
    const ctl::ParsedArguments board =
        ctl::ParseArguments(Words("--board rack2 --socket /tmp/r.sock --confirm on 3"));
    ASSERT_EQ(board.kind, Parsed::kRun) << board.error;
    EXPECT_TRUE(board.request.ThroughRelayd());
    EXPECT_EQ(board.request.board, "rack2");
    EXPECT_EQ(board.request.socket, "/tmp/r.sock");
    for (const char* line : {"boards", "--json watch", "web-url"}) {
        const ctl::ParsedArguments every = ctl::ParseArguments(Words(line));
        ASSERT_EQ(every.kind, Parsed::kRun) << every.error;
        EXPECT_TRUE(every.request.ThroughRelayd()) << line;
    }
    EXPECT_FALSE(ctl::ParseArguments(Words("on 3")).request.ThroughRelayd());
}

// Options are given before, between and after the positional words, in both "--name=value" and
// "--name value" forms. Channels 3 and 12 are still collected in order around the --host option,
// the transport defaults to TCP, and server stays unset.
TEST(Arguments, OptionsStandAnywhereInBothSpellings) {
    const ctl::ParsedArguments parsed = ctl::ParseArguments(
        Words("--timeout=150 on 3 --host 127.0.9.1 12 --confirm --channels=4 --config /x.ini"));
    ASSERT_EQ(parsed.kind, Parsed::kRun) << parsed.error;
    const ctl::Request& request = parsed.request;
    EXPECT_EQ(request.action, Action::kOn);
    EXPECT_EQ(request.channels, (std::vector<int>{3, 12}));
    EXPECT_EQ(request.timeoutMs, 150);
    EXPECT_EQ(request.host, "127.0.9.1");
    EXPECT_EQ(request.channelCount, 4);
    EXPECT_EQ(request.configFile, "/x.ini");
    EXPECT_TRUE(request.confirm);
    EXPECT_EQ(request.transport, Transport::kTcp);
    EXPECT_FALSE(request.server);
}

TEST(Arguments, DefaultsCommandsAndTheEndOfOptions) {
    const ctl::ParsedArguments state = ctl::ParseArguments(Words("state"));
    ASSERT_EQ(state.kind, Parsed::kRun);
    EXPECT_EQ(state.request.timeoutMs, ctl::kDefaultTimeoutMs);
    // Options that were not given stay empty, so they test false and ResolveSettings can take
    // those values from the settings file instead.
    EXPECT_FALSE(state.request.host || state.request.channelCount || state.request.configFile);

    const ctl::ParsedArguments pulse = ctl::ParseArguments(Words("pulse 16 65535"));
    ASSERT_EQ(pulse.kind, Parsed::kRun);
    EXPECT_EQ(pulse.request.channels, std::vector<int>{16});
    EXPECT_EQ(pulse.request.pulseSeconds, 65535);

    // "--" ends option parsing, so "--1X" is taken as the send text and not as an unknown option.
    const ctl::ParsedArguments raw = ctl::ParseArguments(Words("--udp send -- --1X"));
    ASSERT_EQ(raw.kind, Parsed::kRun) << raw.error;
    EXPECT_EQ(raw.request.rawText, "--1X");
    EXPECT_EQ(raw.request.transport, Transport::kUdp);

    const ctl::ParsedArguments cloud = ctl::ParseArguments(
        Words("--cloud --server 127.0.9.2:6724 --device D --password P --json state"));
    ASSERT_EQ(cloud.kind, Parsed::kRun) << cloud.error;
    EXPECT_EQ(cloud.request.action, Action::kState);
    EXPECT_EQ(cloud.request.transport, Transport::kCloud);
    EXPECT_EQ(cloud.request.server, "127.0.9.2:6724");
    EXPECT_EQ(cloud.request.device, "D");
    EXPECT_EQ(cloud.request.password, "P");
    EXPECT_TRUE(cloud.request.json);
}

// --help wins over an unknown command such as 'frob', but an unknown option still makes the call a
// usage error.
TEST(Arguments, HelpAndVersionWinOverEverythingButUnknownOptions) {
    EXPECT_EQ(ctl::ParseArguments(Words("frob --help")).kind, Parsed::kHelp);
    EXPECT_EQ(ctl::ParseArguments(Words("--version")).kind, Parsed::kVersion);
    EXPECT_EQ(ctl::ParseArguments(Words("--help --frob")).kind, Parsed::kUsageError);
    // The help text must mention each command, each option and the exit-codes section.
    for (const char* name : {"state", "toggle", "pulse", "all-on", "all-off", "send", "--udp",
                             "--cloud", "--server", "--device", "--password", "--config",
                             "--channels", "--timeout", "--confirm", "--json", "Exit codes"})
        EXPECT_NE(ctl::HelpText().find(name), std::string::npos) << name;
}

// Values that cannot work and combinations that mean nothing: one line naming the fault.
struct RefusedValueCase {
    const char* name;
    std::vector<std::string> arguments;
    const char* errorPart;
};

// Lets gtest print a case by its name in failure messages.
void PrintTo(const RefusedValueCase& c, std::ostream* out) {
    *out << c.name;
}

class RefusedValues : public ::testing::TestWithParam<RefusedValueCase> {};

TEST_P(RefusedValues, AreUsageErrorsOfOneLine) {
    const ctl::ParsedArguments parsed = ctl::ParseArguments(GetParam().arguments);
    EXPECT_EQ(parsed.kind, Parsed::kUsageError);
    EXPECT_NE(parsed.error.find(GetParam().errorPart), std::string::npos) << parsed.error;
    EXPECT_EQ(parsed.error.find('\n'), std::string::npos) << parsed.error;
}

// Server values need a host, an optional port from 1 to 65535, no scheme, and brackets around
// IPv6. Control characters in any argument are echoed escaped, for example "1\n2" appears as 1, a
// backslash, n and 2, so the error stays on one line.
INSTANTIATE_TEST_SUITE_P(
    Table, RefusedValues,
    ::testing::Values(
        RefusedValueCase{
            "ServerPortNotANumber", {"--cloud", "--server", "127.0.1.1:abc", "state"}, "--server"},
        RefusedValueCase{"ServerPortTooHigh",
                         {"--cloud", "--server", "127.0.1.1:99999", "state"},
                         "port from 1 to 65535"},
        RefusedValueCase{
            "ServerPortEmpty", {"--cloud", "--server", "127.0.1.1:", "state"}, "--server"},
        RefusedValueCase{"ServerEmpty", {"--cloud", "--server", "", "state"}, "--server"},
        RefusedValueCase{
            "ServerOnlyAPort", {"--cloud", "--server", ":6724", "state"}, "names no host"},
        RefusedValueCase{"ServerWithAScheme",
                         {"--cloud", "--server", "http://127.0.1.1:6724", "state"},
                         "without a scheme"},
        RefusedValueCase{
            "ServerIpv6WithoutBrackets", {"--cloud", "--server", "::1", "state"}, "in brackets"},
        RefusedValueCase{"HostEmpty", {"--host", "", "state"}, "--host"},
        RefusedValueCase{"HostEmptyBrackets", {"--host=[]", "state"}, "--host"},
        RefusedValueCase{"ConfigEmpty", {"--config", "", "state"}, "--config"},
        RefusedValueCase{"QueryOverUdp", {"--udp", "send", "00"}, "never answers over UDP"},
        RefusedValueCase{"JsonWithOn", {"--json", "on", "1"}, "--json applies to state"},
        RefusedValueCase{"JsonWithSend", {"--json", "send", "00"}, "--json applies to state"},
        RefusedValueCase{"ChannelWithALineBreak", {"on", "1\n2"}, "channel '1\\n2'"},
        RefusedValueCase{"CommandWithALineBreak", {"fr\nob"}, "'fr\\nob'"},
        RefusedValueCase{"OptionWithALineBreak", {"--fr\nob", "state"}, "--fr\\nob"},
        RefusedValueCase{"HostWithALineBreak", {"--host", "a\nb", "state"}, "'a\\nb'"},
        RefusedValueCase{
            "ServerWithALineBreak", {"--cloud", "--server", "a\nb", "state"}, "'a\\nb'"},
        RefusedValueCase{"TimeoutWithAnEscape", {"--timeout", "1\x1b[2J", "state"}, "'1\\x1b[2J'"}),
    [](const ::testing::TestParamInfo<RefusedValueCase>& info) { return info.param.name; });

TEST(Arguments, AddressesInTheirUsualSpellings) {
    // A bracketed IPv6 host is stored without its brackets.
    const ctl::ParsedArguments bracketed = ctl::ParseArguments({"--host", "[::1]", "state"});
    ASSERT_EQ(bracketed.kind, Parsed::kRun) << bracketed.error;
    EXPECT_EQ(bracketed.request.host, "::1");
    // A server is accepted with or without a port, as a bracketed IPv6 address, as an IPv4 address
    // or as a name.
    for (const char* server : {"[::1]:6724", "[::1]", "cloud.example", "127.0.9.2:1"}) {
        const ctl::ParsedArguments parsed =
            ctl::ParseArguments({"--cloud", "--server", server, "state"});
        EXPECT_EQ(parsed.kind, Parsed::kRun) << server << ": " << parsed.error;
    }
}

// ---- command texts and what --confirm expects ----

ctl::Request Parse(const std::string& line) {
    // A parse failure is recorded, but the test goes on with whatever request was returned.
    const ctl::ParsedArguments parsed = ctl::ParseArguments(Words(line));
    EXPECT_EQ(parsed.kind, Parsed::kRun) << line << ": " << parsed.error;
    return parsed.request;
}

// In command texts a leading 1 switches on and 2 switches off. Channels 1 to 9 are written as
// digits and 10 to 16 as A to G. Toggle picks 1 or 2 from the current state, pulse adds ":" and
// seconds, and X stands for all channels. The all-channel expectations cover only the 4 channels
// in use, and raw send expects nothing.
TEST(SwitchPlan, CommandsAndExpectations) {
    using E = ctl::ChannelExpectation;
    const ctl::BoardState state =
        ctl::BoardState::FromReport("1000000001000000");  // channels 1 and 10 on
    struct Case {
        const char* line;
        std::vector<std::string> commands;
        std::vector<E> expected;
    };
    const Case cases[] = {
        {"on 3 10 16", {"13", "1A", "1G"}, {{3, true}, {10, true}, {16, true}}},
        {"off 1", {"21"}, {{1, false}}},
        {"toggle 1", {"21"}, {{1, false}}},
        {"toggle 2", {"12"}, {{2, true}}},
        {"toggle 10", {"2A"}, {{10, false}}},
        {"pulse 11 5", {"1B:5"}, {{11, true}}},
        {"all-on", {"1X"}, {{1, true}, {2, true}, {3, true}, {4, true}}},
        {"all-off", {"2X"}, {{1, false}, {2, false}, {3, false}, {4, false}}},
        {"send 1X*", {"1X*"}, {}},
    };
    for (const Case& c : cases) {
        const ctl::SwitchPlan plan = ctl::PlanSwitch(Parse(c.line), state, 4);
        EXPECT_EQ(plan.commands, c.commands) << c.line;
        EXPECT_EQ(plan.expected, c.expected) << c.line;
    }
}

TEST(SwitchPlan, StateMatchesEveryExpectation) {
    using E = ctl::ChannelExpectation;
    using ctl::BoardState;
    // Every expectation must hold. A report that covers no channels, such as "00", matches no
    // expectation, while an empty list of expectations matches any state.
    EXPECT_TRUE(ctl::StateMatches({{1, true}, {16, true}, {2, false}},
                                  BoardState::FromReport("1000000000000001")));
    EXPECT_FALSE(
        ctl::StateMatches({{1, true}, {16, true}}, BoardState::FromReport("1000000000000000")));
    EXPECT_FALSE(ctl::StateMatches({E{3, true}}, BoardState::FromReport("00")));  // no report
    EXPECT_TRUE(ctl::StateMatches({}, BoardState::FromReport("0000000000000000")));
}

// What a report tells: the channels it covers, the rest unknown.
struct BoardStateCase {
    const char* name;
    const char* report;
    // The number of channels, counted from 1, that the report gives a state for.
    int known;
    int onChannel;  // a channel the report shows on; 0 for none
};

void PrintTo(const BoardStateCase& c, std::ostream* out) {
    *out << c.name;
}

class BoardStateFromReport : public ::testing::TestWithParam<BoardStateCase> {};

TEST_P(BoardStateFromReport, KnowsOnlyTheCoveredChannels) {
    const BoardStateCase& c = GetParam();
    // Channels past the covered count must read kUnknown, not kOff.
    const ctl::BoardState state = ctl::BoardState::FromReport(c.report);
    EXPECT_EQ(state.KnownChannels(), c.known);
    for (int channel = 1; channel <= 16; ++channel) {
        const ctl::ChannelState expected = channel > c.known        ? ctl::ChannelState::kUnknown
                                           : channel == c.onChannel ? ctl::ChannelState::kOn
                                                                    : ctl::ChannelState::kOff;
        EXPECT_EQ(state.Channel(channel), expected) << "channel " << channel;
    }
}

// A plain report gives one digit per channel. The hex form is "HX", a byte count, then the bytes,
// with channel 1 as the first byte's high bit. For example, "HX0108" is the byte 00001000, which
// puts channel 5 on. "HX020010" is 00000000 00010000, which puts channel 12 on. A 4-digit plain
// report covers no channels at all.
INSTANTIATE_TEST_SUITE_P(Reports, BoardStateFromReport,
                         ::testing::Values(BoardStateCase{"ShortPlain", "00100000", 8, 3},
                                           BoardStateCase{"LongPlain", "0000000000010000", 16, 12},
                                           BoardStateCase{"HexOfOneByte", "HX0108", 8, 5},
                                           BoardStateCase{"HexOfTwoBytes", "HX020010", 16, 12},
                                           BoardStateCase{"Garbage", "#?ERR", 0, 0},
                                           BoardStateCase{"IncompletePlain", "0010", 0, 0}),
                         [](const ::testing::TestParamInfo<BoardStateCase>& info) {
                             return info.param.name;
                         });

TEST(SwitchPlan, HighestChannelReadIsWhatTheCallLooksAt) {
    struct Case {
        const char* line;
        int highest;  // with 4 channels in use
    };
    // A plain state call reads the 4 channels in use, and toggle reads the toggled channel. The
    // raw query "send 00" reads all 16. Other raw sends, and switching without --confirm, read
    // nothing. With --confirm, the highest targeted channel is read, or all 4 for all-on.
    const Case cases[] = {
        {"state", 4},
        {"toggle 12", 12},
        {"send 00", 16},
        {"send 1C", 0},
        {"on 12", 0},
        {"--confirm on 3 12", 12},
        {"--confirm all-on", 4},
        {"--confirm pulse 9 5", 9},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ctl::HighestChannelRead(Parse(c.line), 4), c.highest) << c.line;
}

// ---- the reply-complete rule ----

TEST(ReportRule, ShortReportsWaitForTheRestOnlyWithMoreThanEightChannels) {
    using ctl::ReportStatus;
    struct Case {
        const char* collected;
        int channels;
        ReportStatus status;
        std::size_t length;
    };
    // length is the number of collected characters that make up the report, and it is 0 while
    // waiting. Eight digits complete the report for up to 8 channels but are a short report for
    // more. Sixteen digits complete it for any count. A hex report is complete once its declared
    // bytes are in, so "HX02FF" still waits, and garbage keeps waiting.
    const Case cases[] = {
        {"", 8, ReportStatus::kWaiting, 0},
        {"1010", 8, ReportStatus::kWaiting, 0},
        {"10100000", 8, ReportStatus::kComplete, 8},
        {"10100000", 9, ReportStatus::kShortReport, 8},
        {"101000001", 16, ReportStatus::kShortReport, 8},
        {"1010000000000001", 16, ReportStatus::kComplete, 16},
        {"1010000000000001", 1, ReportStatus::kComplete, 16},
        {"HX01A5", 16, ReportStatus::kComplete, 6},
        {"HX02FF00", 16, ReportStatus::kComplete, 8},
        {"HX02FF", 16, ReportStatus::kWaiting, 0},
        {"#?ERR\x7f?#", 8, ReportStatus::kWaiting, 0},
    };
    for (const Case& c : cases) {
        const ctl::ReportCheck check = ctl::CheckReport(c.collected, c.channels);
        EXPECT_EQ(check.status, c.status) << c.collected << " / " << c.channels;
        EXPECT_EQ(check.length, c.length) << c.collected << " / " << c.channels;
    }
}

// ---- output ----

ctl::Captions DefaultCaptions() {
    // A default PanelConfig supplies the default captions, "CH1", "CH2" and so on, as the JSON and
    // settings tests show.
    return settings::PanelConfig().channelNames;
}

TEST(Output, StateLinesNameOnlyConfiguredCaptions) {
    // Captions are indexed from 0 for channel 1.
    ctl::Captions captions = DefaultCaptions();
    captions[2] = "Pump";
    captions[0] = "\xE7\xBB\xA7\xE7\x94\xB5\xE5\x99\xA8";  // a Chinese caption
    // A caption is printed only when it differs from its default, so channels 2 and 4 show just
    // their state. With 1 channel in use, only channel 1 is printed, even from a 16-digit report.
    EXPECT_EQ(ctl::FormatStateLines(ctl::BoardState::FromReport("0010000000000000"), 4, captions),
              "1 off \xE7\xBB\xA7\xE7\x94\xB5\xE5\x99\xA8\n2 off\n3 on Pump\n4 off\n");
    EXPECT_EQ(ctl::FormatStateLines(ctl::BoardState::FromReport("1111111111111111"), 1,
                                    DefaultCaptions()),
              "1 on\n");
}

TEST(Output, StateJsonHoldsEveryChannelInUse) {
    ctl::Captions captions = DefaultCaptions();
    captions[1] = "Say \"hi\"\\\t";
    captions[2] = "\xE7\xBB\xA7\xE7\x94\xB5\xE5\x99\xA8";  // a Chinese caption in UTF-8
    EXPECT_EQ(
        ctl::FormatStateJson(ctl::BoardState::FromReport("1000000000000000"), 3, captions),
        "{\"channels\":[{\"channel\":1,\"on\":true,\"caption\":\"CH1\"},"
        "{\"channel\":2,\"on\":false,\"caption\":\"Say \\\"hi\\\"\\\\\\u0009\"},"
        // JSON text is UTF-8: the characters stay whole, not escaped byte by byte.
        "{\"channel\":3,\"on\":false,\"caption\":\"\xE7\xBB\xA7\xE7\x94\xB5\xE5\x99\xA8\"}]}\n");
}

TEST(Settings, CaptionsAreReadInTheEncodingOfTheWholeFile) {
    using namespace std::string_literals;
    // U+FFFD in UTF-8. Each byte with no character in the file's encoding becomes one of these.
    const std::string replacement = "\xEF\xBF\xBD";
    const std::string relay = "\xE7\xBB\xA7\xE7\x94\xB5\xE5\x99\xA8";  // UTF-8 of three characters
    const struct {
        const char* what;
        std::string file;
        std::array<std::string, 3> captions;
    } cases[] = {
        // Alone, CH1's GBK bytes are valid UTF-8 ("\xCD\xB6\xD3\xB0" would show as two
        // Greek and Cyrillic letters); CH2 makes the whole file GBK.
        {"a GBK caption that passes for UTF-8, beside another GBK caption",
         "[Channels]\r\nCH1=\xCD\xB6\xD3\xB0\r\nCH2=\xBC\xCC\xB5\xE7\xC6\xF7\r\nCH3=Pump\r\n",
         {"\xE6\x8A\x95\xE5\xBD\xB1", relay, "Pump"}},
        {"UTF-8 with a byte-order mark, also before a value",
         "\xEF\xBB\xBF[Channels]\nCH1=" + relay + "\nCH2=\xEF\xBB\xBFPump\n",
         {relay, "Pump", "CH3"}},
        {"bytes the file's encoding has no character for",
         "\xEF\xBB\xBF[Channels]\nCH1=A\xBC\xCC\n",
         {"A" + replacement + replacement, "CH2", "CH3"}},
        {"UTF-16 with a byte-order mark",
         "\xFF\xFE"s + settings::Utf8ToUtf16("[Channels]\r\nCH3=" + relay + "\r\n", false),
         {"CH1", "CH2", relay}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const settings::PanelConfig config =
            settings::PanelConfigFrom(settings::ProfileDocument(c.file));
        ctl::CallSettings call;
        // The return value is empty when the settings resolve without error.
        EXPECT_FALSE(ctl::ResolveSettings(Parse("state"), config, call));
        for (std::size_t i = 0; i < c.captions.size(); ++i)
            EXPECT_EQ(call.captions[i], c.captions[i]);
    }
}

TEST(Output, CloudCodesInWords) {
    // An unknown code is still reported, with its number in the text.
    EXPECT_NE(ctl::CloudCodeText(4001).find("wrong password"), std::string::npos);
    EXPECT_NE(ctl::CloudCodeText(4002).find("unknown device"), std::string::npos);
    EXPECT_NE(ctl::CloudCodeText(4004).find("module is offline"), std::string::npos);
    EXPECT_NE(ctl::CloudCodeText(3001).find("did not answer"), std::string::npos);
    EXPECT_NE(ctl::CloudCodeText(4711).find("code 4711"), std::string::npos);
    // Only refusal codes come back as numbers, and a state report or an empty reply gives 0.
    EXPECT_EQ(ctl::QueryRefusalCode("4001"), 4001u);
    EXPECT_EQ(ctl::QueryRefusalCode("4002"), 4002u);
    EXPECT_EQ(ctl::QueryRefusalCode("00000000"), 0u);
    EXPECT_EQ(ctl::QueryRefusalCode(""), 0u);
}

// ---- settings ----

TEST(Settings, OptionsOverConfigIni) {
    settings::PanelConfig config;
    config.host = "127.0.9.3";
    config.channelCount = 4;
    config.cloudServer = "127.0.9.3:6724";
    config.deviceId = "ZM470SIM000001";
    config.devicePassword = "123456";

    // With no options given, the host, channel count and cloud account all come from the file.
    ctl::CallSettings fromFile;
    EXPECT_FALSE(ctl::ResolveSettings(Parse("--cloud state"), config, fromFile));
    EXPECT_EQ(fromFile.host, "127.0.9.3");
    EXPECT_EQ(fromFile.channelCount, 4);
    EXPECT_EQ(fromFile.account.server, "127.0.9.3:6724");
    EXPECT_EQ(fromFile.account.deviceId, "ZM470SIM000001");
    EXPECT_EQ(fromFile.account.password, "123456");

    // An option given on the command line overrides the file's value.
    ctl::CallSettings fromOptions;
    EXPECT_FALSE(
        ctl::ResolveSettings(Parse("--host 127.0.9.4 --channels 16 state"), config, fromOptions));
    EXPECT_EQ(fromOptions.host, "127.0.9.4");
    EXPECT_EQ(fromOptions.channelCount, 16);

    // A channel count of 0 in the file falls back to 8.
    config.channelCount = 0;  // unusable in the file: the default
    ctl::CallSettings fallback;
    EXPECT_FALSE(ctl::ResolveSettings(Parse("state"), config, fallback));
    EXPECT_EQ(fallback.channelCount, 8);

    ctl::CallSettings refused;
    // A device id given as an option is still checked, and "SHORT" is refused for not having 14
    // characters.
    const auto error = ctl::ResolveSettings(Parse("--cloud --device SHORT state"), config, refused);
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("14 characters"), std::string::npos);
}

TEST(Settings, DeviceIdsCountInCharacters) {
    const settings::PanelConfig config;
    struct Case {
        std::string device;
        const char* errorPart;  // nullptr: accepted
    };
    // The id must be 14 ASCII characters. Length is counted in characters, not bytes, so 13
    // characters in 14 bytes is reported as 13, and 14 characters including a non-ASCII one is
    // refused separately.
    const Case cases[] = {
        {"ZM470SIM000001", nullptr},
        {"ZM470SIM0000\xC3\xA9", "has 13 characters"},  // 13 characters in 14 bytes
        {"ZM470SIM00000\xC3\xA9", "beyond ASCII"},      // 14 characters in 15 bytes
        {"ZM470SIM00000", "has 13 characters"},
    };
    for (const Case& c : cases) {
        ctl::CallSettings settings;
        const auto error = ctl::ResolveSettings(
            ctl::ParseArguments({"--cloud", "--device", c.device, "state"}).request, config,
            settings);
        if (c.errorPart == nullptr) {
            EXPECT_FALSE(error) << c.device << ": " << *error;
        } else {
            ASSERT_TRUE(error) << c.device;
            EXPECT_NE(error->find(c.errorPart), std::string::npos) << *error;
        }
    }
}

// ---- the run over a scripted link ----

// A board that answers queries with scripted reports (the last one repeats) and notes what
// was sent.
class ScriptedLink : public ctl::BoardLink {
  public:
    // The reports are played in order, and the last one stays in the deque, so it repeats for
    // every later query.
    explicit ScriptedLink(std::deque<std::string> reports) : reports_(std::move(reports)) {}

    // Send records the command. QueryReport records "00", the query text that "send 00" also
    // sends, so the log shows queries and commands in call order.
    void Send(const std::string& command) override { log.push_back(command); }
    std::string QueryReport() override {
        log.push_back("00");
        // With no reports every query throws, which simulates a board that never answers.
        if (reports_.empty()) throw ctl::LinkError("silent");
        std::string report = reports_.front();
        if (reports_.size() > 1) reports_.pop_front();
        return report;
    }

    std::vector<std::string> log;

  private:
    std::deque<std::string> reports_;
};

struct RunOutcome {
    ctl::ExitCode code;
    std::string out;
    std::string err;
};

// Runs with 4 channels in use, the default captions and a deadline of timeoutMs, which is 200 ms
// unless given.
RunOutcome RunWith(const std::string& line, ScriptedLink& link, int timeoutMs = 200) {
    const ctl::Request request = Parse(line);
    ctl::CallSettings settings;
    settings.channelCount = 4;
    settings.captions = DefaultCaptions();
    const ctl::Deadline deadline(timeoutMs);
    std::ostringstream out, err;
    const ctl::ExitCode code = ctl::Run(request, settings, link, deadline, out, err);
    return {code, out.str(), err.str()};
}

TEST(Run, StateDecodesEitherReportForm) {
    ScriptedLink plain({"01000000"});
    EXPECT_EQ(RunWith("state", plain).out, "1 off\n2 on\n3 off\n4 off\n");
    ScriptedLink hex({"HX01A5"});
    // 0xA5 is 10100101 with channel 1 as the high bit, so channels 1 and 3 are on.
    EXPECT_EQ(RunWith("state", hex).out, "1 on\n2 off\n3 on\n4 off\n");
    ScriptedLink raw({"HX01A5"});
    // A raw query prints the report exactly as received, not decoded.
    EXPECT_EQ(RunWith("send 00", raw).out, "HX01A5\n");
}

TEST(Run, ToggleReadsTheStateThenSwitches) {
    ScriptedLink link({"01000000"});
    const RunOutcome run = RunWith("toggle 2", link);
    EXPECT_EQ(run.code, ctl::ExitCode::kDone);
    // Toggle must query first. Channel 2 shows on, so it sends "22".
    EXPECT_EQ(link.log, (std::vector<std::string>{"00", "22"}));
}

TEST(Run, ConfirmQueriesUntilTheStateShows) {
    ScriptedLink link({"00000000", "00000000", "00100000"});
    const RunOutcome run = RunWith("--confirm on 3", link, 5000);
    EXPECT_EQ(run.code, ctl::ExitCode::kDone);
    // The command goes out before any query, and querying stops at the first report that shows
    // channel 3 on.
    EXPECT_EQ(link.log, (std::vector<std::string>{"13", "00", "00", "00"}));
    EXPECT_TRUE(run.err.empty());
}

TEST(Run, ConfirmGivesUpAtTheTimeOutWithTheMismatch) {
    ScriptedLink link({"10000000"});
    // Channel 1 stays on in every report, so the 100 ms deadline ends the wait with kNotConfirmed.
    const RunOutcome run = RunWith("--confirm all-off", link, 100);
    EXPECT_EQ(run.code, ctl::ExitCode::kNotConfirmed);
    EXPECT_NE(run.err.find("channel 1 shows on"), std::string::npos) << run.err;
    // Only channels that disagree with the expectation are named. Channel 2 is off as expected, so
    // it is left out.
    EXPECT_EQ(run.err.find("channel 2"), std::string::npos) << run.err;
}

TEST(Run, ToggleOfAChannelTheReportDoesNotTellSendsNothing) {
    // The report covers only 8 channels, so channel 12's state is unknown. Run exits kFailed after
    // only the query and reports a single error line.
    ScriptedLink link({"HX0100"});  // channels 1 to 8
    const RunOutcome run = RunWith("toggle 12", link);
    EXPECT_EQ(run.code, ctl::ExitCode::kFailed);
    EXPECT_EQ(link.log, std::vector<std::string>{"00"});
    EXPECT_NE(run.err.find("channel 12 is not in the board's report"), std::string::npos)
        << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1);
}

TEST(Run, StatePrintsUnknownChannels) {
    ScriptedLink link({"10000000"});
    // With 10 channels in use, the 8-digit report leaves channels 9 and 10 unknown, and they print
    // as unknown, not off.
    const ctl::Request request = Parse("--channels 10 state");
    ctl::CallSettings settings;
    settings.channelCount = 10;
    settings.captions = DefaultCaptions();
    const ctl::Deadline deadline(200);
    std::ostringstream out, err;
    EXPECT_EQ(ctl::Run(request, settings, link, deadline, out, err), ctl::ExitCode::kDone);
    EXPECT_NE(out.str().find("8 off\n9 unknown\n10 unknown\n"), std::string::npos) << out.str();
}

TEST(Run, ConfirmQueriesAgainAfterAFailedQuery) {
    // A board that closes the query connection: every other query fails.
    class ClosingLink : public ctl::BoardLink {
      public:
        void Send(const std::string&) override {}
        std::string QueryReport() override {
            // Odd-numbered queries throw. The second query reports all off and the fourth reports
            // channel 3 on, so confirmation succeeds only if Run keeps querying after a LinkError.
            if (++queries % 2 == 1) throw ctl::LinkError("closed the connection");
            return queries < 4 ? "00000000" : "00100000";
        }
        int queries = 0;
    } link;
    const ctl::Request request = Parse("--confirm on 3");
    const ctl::Deadline deadline(5000);
    std::ostringstream out, err;
    // A default CallSettings is used here.
    EXPECT_EQ(ctl::Run(request, ctl::CallSettings{}, link, deadline, out, err),
              ctl::ExitCode::kDone)
        << err.str();
    EXPECT_EQ(link.queries, 4);
}

TEST(Run, NoCommandIsSentWhenTheStateForToggleFails) {
    ScriptedLink silent({});
    // When the toggle's state query fails, the LinkError leaves Run and no command is logged after
    // the query.
    EXPECT_THROW(RunWith("toggle 1", silent), ctl::LinkError);
    EXPECT_EQ(silent.log, std::vector<std::string>{"00"});
    ScriptedLink silentConfirm({});
    // When every query fails while confirming, Run also ends with a LinkError, not an exit code.
    EXPECT_THROW(RunWith("--confirm on 1", silentConfirm), ctl::LinkError);
}

}  // namespace
