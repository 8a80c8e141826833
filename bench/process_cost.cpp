// Whole-process costs of relaypanel against minimal_client (a bare Qt Widgets program with
// one socket), side by side in one run:
//   process start -> first "00" at the board (median of several starts);
//   CPU time and resident memory after SECONDS of polling, both programs running at once.
//   process_cost BIN_DIR [SECONDS] [STARTS]      (run it inside scripts/netns)
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

#include "bench/bench_stats.h"
#include "bench/event_loop.h"
#include "tests/support/process_probe.h"

namespace {

constexpr quint16 kPort = 6722;

// A board that answers every "00" with a report and notes when the first one came.
struct Board {
    QTcpServer server;
    QElapsedTimer* clock = nullptr;
    qint64 firstQueryNs = -1;

    bool Listen(const QString& address) {
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* peer = server.nextPendingConnection()) {
                QObject::connect(peer, &QTcpSocket::readyRead, [this, peer] {
                    if (peer->readAll().contains("00")) {
                        if (firstQueryNs < 0 && clock) firstQueryNs = clock->nsecsElapsed();
                        peer->write("10100000");
                    }
                });
            }
        });
        return server.listen(QHostAddress(address), kPort);
    }
};

// relaypanel reads Config.ini beside its executable, so it runs from a copy in a folder of
// its own, pointed at the given board address.
std::unique_ptr<QTemporaryDir> PreparePanel(const QString& binDir, const QString& address) {
    auto folder = std::make_unique<QTemporaryDir>();
    QFile::copy(binDir + "/relaypanel", folder->path() + "/relaypanel");
    QFile config(folder->path() + "/Config.ini");
    config.open(QIODevice::WriteOnly);
    config.write("[Settings]\r\nHost=" + address.toUtf8() + "\r\nChannel Count=16\r\n");
    return folder;
}

struct Program {
    QString path;
    QStringList arguments;
};

// Milliseconds from start to the first "00" at the board.
double StartToFirstQuery(const Program& program, const QString& address) {
    Board board;
    if (!board.Listen(address)) return -1;
    QElapsedTimer clock;
    board.clock = &clock;
    QProcess process;
    clock.start();
    process.start(program.path, program.arguments);
    bench::WaitUntil([&] { return board.firstQueryNs >= 0; }, 10000);
    process.kill();
    process.waitForFinished(5000);
    return board.firstQueryNs / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: process_cost BIN_DIR [SECONDS] [STARTS]\n");
        return 2;
    }
    const QString binDir = QString::fromLocal8Bit(argv[1]);
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 60;
    const int starts = argc > 3 ? std::atoi(argv[3]) : 7;
    qputenv("QT_QPA_PLATFORM", qEnvironmentVariable("QT_QPA_PLATFORM", "offscreen").toUtf8());
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", (home.path() + "/xdg").toUtf8());

    const QString panelAddress = QStringLiteral("127.0.7.10");
    const QString minimalAddress = QStringLiteral("127.0.7.11");
    auto panelFolder = PreparePanel(binDir, panelAddress);
    const Program panel{panelFolder->path() + "/relaypanel", {}};
    const Program minimal{binDir + "/minimal_client", {minimalAddress}};

    std::vector<double> panelStart, minimalStart;
    for (int i = 0; i < starts; ++i) {  // alternate, so both see the same machine
        panelStart.push_back(StartToFirstQuery(panel, panelAddress));
        minimalStart.push_back(StartToFirstQuery(minimal, minimalAddress));
    }

    Board panelBoard, minimalBoard;
    panelBoard.Listen(panelAddress);
    minimalBoard.Listen(minimalAddress);
    QProcess panelProcess, minimalProcess;
    panelProcess.start(panel.path, panel.arguments);
    minimalProcess.start(minimal.path, minimal.arguments);
    panelProcess.waitForStarted();
    minimalProcess.waitForStarted();
    bench::WaitUntil([] { return false; }, seconds * 1000);
    const double panelCpu = testing_support::CpuSeconds(panelProcess.processId());
    const double minimalCpu = testing_support::CpuSeconds(minimalProcess.processId());
    const double panelRss = testing_support::ResidentKiB(panelProcess.processId()) / 1024.0;
    const double minimalRss = testing_support::ResidentKiB(minimalProcess.processId()) / 1024.0;
    panelProcess.kill();
    minimalProcess.kill();
    panelProcess.waitForFinished(5000);
    minimalProcess.waitForFinished(5000);

    std::printf("process_cost: %d starts each, %d s of polling, platform %s\n", starts, seconds,
                qgetenv("QT_QPA_PLATFORM").constData());
    bench::PrintHeader();
    bench::PrintRow("process start -> first \"00\" at the board", bench::Median(panelStart),
                    bench::Median(minimalStart), "ms", "minimal Qt client");
    bench::PrintRow("CPU time over the polling run", panelCpu * 1000, minimalCpu * 1000, "ms",
                    "minimal Qt client");
    bench::PrintRow("resident memory after the polling run", panelRss, minimalRss, "MiB",
                    "minimal Qt client");
    return 0;
}
