// relayd's safety rules in the daemon: every route (API set, send, pulse, the board port)
// switches the other members of an interlock group off and waits the dead time before an on;
// all-on is refused; a report with two members on is logged and published; the journal
// records each route with its source and gives it to "log"; the start-up rule. Board links
// driven by hand, the board port on loopback block 19.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QTcpSocket>
#include <QTest>
#include <nlohmann/json.hpp>
#include <optional>

#include "protocol/relay_protocol.h"
#include "relayd/command_source.h"
#include "tests/relayd/daemon_fixture.h"
#include "tests/support/test_sandbox.h"

namespace {

using relayd_test::RelaydDaemon;
using Sent = std::vector<std::string>;

constexpr int kBlock = 19;
constexpr int kWaitMs = 10000;

// A board with two groups and the dead time, served on a board port when one is given (each
// test that serves has an address of its own: ctest runs them in parallel).
std::string Config(std::optional<int> portAddress, int deadMs) {
    return "[board rack]\nhost = 127.0.19.1\nchannels = 8\ninterlock = 1,2; 3,4,5\n"
           "interlock-ms = " +
           std::to_string(deadMs) + "\n" +
           (portAddress ? "serve = " + testing_support::LoopbackAddress(kBlock, *portAddress) + "\n"
                        : "");
}

class SafetyDaemon : public RelaydDaemon {
  protected:
    void SetUp() override {
        ASSERT_TRUE(Start(Config(PortAddress(), DeadMs())));
        links_["rack"].SetOnline(true);
        links_["rack"].Report("00000000");
        client_ = Client();
    }
    // Waits until the board got count writes, then gives them.
    Sent SentWhen(std::size_t count) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return links_["rack"].sent.size() >= count; }, kWaitMs))
            << ::testing::PrintToString(links_["rack"].sent);
        return links_["rack"].sent;
    }

    // Short, so that the tests are quick; the order of the writes is what they check.
    virtual int DeadMs() const { return 50; }
    // The board port's address in the block, if any.
    virtual std::optional<int> PortAddress() const { return std::nullopt; }

    std::unique_ptr<relayd_test::ApiTestClient> client_;
};

// Served on a board port.
class SafetyDaemonPort : public SafetyDaemon {
  protected:
    std::optional<int> PortAddress() const override { return 14; }
};

// A dead time no test step outlasts by accident.
class SafetyDaemonLongDeadTime : public SafetyDaemon {
  protected:
    int DeadMs() const override { return 1000; }
};

// One route by which a member of group 1,2 is switched on.
struct RouteCase {
    const char* name;
    const char* request;  // API request line; empty: the board port gets `command`
    const char* command;  // what reaches the board last
    int portAddress;      // in the block
};

void PrintTo(const RouteCase& c, std::ostream* out) {
    *out << c.name;
}

class SafetyDaemonRoute : public SafetyDaemon, public ::testing::WithParamInterface<RouteCase> {
  protected:
    std::optional<int> PortAddress() const override { return GetParam().portAddress; }
};

TEST_P(SafetyDaemonRoute, SwitchesTheOtherMemberOffBeforeTheOn) {
    if (*GetParam().request != '\0') {
        EXPECT_EQ(client_->Ask(GetParam().request), R"({"ok":true})");
    } else {
        QTcpSocket port;
        port.connectToHost(QString::fromStdString(
                               testing_support::LoopbackAddress(kBlock, GetParam().portAddress)),
                           relay::kBoardTcpPort);
        ASSERT_TRUE(port.waitForConnected(kWaitMs));
        port.write(GetParam().command);
        ASSERT_TRUE(port.waitForBytesWritten(kWaitMs));
    }
    // No query follows a delayed command (the board would read it as more digits).
    const bool delayed = std::string(GetParam().command).find(':') != std::string::npos;
    const Sent expected =
        delayed ? Sent{"21", "00", GetParam().command} : Sent{"21", "00", GetParam().command, "00"};
    EXPECT_EQ(SentWhen(expected.size()), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Routes, SafetyDaemonRoute,
    ::testing::Values(
        RouteCase{"ApiSet", R"({"cmd":"set","board":"rack","channel":2,"on":true})", "12", 10},
        RouteCase{"ApiSend", R"({"cmd":"send","board":"rack","text":"12"})", "12", 11},
        RouteCase{"ApiPulse", R"({"cmd":"pulse","board":"rack","channel":2,"seconds":3})", "12:3",
                  12},
        RouteCase{"BoardPort", "", "12", 13}),
    [](const testing::TestParamInfo<RouteCase>& info) { return info.param.name; });

TEST_F(SafetyDaemon, CommandsArrivingDuringTheDeadTimeWaitBehindIt) {
    auto other = Client();
    client_->Write(R"({"cmd":"set","board":"rack","channel":1,"on":true})"
                   "\n");
    other->Write(R"({"cmd":"set","board":"rack","channel":2,"on":true})"
                 "\n");
    EXPECT_EQ(client_->ReadLine(), R"({"ok":true})");
    EXPECT_EQ(other->ReadLine(), R"({"ok":true})");
    // Channel 1 goes on, then off again before channel 2: never both on.
    EXPECT_EQ(SentWhen(8), (Sent{"22", "00", "11", "00", "21", "00", "12", "00"}));
}

TEST_F(SafetyDaemonPort, AllOnIsRefusedByEveryRouteWithTheReason) {
    const std::string refusal =
        R"x({"ok":false,"error":"all-on is refused on a board with interlocks (1,2; 3,4,5)"})x";
    EXPECT_EQ(client_->Ask(R"({"cmd":"set","board":"rack","channel":"all","on":true})"), refusal);
    EXPECT_EQ(client_->Ask(R"({"cmd":"send","board":"rack","text":"1X"})"), refusal);
    EXPECT_EQ(client_->Ask(R"({"cmd":"pulse","board":"rack","channel":"all","seconds":2})"),
              refusal);
    QTcpSocket port;
    port.connectToHost(QString::fromStdString(testing_support::LoopbackAddress(kBlock, 14)),
                       relay::kBoardTcpPort);
    ASSERT_TRUE(port.waitForConnected(kWaitMs));
    port.write("1X");
    ASSERT_TRUE(port.waitForBytesWritten(kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Logged("board port: all-on is refused"); }, kWaitMs));
    // All-off is not an on.
    EXPECT_EQ(client_->Ask(R"({"cmd":"set","board":"rack","channel":"all","on":false})"),
              R"({"ok":true})");
    EXPECT_EQ(links_["rack"].sent, (Sent{"2X", "00"}));
}

TEST_F(SafetyDaemon, AReportWithTwoMembersOnIsLoggedAndPublishedOnce) {
    auto watcher = Client();
    EXPECT_EQ(watcher->Ask(R"({"cmd":"watch"})"), R"({"ok":true})");
    // Someone pressed the board's keys.
    links_["rack"].Report("00101000");
    std::string line;
    do {
        line = watcher->ReadLine();
    } while (!line.empty() && line.find(R"("event":"interlock")") == std::string::npos);
    EXPECT_EQ(line.rfind(R"({"event":"interlock","board":"rack","channels":[3,5],"time":")", 0), 0u)
        << line;
    EXPECT_TRUE(Logged("interlock violation: board \"rack\" reports channels 3 and 5 on together"));
    // The same breach in the next report is not news; a new one is.
    links_["rack"].Report("00101000");
    links_["rack"].Report("11101000");
    do {
        line = watcher->ReadLine();
    } while (!line.empty() && line.find(R"("event":"interlock")") == std::string::npos);
    EXPECT_NE(line.find(R"("channels":[1,2])"), std::string::npos) << line;
    EXPECT_EQ(std::count_if(log_.begin(), log_.end(),
                            [](const std::string& l) { return l.find("3 and 5") != l.npos; }),
              1);
}

TEST_F(SafetyDaemonLongDeadTime, CommandsWaitingWhenTheBoardGoesOfflineAreDropped) {
    EXPECT_EQ(client_->Ask(R"({"cmd":"set","board":"rack","channel":2,"on":true})"),
              R"({"ok":true})");
    ASSERT_EQ(SentWhen(2), (Sent{"21", "00"}));
    links_["rack"].SetOnline(false);
    links_["rack"].SetOnline(true);
    // A later on, with a dead time of its own: the dropped on would have come before it.
    EXPECT_EQ(client_->Ask(R"({"cmd":"set","board":"rack","channel":4,"on":true})"),
              R"({"ok":true})");
    EXPECT_EQ(SentWhen(8), (Sent{"21", "00", "23", "00", "25", "00", "14", "00"}));
}

}  // namespace

namespace {

// The daemon with a journal of its own in the test's folder.
class JournalDaemon : public RelaydDaemon {
  protected:
    bool StartWithJournal(const std::string& config) {
        std::string error;
        journal_ = relayd::Journal::Open(
            dir_.filePath("state/journal.sqlite").toStdString(), relayd::kDefaultJournalDays,
            [](const std::string&) {}, &error);
        EXPECT_TRUE(journal_) << error;
        return Start(config);
    }
    // Ends this daemon (its journal written out) so that the next one starts afresh.
    void Stop() {
        daemon_.reset();
        links_.latest.clear();
    }
};

TEST_F(JournalDaemon, RecordsEveryRouteWithItsSourceAndGivesItBackToTheLogRequest) {
    ASSERT_TRUE(StartWithJournal(Config(15, 50)));
    links_["rack"].SetOnline(true);
    links_["rack"].Report("00000000");
    auto client = Client();
    EXPECT_EQ(client->Ask(R"({"cmd":"set","board":"rack","channel":2,"on":true})"),
              R"({"ok":true})");
    QTcpSocket port;
    port.connectToHost(QString::fromStdString(testing_support::LoopbackAddress(kBlock, 15)),
                       relay::kBoardTcpPort);
    ASSERT_TRUE(port.waitForConnected(kWaitMs));
    port.write("28");
    ASSERT_TRUE(port.waitForBytesWritten(kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return links_["rack"].sent.size() == 6; }, kWaitMs));
    EXPECT_NE(client->Ask(R"({"cmd":"send","board":"rack","text":"1X"})").find("refused"),
              std::string::npos);
    links_["rack"].Report("01000000");

    const nlohmann::json answer =
        nlohmann::json::parse(client->Ask(R"({"cmd":"log","board":"rack"})"));
    ASSERT_TRUE(answer.value("ok", false)) << answer.dump();
    std::vector<std::string> rows;
    for (const nlohmann::json& entry : answer.at("entries"))
        rows.push_back(
            entry.value("kind", "") + " " +
            (entry.contains("channel") ? std::to_string(entry.value("channel", 0)) + " " : "") +
            entry.value("text", "") + " / " + entry.value("source", ""));
    const std::string api = relayd::ApiSource(getuid());
    EXPECT_EQ(
        rows,
        (std::vector<std::string>{
            "online  / ", "state 1 off / ", "state 2 off / ", "state 3 off / ", "state 4 off / ",
            "state 5 off / ", "state 6 off / ", "state 7 off / ", "state 8 off / ",
            "command 21 / interlock", "command 12 / " + api, "command 28 / board-port",
            "refused 1X: all-on is refused on a board with interlocks (1,2; 3,4,5) / " + api,
            "state 2 on / "}));
    EXPECT_EQ(client->Ask(R"({"cmd":"log","limit":0})"),
              R"({"ok":false,"error":"\"limit\" must be from 1 to 10000"})");
}

TEST_F(JournalDaemon, TheStartUpRuleRestoresTheStatesLastCommanded) {
    ASSERT_TRUE(StartWithJournal("[board rack]\nhost = 127.0.19.1\nchannels = 4\n"));
    links_["rack"].SetOnline(true);
    auto client = Client();
    EXPECT_EQ(client->Ask(R"({"cmd":"set","board":"rack","channel":1,"on":true})"),
              R"({"ok":true})");
    EXPECT_EQ(client->Ask(R"({"cmd":"set","board":"rack","channel":3,"on":false})"),
              R"({"ok":true})");
    client.reset();
    Stop();

    ASSERT_TRUE(
        StartWithJournal("[board rack]\nhost = 127.0.19.1\nchannels = 4\non-start = restore\n"));
    EXPECT_EQ(links_["rack"].sent, Sent{}) << "nothing before the board is linked";
    links_["rack"].SetOnline(true);
    EXPECT_EQ(links_["rack"].sent, (Sent{"23", "00", "11", "00"}));
    // Once per start: a board back after a fault is left as it is.
    links_["rack"].SetOnline(false);
    links_["rack"].SetOnline(true);
    EXPECT_EQ(links_["rack"].sent.size(), 4u);
}

TEST_F(JournalDaemon, TheStartUpRuleOffSwitchesEveryRelayOff) {
    ASSERT_TRUE(StartWithJournal("[board rack]\nhost = 127.0.19.1\non-start = off\n"));
    links_["rack"].SetOnline(true);
    EXPECT_EQ(links_["rack"].sent, (Sent{"2X", "00"}));
}

TEST_F(JournalDaemon, WithoutAJournalLogIsRefusedAndRestoreSaysWhy) {
    ASSERT_TRUE(Start("[board rack]\nhost = 127.0.19.1\non-start = restore\n"));
    links_["rack"].SetOnline(true);
    EXPECT_EQ(links_["rack"].sent, Sent{});
    EXPECT_TRUE(Logged("on-start = restore needs the journal"));
    EXPECT_EQ(Client()->Ask(R"({"cmd":"log"})"),
              R"x({"ok":false,"error":"the journal is off (journal-days = 0)"})x");
}

}  // namespace

namespace {

TEST_F(JournalDaemon, ASchedulePutsItsStateInForceOnceTheBoardIsLinked) {
    // Switched on daily at midnight: on is in force at any time of day.
    ASSERT_TRUE(
        StartWithJournal("[board rack]\nhost = 127.0.19.1\nchannels = 4\non-start = off\n"
                         "[schedule yard]\nboard = rack\nchannel = 2\non = 00:00\n"));
    EXPECT_EQ(links_["rack"].sent, Sent{});
    links_["rack"].SetOnline(true);
    // The start-up rule first, then the schedule.
    EXPECT_EQ(links_["rack"].sent, (Sent{"2X", "00", "12", "00"}));
    const std::string log = Client()->Ask(R"({"cmd":"log","board":"rack"})");
    EXPECT_NE(log.find(R"("kind":"command","source":"schedule yard","text":"12")"),
              std::string::npos)
        << log;
    links_["rack"].SetOnline(false);
    links_["rack"].SetOnline(true);
    EXPECT_EQ(links_["rack"].sent.size(), 4u) << "once per start";
}

}  // namespace
