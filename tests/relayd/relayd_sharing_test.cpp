// Two relaypanel processes and relayctl share one simulated board through relayd's board
// port, unchanged: relaysim sees relayd alone, each panel sees every change (block 15).
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/panel_process.h"
#include "tests/support/relaysim_process.h"
#include "tests/support/test_sandbox.h"

namespace {

// Every address in this test comes from block 15 through LoopbackAddress.
constexpr int kBlock = 15;
constexpr int kWaitMs = 15000;
// relaysim, relayd's served port and the recording relay all use this port and are told apart by
// address: 40 is the board, 41 relayd's board port, 42 the relay.
constexpr quint16 kBoardTcpPort = 6722;

QString Address(int n) {
    return QString::fromStdString(testing_support::LoopbackAddress(kBlock, n));
}

// Stands between the panels and the board port, passing bytes both ways and keeping what
// each panel was sent, so the test sees what the panels see.
class RecordingRelay {
  public:
    RecordingRelay(const QString& address, const QString& target) : target_(target) {
        listening_ = server_.listen(QHostAddress(address), kBoardTcpPort);
        // One newConnection signal can stand for several pending connections, so all of them are
        // drained.
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* panel = server_.nextPendingConnection()) Pass(panel);
        });
    }
    bool Listening() const { return listening_; }
    // What each panel was sent so far, in the order they connected.
    const std::vector<std::string>& Received() const { return received_; }

  private:
    // Each panel gets a slot in received_ by arrival order, and a socket to the target parented to
    // the panel, so deleting the panel after it disconnects deletes that socket too.
    void Pass(QTcpSocket* panel) {
        const std::size_t index = received_.size();
        received_.emplace_back();
        auto* board = new QTcpSocket(panel);
        QObject::connect(panel, &QTcpSocket::readyRead, board,
                         [panel, board] { board->write(panel->readAll()); });
        // index is captured by value rather than as a reference into received_, because
        // emplace_back for a later panel may reallocate the vector.
        QObject::connect(board, &QTcpSocket::readyRead, panel, [this, panel, board, index] {
            const QByteArray bytes = board->readAll();
            received_[index] += bytes.toStdString();
            panel->write(bytes);
        });
        QObject::connect(panel, &QTcpSocket::disconnected, panel, &QObject::deleteLater);
        board->connectToHost(target_, kBoardTcpPort);
    }

    QString target_;
    QTcpServer server_;
    bool listening_ = false;
    std::vector<std::string> received_;
};

struct Outcome {
    int exitCode = -1;
    std::string out;
};

Outcome RunRelayctl(const QStringList& args) {
    QProcess process;
    process.start(RELAYCTL_PATH, args);
    // Waits by polling with qWaitFor rather than blocking, so the event loop keeps running and the
    // RecordingRelay keeps forwarding the panels' polls while relayctl works.
    EXPECT_TRUE(QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, kWaitMs));
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput().toStdString()};
}

TEST(RelaydSharing, TwoPanelsAndRelayctlShareOneBoardThroughTheBoardPort) {
    const QString board = Address(40);
    const QString port = Address(41);
    // The simulated board starts with relays 1, 3 and 16 on, reported as 16 plain digits.
    testing_support::RelaysimProcess sim(
        RELAYSIM_PATH, board, {"--no-cloud", "--report", "plain16", "--state", "1010000000000001"});
    ASSERT_TRUE(sim.Started());
    QTemporaryDir dir;
    const std::string config = "[relayd]\nsocket = " + dir.filePath("api.sock").toStdString() +
                               "\n[board rack]\nhost = " + board.toStdString() +
                               "\nchannels = 16\nserve = " + port.toStdString() + "\n";
    QFile file(dir.filePath("relayd.conf"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(config.data(), static_cast<qint64>(config.size()));
    file.close();
    QProcess relayd;
    relayd.start(RELAYD_PATH, {"--config", file.fileName()});
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(dir.filePath("api.sock")); }, kWaitMs));

    RecordingRelay relay(Address(42), port);
    ASSERT_TRUE(relay.Listening());
    const std::string panelSettings =
        "Host=" + Address(42).toStdString() + "\r\nChannel Count=16\r\n";
    testing_support::TestSandbox first;
    testing_support::TestSandbox second;
    e2e::PanelProcess firstPanel(first.Dir(), panelSettings);
    e2e::PanelProcess secondPanel(second.Dir(), panelSettings);
    ASSERT_TRUE(firstPanel.Start());
    ASSERT_TRUE(secondPanel.Start());
    // True once both panels have connected through the relay and each was sent a reply containing
    // report.
    const auto everyPanelWasSent = [&](const std::string& report) {
        return QTest::qWaitFor(
            [&] {
                const auto& received = relay.Received();
                return received.size() == 2 &&
                       std::all_of(received.begin(), received.end(), [&](const std::string& r) {
                           return r.find(report) != std::string::npos;
                       });
            },
            kWaitMs);
    };
    ASSERT_TRUE(everyPanelWasSent("1010000000000001"));

    // relayctl written for a board, pointed at the board port.
    const Outcome on = RunRelayctl({"--host", port, "--channels", "16", "--confirm", "on", "5"});
    EXPECT_EQ(on.exitCode, 0);
    EXPECT_TRUE(sim.WaitForLog("<- 15"));
    EXPECT_TRUE(everyPanelWasSent("1010100000000001")) << "each panel's next poll shows it";
    // Asked for 8 channels, relayctl lists only the first 8 of the 16 reported states.
    const Outcome state = RunRelayctl({"--host", port, "--channels", "8", "state"});
    EXPECT_EQ(state.out, "1 on\n2 off\n3 on\n4 off\n5 on\n6 off\n7 off\n8 off\n");

    // The board itself saw one connection, relayd's, all along.
    EXPECT_TRUE(firstPanel.Running());
    EXPECT_TRUE(secondPanel.Running());
    // relaysim numbers its TCP connections; no tcp#2 means neither panel nor relayctl reached the
    // board directly.
    EXPECT_TRUE(sim.Log().contains("tcp#1 connected"));
    EXPECT_FALSE(sim.Log().contains("tcp#2")) << sim.Log().toStdString();
    relayd.terminate();
    relayd.waitForFinished(kWaitMs);
}

}  // namespace
