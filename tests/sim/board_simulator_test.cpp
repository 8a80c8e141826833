// The simulated board on real loopback sockets, seen from plain QTcpSocket / QUdpSocket
// clients: several clients, back-to-back commands, UDP, and every fault.
#include "sim/board_simulator.h"

#include <gtest/gtest.h>

#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <QUdpSocket>
#include <memory>

#include "tests/support/test_sandbox.h"

namespace {

using std::chrono::milliseconds;

// The third address byte of every board here, so each test listens on its own 127.0.3.n and boards
// from different tests cannot share a port.
constexpr int kBlock = 3;
// The upper bound for every wait. qWaitFor returns as soon as its condition holds, so passing
// tests do not take this long.
constexpr int kWaitMs = 5000;

// A plain client of the board.
class Client {
  public:
    explicit Client(const QHostAddress& address) {
        socket_.connectToHost(address, relay::kBoardTcpPort);
        // A failed connect is recorded rather than raised, so Connect can report it with EXPECT
        // and the test goes on.
        connected_ = socket_.waitForConnected(kWaitMs);
    }

    bool Connected() const { return connected_; }
    QTcpSocket& Socket() { return socket_; }

    void Send(const QByteArray& bytes) {
        socket_.write(bytes);
        // flush writes the bytes at once instead of leaving them for the next turn of the event
        // loop.
        socket_.flush();
    }

    // Waits until at least n bytes have arrived and takes exactly those.
    QByteArray Take(int n) {
        // qWaitFor keeps the event loop running, so the board in the same thread can accept, read
        // and answer. On a timeout the empty array fails the caller's comparison instead of
        // blocking.
        if (!QTest::qWaitFor([&] { return socket_.bytesAvailable() >= n; }, kWaitMs)) return {};
        // read(n) takes exactly n bytes. Anything more stays in the socket, which lets checks such
        // as bytesAvailable() == 0 catch extra replies.
        return socket_.read(n);
    }

    // Waits until the board closes the connection.
    bool WaitClosed() {
        return QTest::qWaitFor([&] { return socket_.state() == QAbstractSocket::UnconnectedState; },
                               kWaitMs);
    }

  private:
    QTcpSocket socket_;
    bool connected_ = false;
};

// A board of its own on 127.0.3.<n>, relays starting released, pulses of one hour.
class BoardTest : public ::testing::Test {
  protected:
    // An ASSERT failure returns from this helper before address_ is set, so later Connect calls
    // target the default address.
    void StartBoard(int n, sim::ReportForm form = sim::ReportForm::kPlain8) {
        sim::BoardOptions options;
        options.address =
            QHostAddress(QString::fromStdString(testing_support::LoopbackAddress(kBlock, n)));
        options.reportForm = form;
        board_ = std::make_unique<sim::BoardSimulator>(options);
        // A one-hour pulse keeps every '*' command's relay on for the whole test, as "15*" needs
        // below.
        board_->Bank().SetPulse(std::chrono::hours(1));
        QString error;
        ASSERT_TRUE(board_->Start(&error)) << error.toStdString();
        address_ = options.address;
    }

    std::unique_ptr<Client> Connect() {
        auto client = std::make_unique<Client>(address_);
        EXPECT_TRUE(client->Connected());
        return client;
    }

    // Waits until the board has received n commands in all.
    bool WaitCommands(size_t n) {
        // Commands counts every received token, garbage and UDP included, so n counts them all.
        return QTest::qWaitFor([&] { return board_->Commands().size() >= n; }, kWaitMs);
    }

    std::vector<std::string> CommandTexts() const {
        std::vector<std::string> texts;
        for (const sim::ReceivedCommand& c : board_->Commands()) texts.push_back(c.text);
        return texts;
    }

    std::unique_ptr<sim::BoardSimulator> board_;
    QHostAddress address_;
};

TEST_F(BoardTest, ServesSeveralClientsAtOnce) {
    StartBoard(1);
    auto first = Connect();
    auto second = Connect();
    auto third = Connect();
    // All three connections must be registered before sending, or ConnectionCount and the
    // connection ids could be checked too early.
    ASSERT_TRUE(QTest::qWaitFor([&] { return board_->ConnectionCount() == 3; }, kWaitMs));

    first->Send("13");
    // Waiting for "13" to be carried out ensures the second client's query reports relay 3 on.
    ASSERT_TRUE(WaitCommands(1));
    second->Send("00");
    EXPECT_EQ(second->Take(8), "00100000");
    // One write carries two commands, "1A" then "00". The report comes after the switch, yet
    // channel 10 lies outside the 8-character form.
    third->Send("1A00");
    EXPECT_EQ(third->Take(8), "00100000") << "channel 10 is not in the 8-character report";
    EXPECT_EQ(board_->RelayState(), "0010000001000000");

    ASSERT_EQ(board_->Commands().size(), 4u);
    const int firstId = board_->Commands()[0].connection;
    const int secondId = board_->Commands()[1].connection;
    EXPECT_NE(firstId, secondId);
    EXPECT_EQ(board_->Commands()[2].connection, board_->Commands()[3].connection);
    EXPECT_EQ(first->Socket().bytesAvailable(), 0) << "only the client that asked is answered";

    second.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return board_->ConnectionCount() == 2; }, kWaitMs));
    // AcceptedCount keeps counting connections that have since closed, while ConnectionCount drops
    // to 2.
    EXPECT_EQ(board_->AcceptedCount(), 3);
}

TEST_F(BoardTest, CarriesOutBackToBackCommandsOfOneWrite) {
    StartBoard(2, sim::ReportForm::kHex);
    QSignalSpy spy(board_.get(), &sim::BoardSimulator::commandReceived);
    auto client = Connect();
    // This splits into 13, 15*, zz, 00 and 16. The query sees relays 3 and 5 on, bits 00101000 =
    // 0x28, so "HX022800". Relay 6 switches only after the report.
    client->Send("1315*zz0016");
    EXPECT_EQ(client->Take(8), "HX022800");
    ASSERT_TRUE(WaitCommands(5));
    EXPECT_EQ(CommandTexts(), (std::vector<std::string>{"13", "15*", "zz", "00", "16"}));
    EXPECT_FALSE(board_->Commands()[2].known);
    EXPECT_TRUE(board_->Commands()[4].known);
    EXPECT_EQ(spy.count(), 5);
    // The first signal argument is the command text, so spy.at(1) holds the second token.
    EXPECT_EQ(spy.at(1).at(0).toString(), "15*");
    EXPECT_EQ(board_->RelayState(), "0010110000000000");
}

TEST_F(BoardTest, UdpDatagramSwitchesWithoutAnswer) {
    StartBoard(3);
    auto client = Connect();
    QUdpSocket udp;
    udp.writeDatagram(QByteArray("1G00"), address_, relay::kBoardUdpPort);
    ASSERT_TRUE(WaitCommands(2));
    EXPECT_EQ(board_->Commands()[0].text, "1G");
    // Connection id 0 marks commands that came by UDP.
    EXPECT_EQ(board_->Commands()[0].connection, 0);
    EXPECT_EQ(board_->RelayState(), "0000000000000001");
    // Neither the UDP sender nor a TCP client gets a report for the datagram's "00".
    client->Send("00");
    EXPECT_EQ(client->Take(8), "00000000");
    EXPECT_EQ(client->Socket().bytesAvailable(), 0);
    EXPECT_FALSE(udp.hasPendingDatagrams());
}

TEST_F(BoardTest, DropsConnectionAfterNReplies) {
    StartBoard(4);
    // The connection is closed once the second reply has been written, with that reply still
    // delivered.
    board_->SetDropAfterReplies(2);
    auto client = Connect();
    client->Send("00");
    EXPECT_EQ(client->Take(8), "00000000");
    client->Send("00");
    EXPECT_EQ(client->Take(8), "00000000") << "the last reply still arrives";
    EXPECT_TRUE(client->WaitClosed());
    EXPECT_TRUE(QTest::qWaitFor([&] { return board_->ConnectionCount() == 0; }, kWaitMs));
}

TEST_F(BoardTest, DropsEveryConnectionOnDemand) {
    StartBoard(5);
    auto first = Connect();
    auto second = Connect();
    ASSERT_TRUE(QTest::qWaitFor([&] { return board_->ConnectionCount() == 2; }, kWaitMs));
    board_->DropAllConnections();
    EXPECT_TRUE(first->WaitClosed());
    EXPECT_TRUE(second->WaitClosed());
    EXPECT_EQ(board_->ConnectionCount(), 0);
    auto third = Connect();
    third->Send("00");
    EXPECT_EQ(third->Take(8), "00000000") << "new connections are still served";
}

TEST_F(BoardTest, SilentBoardCarriesOutButNeverAnswers) {
    StartBoard(6);
    // Silent mode still switches relays. Only the replies are held back, and they are not queued
    // for later.
    board_->SetSilent(true);
    auto client = Connect();
    client->Send("0013");
    ASSERT_TRUE(WaitCommands(2));
    EXPECT_EQ(board_->RelayState(), "0010000000000000");
    board_->SetSilent(false);
    client->Send("00");
    // Bytes arrive in order: a report for the first query would come before this one.
    EXPECT_EQ(client->Take(8), "00100000");
}

TEST_F(BoardTest, RefusesNewConnectionsWhileKeepingOpenOnes) {
    StartBoard(7);
    auto open = Connect();
    ASSERT_TRUE(QTest::qWaitFor([&] { return board_->ConnectionCount() == 1; }, kWaitMs));
    board_->SetRefuseConnections(true);
    QTcpSocket refused;
    QSignalSpy errors(&refused, &QAbstractSocket::errorOccurred);
    refused.connectToHost(address_, relay::kBoardTcpPort);
    // The listener turns the connection away, so the client's error signal fires.
    ASSERT_TRUE(errors.wait(kWaitMs));
    EXPECT_EQ(refused.error(), QAbstractSocket::ConnectionRefusedError);
    open->Send("00");
    EXPECT_EQ(open->Take(8), "00000000");

    board_->SetRefuseConnections(false);
    auto again = Connect();
    EXPECT_TRUE(again->Connected());
}

TEST_F(BoardTest, SendsGarbageInsteadOfReports) {
    StartBoard(8);
    board_->SetGarbageReports(true);
    auto client = Connect();
    client->Send("00");
    const auto size = static_cast<int>(sim::kGarbageReport.size());
    EXPECT_EQ(client->Take(size).toStdString(), sim::kGarbageReport);
}

TEST_F(BoardTest, SplitsOneReportOverTwoReads) {
    StartBoard(9, sim::ReportForm::kPlain16);
    // A kPlain16 report goes out as two halves 300 ms apart, so the first readyRead holds eight
    // bytes.
    board_->SetSplitReports(true, milliseconds(300));
    auto client = Connect();
    QSignalSpy readable(&client->Socket(), &QIODevice::readyRead);
    client->Send("00");
    ASSERT_TRUE(readable.wait(kWaitMs));
    const QByteArray first = client->Socket().readAll();
    EXPECT_EQ(first, "00000000") << "the first read holds only the first half";
    EXPECT_EQ(first + client->Take(8), "0000000000000000");
}

TEST_F(BoardTest, SendsTwoReportsInOneWrite) {
    StartBoard(10);
    board_->SetDoubleReports(true);
    // Reset("1") switches on channel 1 only, so each of the two reports in the single write is
    // "10000000".
    board_->Bank().Reset("1");
    auto client = Connect();
    client->Send("00");
    EXPECT_EQ(client->Take(16), "1000000010000000");
}

TEST_F(BoardTest, DropAfterRepliesWaitsForTheSecondHalfOfASplitReport) {
    StartBoard(11);
    // With one reply allowed, the close waits until both halves of the split report have gone out,
    // as the full Take(8) shows.
    board_->SetSplitReports(true, milliseconds(20));
    board_->SetDropAfterReplies(1);
    auto client = Connect();
    client->Send("00");
    EXPECT_EQ(client->Take(8), "00000000");
    EXPECT_TRUE(client->WaitClosed());
}

TEST_F(BoardTest, SurvivesAConnectionClosedByACommandSlot) {
    StartBoard(13);
    // The slot closes every connection while the first command is still being handled, so the
    // board must stop reading that buffer and "13" is never recorded.
    QObject::connect(board_.get(), &sim::BoardSimulator::commandReceived, board_.get(),
                     [this] { board_->DropAllConnections(); });
    auto client = Connect();
    client->Send("0013");
    EXPECT_TRUE(client->WaitClosed());
    EXPECT_EQ(CommandTexts(), std::vector<std::string>{"00"}) << "the rest of the read is dropped";
}

TEST_F(BoardTest, RefusesToStartOnATakenPort) {
    StartBoard(12);
    sim::BoardOptions options;
    options.address = address_;
    // A second board on the same address must fail to start. The error text names TCP.
    sim::BoardSimulator second(options);
    QString error;
    EXPECT_FALSE(second.Start(&error));
    EXPECT_TRUE(error.startsWith("TCP")) << error.toStdString();
}

}  // namespace
