// In-process latencies of relaypanel's window against a loopback board, each measured side
// by side with a bare QTcpSocket doing the same transfer in the same event loop:
//   click on a lamp -> command bytes at the board, against a bare write -> bytes at the peer;
//   report from the board -> lamp repainted, against a bare report -> bytes read.
//   panel_latency [ROUNDS]        (run it inside scripts/netns)
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>

#include "bench/bench_stats.h"
#include "bench/event_loop.h"
#include "panel/form1.h"

namespace {

constexpr quint16 kPort = 6722;
const QString kAddress = QStringLiteral("127.0.7.1");

// The peer side: accepts connections and keeps what it receives.
struct Board {
    QTcpServer server;
    QTcpSocket* peer = nullptr;
    QByteArray received;

    bool Listen() {
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            peer = server.nextPendingConnection();
            QObject::connect(peer, &QTcpSocket::readyRead, [this] { received += peer->readAll(); });
        });
        return server.listen(QHostAddress(kAddress), kPort);
    }
};

// Bare round: client writes, time until the board has the bytes.
double BareWrite(Board& board, QTcpSocket& client, const QByteArray& bytes) {
    board.received.clear();
    QElapsedTimer clock;
    clock.start();
    client.write(bytes);
    bench::SpinUntil([&] { return board.received.size() >= bytes.size(); });
    return clock.nsecsElapsed() / 1000.0;
}

// Bare round: board writes a report, time until the client has read it.
double BareReport(Board& board, QTcpSocket& client, const QByteArray& report) {
    QByteArray got;
    auto connection =
        QObject::connect(&client, &QTcpSocket::readyRead, [&] { got += client.readAll(); });
    QElapsedTimer clock;
    clock.start();
    board.peer->write(report);
    bench::SpinUntil([&] { return got.size() >= report.size(); });
    const double micros = clock.nsecsElapsed() / 1000.0;
    QObject::disconnect(connection);
    return micros;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 300;

    QTemporaryDir folder;
    setenv("XDG_CONFIG_HOME", (folder.path() + "/xdg").toLocal8Bit().constData(), 1);
    const std::string config = (folder.path() + "/Config.ini").toStdString();
    std::ofstream(config) << "[Settings]\r\nHost=" << kAddress.toStdString()
                          << "\r\nChannel Count=16\r\n";

    Board board;
    if (!board.Listen()) {
        std::fprintf(stderr, "cannot listen on %s:%d (run inside scripts/netns)\n",
                     qPrintable(kAddress), kPort);
        return 1;
    }

    panel::PanelEnvironment env = panel::PanelEnvironment::Default();
    env.configPath = config;
    env.userStore = settings::UserStore(folder.path().toStdString() + "/store.conf");
    panel::TForm1 form(env);
    auto* channelOne = form.findChild<QAbstractButton*>(QStringLiteral("sbCH1"));
    form.show();
    if (!QTest::qWaitForWindowExposed(&form) || !bench::SpinUntil([&] { return board.peer; })) {
        std::fprintf(stderr, "the window did not connect\n");
        return 1;
    }
    form.findChild<QTimer*>(QStringLiteral("Timer1"))
        ->stop();  // only the measured traffic on the wire
    QTcpSocket* panelPeer = board.peer;
    bench::SpinUntil([&] { return board.received.contains("00"); });

    QTcpSocket bare;
    bare.connectToHost(kAddress, kPort);
    bare.waitForConnected(5000);
    bench::SpinUntil([&] { return board.peer != panelPeer; });
    QTcpSocket* barePeer = board.peer;

    std::vector<double> clickUs, bareWriteUs, lampUs, bareReportUs;
    for (int i = 0; i < rounds; ++i) {
        // Click -> bytes at the board. The lamp stays released (no report), so the click
        // always sends "11".
        board.peer = panelPeer;
        board.received.clear();
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(channelOne, Qt::LeftButton);
        bench::SpinUntil([&] { return board.received.size() >= 2; });
        clickUs.push_back(clock.nsecsElapsed() / 1000.0);

        board.peer = barePeer;
        bareWriteUs.push_back(BareWrite(board, bare, "11"));

        // Report -> lamp repainted: alternate channel 1 on and off.
        const QByteArray report = (i % 2 == 0) ? "1000000000000000" : "0000000000000000";
        const int expected = (i % 2 == 0) ? 1 : 0;
        board.peer = panelPeer;
        clock.restart();
        panelPeer->write(report);
        bench::SpinUntil([&] { return form.channelEnergised(1) == (expected == 1); });
        channelOne->repaint();
        lampUs.push_back(clock.nsecsElapsed() / 1000.0);

        board.peer = barePeer;
        bareReportUs.push_back(BareReport(board, bare, report));
    }

    std::printf("panel_latency: %d rounds, medians\n", rounds);
    bench::PrintHeader();
    bench::PrintRow("click -> bytes at the board", bench::Median(clickUs),
                    bench::Median(bareWriteUs), "us", "bare socket write -> peer");
    bench::PrintRow("report -> lamp repainted", bench::Median(lampUs), bench::Median(bareReportUs),
                    "us", "bare report -> read");
    return 0;
}
