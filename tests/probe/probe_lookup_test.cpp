// relayprobe looks up a host name in UDP mode without stopping its window, against a name
// server on loopback that answers late or never (the resolver is pointed at it in a private
// mount namespace). Block 2 of tests/README.md, from 20 up.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTimer>
#include <algorithm>
#include <chrono>

#include "tests/probe/message_box_answerer.h"
#include "tests/probe/name_server_stand_in.h"
#include "tests/probe/probe_window_fixture.h"

namespace {

using namespace probe_testing;
using namespace std::chrono_literals;

// How often a timer of the window's thread fired while a lookup was under way, and the
// longest pause between two of its ticks.
struct Responsiveness {
    int ticks = 0;
    qint64 longestGapMs = 0;
};

enum class Transport { kUdp, kTcp };

// What the name server does with the name.
enum class NameServer { kAnswers, kKnowsNoSuchName, kStaysSilent };

struct LookupCase {
    const char* name;
    Transport transport;
    int n;                                  // this case's addresses: 127.0.2.n and .n+1
    std::chrono::milliseconds answerAfter;  // the name server's delay
    NameServer nameServer;
    int resolverTimeoutSeconds;
};

void PrintTo(const LookupCase& c, std::ostream* out) {
    *out << c.name;
}

class ProbeLookupTest : public ProbeWindowTest, public ::testing::WithParamInterface<LookupCase> {};

// A datagram waits for its address and a connection for its peer's, while the window goes on.
TEST_P(ProbeLookupTest, WindowStaysResponsiveWhileTheNameIsLookedUp) {
    const LookupCase& c = GetParam();
    const bool udp = c.transport == Transport::kUdp;
    const std::string nameServerAddress = LoopbackAddress(kBlock, c.n);
    const std::string boardAddress = LoopbackAddress(kBlock, c.n + 1);
    PrivateResolver resolver(sandbox_.Dir(), nameServerAddress, c.resolverTimeoutSeconds);
    if (resolver.Unavailable()) GTEST_SKIP() << resolver.Error();
    ASSERT_TRUE(resolver.Active()) << resolver.Error();
    const bool answers = c.nameServer == NameServer::kAnswers;
    NameServerStandIn nameServer(nameServerAddress, c.answerAfter,
                                 answers ? std::optional(boardAddress) : std::nullopt,
                                 c.nameServer == NameServer::kKnowsNoSuchName);
    ASSERT_TRUE(nameServer.Listening()) << nameServer.Error();
    FakeBoard board(boardAddress);
    ASSERT_TRUE(board.Listen()) << board.Error();
    ASSERT_TRUE(board.ListenForDatagrams()) << board.Error();

    const std::string name = std::string(c.name) + ".probe.test";
    Form1& form = OpenWindow(name);
    if (udp) {
        Click(form.rbUDP);
        Choose(form, 1, "0");  // CH1吸合: "11"
    }
    MessageBoxAnswerer boxes;

    Responsiveness seen;
    QElapsedTimer sinceTick;
    QTimer ticker;
    ticker.setInterval(20);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        ++seen.ticks;
        seen.longestGapMs = std::max(seen.longestGapMs, sinceTick.restart());
    });
    QElapsedTimer lookup;
    lookup.start();
    sinceTick.start();
    ticker.start();
    Click(udp ? form.btnSendData : form.btnConnect);
    const auto done = [&] {
        if (udp) return board.HasDatagram() || !boxes.texts.isEmpty();
        return board.accepted > 0 || !boxes.texts.isEmpty();
    };
    ASSERT_TRUE(QTest::qWaitFor(done, (c.resolverTimeoutSeconds + 5) * 1000));
    const qint64 lookupMs = lookup.elapsed();
    ticker.stop();
    seen.longestGapMs = std::max(seen.longestGapMs, sinceTick.elapsed());  // up to the end

    std::printf("%s: lookup %lld ms, %d ticks, longest gap %lld ms\n", c.name,
                static_cast<long long>(lookupMs), seen.ticks,
                static_cast<long long>(seen.longestGapMs));
    EXPECT_GE(nameServer.QueriesSeen(), 1);  // the name really went to the slow server
    EXPECT_GE(lookupMs, answers ? 1000 : 500);
    // Far below the lookup's duration: the window went on meanwhile.
    EXPECT_LT(seen.longestGapMs, 500);
    // A failed lookup says why, with the name as typed.
    const QString why = (c.nameServer == NameServer::kKnowsNoSuchName
                             ? QStringLiteral("找不到主机“%1”")
                             : QStringLiteral("域名服务器没有应答，无法查找“%1”"))
                            .arg(QString::fromStdString(name));
    if (udp && answers) {
        EXPECT_EQ(board.NextDatagram().data(), "11");
        EXPECT_TRUE(boxes.texts.isEmpty());
    } else if (udp) {
        EXPECT_EQ(boxes.texts, QStringList{why});
        EXPECT_FALSE(board.HasDatagram());
    } else if (answers) {
        EXPECT_TRUE(board.WaitForAccepted(1));
        EXPECT_TRUE(QTest::qWaitFor([&] { return form.StatusText() == QStringLiteral("连接成功"); },
                                    kWaitMs));
    } else {
        // The window is back where a new attempt can start.
        EXPECT_EQ(boxes.texts, QStringList{why});
        EXPECT_EQ(form.btnConnect->text(), QStringLiteral("连接"));
        EXPECT_EQ(form.StatusText(), QStringLiteral("未连接"));
        EXPECT_EQ(form.tcpState(), Form1::TcpState::kClosed);
        EXPECT_TRUE(form.rbUDP->isEnabled());
    }
}

// Every case has a name of its own: Qt keeps the addresses it looked up for a minute.
INSTANTIATE_TEST_SUITE_P(
    NameServers, ProbeLookupTest,
    ::testing::Values(
        LookupCase{"DatagramAnswerLate", Transport::kUdp, 20, 1500ms, NameServer::kAnswers, 5},
        LookupCase{"DatagramNoAnswer", Transport::kUdp, 22, 0ms, NameServer::kStaysSilent, 2},
        LookupCase{"ConnectAnswerLate", Transport::kTcp, 24, 1500ms, NameServer::kAnswers, 5},
        LookupCase{"ConnectNoAnswer", Transport::kTcp, 26, 0ms, NameServer::kStaysSilent, 2},
        LookupCase{"DatagramNoSuchName", Transport::kUdp, 28, 600ms, NameServer::kKnowsNoSuchName,
                   5},
        LookupCase{"ConnectNoSuchName", Transport::kTcp, 30, 600ms, NameServer::kKnowsNoSuchName,
                   5}),
    [](const auto& info) { return std::string(info.param.name); });

// "断开" while the name is still being looked up ends the attempt there: the name server's
// late answer connects nothing.
TEST_F(ProbeWindowTest, DisconnectDuringTheLookupIgnoresTheLateAnswer) {
    const std::string nameServerAddress = LoopbackAddress(kBlock, 32);
    const std::string boardAddress = LoopbackAddress(kBlock, 33);
    PrivateResolver resolver(sandbox_.Dir(), nameServerAddress, 5);
    if (resolver.Unavailable()) GTEST_SKIP() << resolver.Error();
    ASSERT_TRUE(resolver.Active()) << resolver.Error();
    NameServerStandIn nameServer(nameServerAddress, 1500ms, boardAddress);
    ASSERT_TRUE(nameServer.Listening()) << nameServer.Error();
    FakeBoard board(boardAddress);
    ASSERT_TRUE(board.Listen()) << board.Error();
    ASSERT_TRUE(board.ListenForDatagrams()) << board.Error();

    Form1& form = OpenWindow("cancelled.probe.test");
    MessageBoxAnswerer boxes;
    Click(form.btnConnect);
    ASSERT_TRUE(QTest::qWaitFor([&] { return nameServer.QueriesSeen() >= 1; }, kWaitMs));
    Click(form.btnConnect);  // "断开" before the name server answers
    EXPECT_EQ(nameServer.RepliesSent(), 0) << "the answer came too early to test anything";
    EXPECT_EQ(form.tcpState(), Form1::TcpState::kClosed);
    EXPECT_EQ(form.btnConnect->text(), QStringLiteral("连接"));
    EXPECT_EQ(form.StatusText(), QStringLiteral("未连接"));

    // The answers to that lookup go out; a datagram to the same name is looked up after
    // them, so once it has arrived the window has had the late answer too.
    const int queries = nameServer.QueriesSeen();
    ASSERT_TRUE(QTest::qWaitFor([&] { return nameServer.RepliesSent() >= queries; }, kWaitMs));
    Click(form.rbUDP);
    Choose(form, 1, "0");  // CH1吸合: "11"
    Click(form.btnSendData);
    EXPECT_EQ(board.NextDatagram().data(), "11");
    EXPECT_EQ(board.accepted, 0) << "the cancelled lookup connected";
    EXPECT_EQ(form.tcpState(), Form1::TcpState::kClosed);
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(" | ").toStdString();
}

}  // namespace
