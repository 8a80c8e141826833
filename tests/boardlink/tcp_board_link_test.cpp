// The LAN link without any window: what a program that owns boards sees of it.
#include "boardlink/tcp_board_link.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include "protocol/relay_protocol.h"
#include "tests/support/test_sandbox.h"

namespace boardlink {
namespace {

// Loopback block of these tests.
constexpr int kBlock = 11;
constexpr int kWaitMs = 5000;
// A short poll, so that silence shows within the test's bounds.
constexpr int kPollMs = 100;

// A board that takes one connection and answers only when told.
class QuietBoard {
  public:
    explicit QuietBoard(int n)
        : address_(QString::fromStdString(testing_support::LoopbackAddress(kBlock, n))) {
        EXPECT_TRUE(server_.listen(QHostAddress(address_), relay::kBoardTcpPort));
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            peer_ = server_.nextPendingConnection();
            QObject::connect(peer_, &QTcpSocket::readyRead,
                             [this] { received += peer_->readAll(); });
        });
    }
    std::string Host() const { return address_.toStdString(); }
    bool WaitForReceived(const QByteArray& bytes) {
        return QTest::qWaitFor([&] { return received == bytes; }, kWaitMs);
    }
    void Send(const QByteArray& bytes) { peer_->write(bytes); }

    QByteArray received;

  private:
    QString address_;
    QTcpServer server_;
    QPointer<QTcpSocket> peer_;
};

TEST(TcpBoardLink, UnknownUntilAReportCoversAChannelThenSilentAfterThreePolls) {
    QuietBoard board(1);
    TcpBoardLink link(board.Host(), 16, kPollMs);
    std::vector<LinkState> states;
    QObject::connect(&link, &BoardLink::linkChanged, [&](LinkState s) { states.push_back(s); });
    link.start();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return link.state() == LinkState::kAwaitingReport; }, kWaitMs));
    EXPECT_EQ(link.states(), AllUnknown());
    EXPECT_EQ(link.send("13"), SendResult::kWritten);

    board.Send("HX01A0");
    ASSERT_TRUE(QTest::qWaitFor([&] { return link.state() == LinkState::kOnline; }, kWaitMs));
    EXPECT_EQ(link.states()[0], RelayState::kEnergised);
    EXPECT_EQ(link.states()[1], RelayState::kReleased);
    EXPECT_EQ(link.states()[8], RelayState::kUnknown) << "one byte covers channels 1 to 8";

    // No further report: after three poll intervals the link says so and knows nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return link.state() == LinkState::kSilent; }, kWaitMs));
    EXPECT_EQ(link.states(), AllUnknown());
    EXPECT_EQ(states, (std::vector<LinkState>{LinkState::kConnecting, LinkState::kAwaitingReport,
                                              LinkState::kOnline, LinkState::kSilent}));
    EXPECT_TRUE(board.received.startsWith("0013")) << "the connect's query, then the command";
}

TEST(TcpBoardLink, RefusedConnectIsOfflineAndCommandsAreNotSent) {
    TcpBoardLink link(testing_support::LoopbackAddress(kBlock, 2), 8, kPollMs);
    link.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return link.state() == LinkState::kOffline; }, kWaitMs));
    EXPECT_EQ(link.send("11"), SendResult::kNotSent);
    EXPECT_FALSE(link.writable());
}

TEST(TcpBoardLink, AnAddressThatCanNeverWorkDoesNotStart) {
    TcpBoardLink link("300.1.2.3", 8, kPollMs);
    link.start();
    EXPECT_EQ(link.state(), LinkState::kCannotStart);
    EXPECT_FALSE(link.rules().Connecting());
}

}  // namespace
}  // namespace boardlink
