// relayd's configuration file: boards and defaults read, and every fault named by its line.
#include "relayd/config.h"

#include <gtest/gtest.h>

namespace {

using relayd::ConfigFault;
using relayd::ParseConfig;

// One text mixes CRLF and LF line ends, a leading byte sequence, a ';' comment, a blank line, a
// quoted caption, a non-ASCII caption, and a local board next to a cloud board. All of it must
// parse without a single fault.
TEST(RelaydConfig, ReadsBoardsWithDefaultsAndTheSocket) {
    const relayd::ParsedConfig parsed = ParseConfig(
        "\xEF\xBB\xBF; boards of the plant\r\n"
        "[relayd]\r\n"
        "socket = /run/relayd/relayd.sock\r\n"
        "\r\n"
        "[board rack2]\r\n"
        "host=127.0.14.2\r\n"
        "channels = 16\r\n"
        "poll-ms = 250\r\n"
        "caption3 = \" Pump \"\r\n"
        "caption16 = 水泵\r\n"
        "serve = 127.0.14.3\r\n"
        "[board cloud_1]\n"
        "cloud-server = 127.0.14.4:6724\n"
        "device = ZM470SIM000001\n"
        "password = 123456\n");
    // Comparing against an empty vector, rather than using empty(), makes gtest print every fault
    // found when the check fails.
    ASSERT_EQ(parsed.faults, std::vector<ConfigFault>{});
    EXPECT_EQ(parsed.config.socketPath, "/run/relayd/relayd.sock");
    ASSERT_EQ(parsed.config.boards.size(), 2u);
    const relayd::BoardConfig& rack = parsed.config.boards[0];
    EXPECT_EQ(rack.name, "rack2");
    EXPECT_EQ(rack.line, 5);
    EXPECT_EQ(rack.host, "127.0.14.2");
    EXPECT_FALSE(rack.Cloud());
    EXPECT_EQ(rack.channels, 16);
    EXPECT_EQ(rack.pollMs, 250);
    // The quotes are removed and the blanks inside them are kept.
    EXPECT_EQ(rack.Caption(3), " Pump ");
    EXPECT_EQ(rack.Caption(16), "水泵");
    // A caption that is not set falls back to "CH" followed by the channel number.
    EXPECT_EQ(rack.Caption(1), "CH1");
    EXPECT_EQ(rack.serve, "127.0.14.3");
    const relayd::BoardConfig& cloud = parsed.config.boards[1];
    // Cloud() is true for the board given cloud-server. CloudAccount holds server, device and
    // password, in that order.
    EXPECT_TRUE(cloud.Cloud());
    EXPECT_EQ(cloud.cloud, (relayd::CloudAccount{"127.0.14.4:6724", "ZM470SIM000001", "123456"}));
    // A board that omits channels or poll-ms gets kDefaultChannels and kDefaultPollMs.
    EXPECT_EQ(cloud.channels, relayd::kDefaultChannels);
    EXPECT_EQ(cloud.pollMs, relayd::kDefaultPollMs);
    EXPECT_TRUE(cloud.serve.empty());
}

// fault.line is the line the fault must be reported on. fault.reason is a fragment that must
// appear in the reported reason.
struct FaultCase {
    const char* name;
    const char* text;
    ConfigFault fault;
};

void PrintTo(const FaultCase& c, std::ostream* out) {
    *out << c.name;
}

class RelaydConfigFault : public ::testing::TestWithParam<FaultCase> {};

// Each text holds exactly one fault. If there are more, the assert prints them all through
// FormatFaults.
TEST_P(RelaydConfigFault, IsReportedOnItsLineAndTheBoardIsLeftOut) {
    const relayd::ParsedConfig parsed = ParseConfig(GetParam().text);
    ASSERT_EQ(parsed.faults.size(), 1u) << relayd::FormatFaults("f", parsed.faults);
    EXPECT_EQ(parsed.faults[0].line, GetParam().fault.line);
    EXPECT_NE(parsed.faults[0].reason.find(GetParam().fault.reason), std::string::npos)
        << parsed.faults[0].reason;
    // Every faulty text names its broken board "bad", so seeing that name among the parsed boards
    // means a faulty board was kept.
    for (const relayd::BoardConfig& board : parsed.config.boards)
        EXPECT_NE(board.name, "bad") << "a board with a fault must not be used";
}

// Faults found only when a board section is complete are reported on its header line:
// NeitherHostNorCloud, HostAndCloud, CloudWithoutPassword and the [web] cert/key pair. Faults of a
// single key are reported on that key's line. Duplicates name the earlier line. caption03 is
// refused although 3 is in range. 199 and 60001 sit just outside 200 to 60000. A listen port of 0
// is refused. For a shared serve address, the fault is on the second board's header and names the
// first board.
INSTANTIATE_TEST_SUITE_P(
    Faults, RelaydConfigFault,
    ::testing::Values(
        FaultCase{"LineWithoutEquals",
                  "[board bad]\nhost = 127.0.0.1\nchannels 8\n",
                  {3, "expected \"[section]\" or \"key = value\""}},
        FaultCase{"KeyBeforeAnySection", "host = 127.0.0.1\n", {1, "before any section"}},
        FaultCase{"UnknownSection", "[boards]\nhost = 127.0.0.1\n", {1, "unknown section"}},
        FaultCase{"UnclosedHeader", "[board bad\n", {1, "ends with \"]\""}},
        FaultCase{
            "BoardNameWithBlank", "[board bad name]\nhost = 127.0.0.1\n", {1, "letters, digits"}},
        FaultCase{"BoardWithoutName", "[board]\nhost = 127.0.0.1\n", {1, "letters, digits"}},
        FaultCase{"BoardDefinedTwice",
                  "[board twin]\nhost = 127.0.0.1\n[board twin]\nhost = 127.0.0.2\n",
                  {3, "already defined on line 1"}},
        FaultCase{"KeyGivenTwice",
                  "[board bad]\nhost = 127.0.0.1\nhost = 127.0.0.2\n",
                  {3, "already given on line 2"}},
        FaultCase{"UnknownBoardKey",
                  "[board bad]\nhost = 127.0.0.1\nport = 6722\n",
                  {3, "unknown key \"port\""}},
        FaultCase{"CaptionSeventeen",
                  "[board bad]\nhost = 127.0.0.1\ncaption17 = x\n",
                  {3, "caption1 to caption16"}},
        FaultCase{"CaptionWithLeadingZero",
                  "[board bad]\nhost = 127.0.0.1\ncaption03 = x\n",
                  {3, "caption1 to caption16"}},
        FaultCase{"ChannelsThree",
                  "[board bad]\nhost = 127.0.0.1\nchannels = 3\n",
                  {3, "1, 2, 4, 8 or 16"}},
        FaultCase{"ChannelsNotANumber",
                  "[board bad]\nhost = 127.0.0.1\nchannels = 8x\n",
                  {3, "1, 2, 4, 8 or 16"}},
        FaultCase{
            "PollTooFast", "[board bad]\nhost = 127.0.0.1\npoll-ms = 199\n", {3, "200 to 60000"}},
        FaultCase{
            "PollTooSlow", "[board bad]\nhost = 127.0.0.1\npoll-ms = 60001\n", {3, "200 to 60000"}},
        FaultCase{"HostWithPort", "[board bad]\nhost = 127.0.0.9:6722\n", {2, "not an IPv4"}},
        FaultCase{"HostOutOfRange", "[board bad]\nhost = 300.1.2.3\n", {2, "not an IPv4"}},
        FaultCase{"HostWithBlank", "[board bad]\nhost = relay board\n", {2, "not an IPv4"}},
        FaultCase{"HostAsUrl", "[board bad]\nhost = http://relay\n", {2, "not an IPv4"}},
        FaultCase{"HostWithEmptyLabel", "[board bad]\nhost = a..b\n", {2, "not an IPv4"}},
        FaultCase{"ServeByName",
                  "[board bad]\nhost = 127.0.0.1\nserve = localhost\n",
                  {3, "serve takes an IPv4 or IPv6 address"}},
        FaultCase{"NeitherHostNorCloud", "[board bad]\nchannels = 4\n", {1, "needs host"}},
        FaultCase{"HostAndCloud",
                  "[board bad]\nhost = 127.0.0.1\ncloud-server = 127.0.0.1:6724\n",
                  {1, "both host and cloud"}},
        FaultCase{"CloudWithoutPassword",
                  "[board bad]\ncloud-server = 127.0.0.1:6724\ndevice = ZM470SIM000001\n",
                  {1, "needs device and password"}},
        FaultCase{"ShortDeviceId",
                  "[board bad]\ncloud-server = s\ndevice = ZM470\npassword = 1\n",
                  {3, "14-character device ID"}},
        FaultCase{"LongPassword",
                  "[board bad]\ncloud-server = s\ndevice = ZM470SIM000001\npassword = 1234567\n",
                  {4, "at most 6 characters"}},
        FaultCase{"RelativeSocket", "[relayd]\nsocket = relayd.sock\n", {2, "absolute path"}},
        FaultCase{"UnknownDaemonKey", "[relayd]\nlog = /tmp/x\n", {2, "unknown key \"log\""}},
        FaultCase{"NotUtf8",
                  "[board bad]\nhost = 127.0.0.1\ncaption1 = \xB1\xC3\n",
                  {3, "not valid UTF-8"}},
        FaultCase{"WebWithoutListen", "[web]\ntls-cert = /c\ntls-key = /k\n", {1, "needs listen"}},
        FaultCase{"WebListenWithoutPort", "[web]\nlisten = 127.0.0.1\n", {2, "ADDRESS:PORT"}},
        FaultCase{"WebListenOnPortZero", "[web]\nlisten = 127.0.0.1:0\n", {2, "ADDRESS:PORT"}},
        FaultCase{"WebListenByName", "[web]\nlisten = localhost:8080\n", {2, "ADDRESS:PORT"}},
        FaultCase{"WebIpv6WithoutBrackets", "[web]\nlisten = ::1:8080\n", {2, "in brackets"}},
        FaultCase{"WebCertWithoutKey",
                  "[web]\nlisten = 127.0.0.1:8080\ntls-cert = /c\n",
                  {1, "both tls-cert and tls-key"}},
        FaultCase{"WebRelativeKey",
                  "[web]\nlisten = 127.0.0.1:8080\ntls-cert = /c\ntls-key = k\n",
                  {4, "absolute path"}},
        FaultCase{"WebUnknownKey",
                  "[web]\nlisten = 127.0.0.1:8080\nport = 1\n",
                  {3, "unknown key \"port\" in [web]"}},
        FaultCase{"TwoBoardsServeOneAddress",
                  "[board good]\nhost = 127.0.0.1\nserve = 127.0.0.5\n"
                  "[board bad]\nhost = 127.0.0.2\nserve = 127.0.0.5\n",
                  {4, "as board \"good\" does"}}),
    [](const testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

// Without a [web] section, web stays disabled. An IPv6 listen address must be in brackets and is
// stored without them. tls-cert and tls-key may both be left out, and are then empty.
TEST(RelaydConfig, ReadsTheWebSectionWithIpv4OrBracketedIpv6) {
    EXPECT_FALSE(ParseConfig("[board a]\nhost = 127.0.0.1\n").config.web.Enabled());
    const relayd::ParsedConfig v4 = ParseConfig(
        "[web]\nlisten = 0.0.0.0:8080\ntls-cert = /etc/relayd/web.pem\n"
        "tls-key = /etc/relayd/web.key\n");
    ASSERT_TRUE(v4.faults.empty()) << relayd::FormatFaults("f", v4.faults);
    EXPECT_EQ(v4.config.web,
              (relayd::WebConfig{"0.0.0.0", 8080, "/etc/relayd/web.pem", "/etc/relayd/web.key"}));
    const relayd::ParsedConfig v6 = ParseConfig("[web]\nlisten = [::1]:443\n");
    ASSERT_TRUE(v6.faults.empty()) << relayd::FormatFaults("f", v6.faults);
    EXPECT_EQ(v6.config.web, (relayd::WebConfig{"::1", 443, "", ""}));
}

TEST(RelaydConfig, ReportsEveryFaultInLineOrderAndKeepsTheSoundBoards) {
    const relayd::ParsedConfig parsed = ParseConfig(
        "[board a]\nhost = 127.0.0.1\nchannels = 5\n"
        "[board b]\nhost = 127.0.0.2\n"
        "[board c]\n");
    // FormatFaults writes one line per fault, and each line, the last included, ends in '\n'.
    EXPECT_EQ(relayd::FormatFaults("/etc/relayd.conf", parsed.faults),
              "/etc/relayd.conf:3: channels takes 1, 2, 4, 8 or 16\n"
              "/etc/relayd.conf:6: board \"c\" needs host or cloud-server\n");
    ASSERT_EQ(parsed.config.boards.size(), 1u);
    EXPECT_EQ(parsed.config.boards[0].name, "b");
}

struct HostCase {
    const char* name;
    const char* host;
    bool valid;
};

void PrintTo(const HostCase& c, std::ostream* out) {
    *out << c.name;
}

class RelaydHostAddress : public ::testing::TestWithParam<HostCase> {};

// IsHostAddress takes IPv4, IPv6 and host names, a final dot included. It refuses an empty string,
// a label starting with a dash, an underscore, and the all-digit "1.2.3".
TEST_P(RelaydHostAddress, IsTakenOnlyWhenItCanWork) {
    EXPECT_EQ(relayd::IsHostAddress(GetParam().host), GetParam().valid) << GetParam().host;
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, RelaydHostAddress,
    ::testing::Values(HostCase{"Ipv4", "192.0.2.7", true}, HostCase{"Ipv6", "::1", true},
                      HostCase{"HostName", "rack-2.plant.example", true},
                      HostCase{"HostNameWithFinalDot", "relay.example.", true},
                      HostCase{"Empty", "", false}, HostCase{"LabelStartsWithDash", "-a.b", false},
                      HostCase{"Underscore", "rack_2", false},
                      HostCase{"AllDigitsButNoAddress", "1.2.3", false},
                      HostCase{"LabelOver63",
                               "a123456789012345678901234567890123456789012345678901"
                               "234567890123.b",
                               false}),
    [](const testing::TestParamInfo<HostCase>& info) { return info.param.name; });

// The first argument is the config-folder value, the second the home folder. A null or relative
// config folder falls back to home plus "/.config". DefaultSocketPath puts the socket in the given
// runtime folder and gives an empty path when that folder is null.
TEST(RelaydConfig, DefaultPathsFollowTheXdgFolders) {
    EXPECT_EQ(relayd::DefaultConfigPath("/home/op/.cfg", "/home/op"),
              "/home/op/.cfg/Quorvane/relayd.conf");
    EXPECT_EQ(relayd::DefaultConfigPath(nullptr, "/home/op"),
              "/home/op/.config/Quorvane/relayd.conf");
    EXPECT_EQ(relayd::DefaultConfigPath("relative", "/home/op"),
              "/home/op/.config/Quorvane/relayd.conf");
    EXPECT_EQ(relayd::DefaultSocketPath("/run/user/1000"), "/run/user/1000/relayd.sock");
    EXPECT_EQ(relayd::DefaultSocketPath(nullptr), "");
}

// SameLink compares only what decides how a board is reached: captions and serve may change while
// the link is kept, but host, channels and pollMs may not.
TEST(RelaydConfig, AReloadKeepsTheLinkUnlessHowTheBoardIsReachedChanged) {
    relayd::BoardConfig before;
    before.host = "127.0.0.1";
    relayd::BoardConfig captionOnly = before;
    captionOnly.captions[0] = "Pump";
    captionOnly.serve = "127.0.0.2";
    EXPECT_TRUE(before.SameLink(captionOnly));
    // The unary + turns each capture-free lambda into a plain function pointer, so the braced list
    // has a single element type to loop over.
    for (auto change : {+[](relayd::BoardConfig& b) { b.host = "127.0.0.3"; },
                        +[](relayd::BoardConfig& b) { b.channels = 16; },
                        +[](relayd::BoardConfig& b) { b.pollMs = 500; }}) {
        relayd::BoardConfig changed = before;
        change(changed);
        EXPECT_FALSE(before.SameLink(changed));
    }
}

}  // namespace
