// relayd's interlocks in the daemon: every route (API set, send, pulse, the board port)
// switches the other members of a group off and waits the dead time before an on; all-on is
// refused; a report with two members on is logged and published. Board links driven by hand,
// the board port on loopback block 19.
#include <gtest/gtest.h>

#include <QTcpSocket>
#include <QTest>

#include "protocol/relay_protocol.h"
#include "tests/relayd/daemon_fixture.h"
#include "tests/support/test_sandbox.h"

namespace {

using relayd_test::RelaydDaemon;
using Sent = std::vector<std::string>;

constexpr int kBlock = 19;
constexpr int kWaitMs = 10000;

// A board with two groups and the dead time, served on a board port.
std::string Config(int portAddress, int deadMs) {
    return "[board rack]\nhost = 127.0.19.1\nchannels = 8\ninterlock = 1,2; 3,4,5\n"
           "interlock-ms = " +
           std::to_string(deadMs) +
           "\nserve = " + testing_support::LoopbackAddress(kBlock, portAddress) + "\n";
}

class SafetyDaemon : public RelaydDaemon {
  protected:
    void SetUp() override {
        ASSERT_TRUE(Start(Config(10, DeadMs())));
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

    std::unique_ptr<relayd_test::ApiTestClient> client_;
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
};

void PrintTo(const RouteCase& c, std::ostream* out) {
    *out << c.name;
}

class SafetyDaemonRoute : public SafetyDaemon, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(SafetyDaemonRoute, SwitchesTheOtherMemberOffBeforeTheOn) {
    if (*GetParam().request != '\0') {
        EXPECT_EQ(client_->Ask(GetParam().request), R"({"ok":true})");
    } else {
        QTcpSocket port;
        port.connectToHost(QString::fromStdString(testing_support::LoopbackAddress(kBlock, 10)),
                           relay::kBoardTcpPort);
        ASSERT_TRUE(port.waitForConnected(kWaitMs));
        port.write(GetParam().command);
        ASSERT_TRUE(port.waitForBytesWritten(kWaitMs));
    }
    EXPECT_EQ(SentWhen(4), (Sent{"21", "00", GetParam().command, "00"}));
}

INSTANTIATE_TEST_SUITE_P(
    Routes, SafetyDaemonRoute,
    ::testing::Values(
        RouteCase{"ApiSet", R"({"cmd":"set","board":"rack","channel":2,"on":true})", "12"},
        RouteCase{"ApiSend", R"({"cmd":"send","board":"rack","text":"12"})", "12"},
        RouteCase{"ApiPulse", R"({"cmd":"pulse","board":"rack","channel":2,"seconds":3})", "12:3"},
        RouteCase{"BoardPort", "", "12"}),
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

TEST_F(SafetyDaemon, AllOnIsRefusedByEveryRouteWithTheReason) {
    const std::string refusal =
        R"x({"ok":false,"error":"all-on is refused on a board with interlocks (1,2; 3,4,5)"})x";
    EXPECT_EQ(client_->Ask(R"({"cmd":"set","board":"rack","channel":"all","on":true})"), refusal);
    EXPECT_EQ(client_->Ask(R"({"cmd":"send","board":"rack","text":"1X"})"), refusal);
    EXPECT_EQ(client_->Ask(R"({"cmd":"pulse","board":"rack","channel":"all","seconds":2})"),
              refusal);
    QTcpSocket port;
    port.connectToHost(QString::fromStdString(testing_support::LoopbackAddress(kBlock, 10)),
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
